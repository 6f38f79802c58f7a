/*
 * Drives the Banese and TicketCar providers through whole payments by exchanging files with fake
 * clients, then checks what the component kept, sent and told its owner. The two fixtures create
 * the exchange folders, hook the fake's Poll to the environment's sleep and initialize the
 * provider. A CRT call then writes a request, sleeps while the fake answers, and ends as a pending
 * response with a backup file, a refusal or an exception. Restart tests build a new component over
 * the same folders, and initializing it settles the backups left behind, so options and handlers
 * must be set before that step.
 */
#include "TefTestSupport.h"

#include "FakeBaneseClient.h"
#include "IpeTEFDBanese.h"
#include "IpeTEFDTicketCar.h"
#include "platform/FormatSettings.h"

namespace {

// The halves use different letters so that a receipt cut anywhere but after 40 characters fails
// the comparison with one line of A and one of B.
const std::string Texto80 = std::string(40, 'A') + std::string(40, 'B');

// Fixture for the Banese exchange. The fake client belongs to the fixture and not to the
// component, so its record of received lines goes on growing when a test recreates the component.
class BaneseTeste : public TefTeste {
protected:
    void SetUp() override {
        TefTeste::SetUp();
        fClienteAtivo = false;
        fs::create_directories(Nativo(R"(C:\bcard\req)"));
        fs::create_directories(Nativo(R"(C:\bcard\resp)"));
        fBanese = std::make_unique<FakeBaneseClient>(Nativo(R"(C:\bcard\req\pergunta.txt)"),
                                                     Nativo(R"(C:\bcard\resp\resposta.txt)"),
                                                     Nativo(R"(C:\bcard\resp\status.txt)"));
        // The fake acts when the component sleeps while waiting, so request and answer alternate
        // without a second process. Tests that want a silent client clear this hook.
        fAmbiente->AoDormir = [this] { fBanese->Poll(); };
        Preparar();
    }
    // Kept apart from SetUp because restart tests call it again after CriarComponente.
    // Initializing settles leftover backups, and the provider pointer has to be fetched again from
    // the new component.
    void Preparar() {
        fTef->Inicializar(gpBanese);
        fProvedor = dynamic_cast<TIpeTEFDBanese*>(fTef->TEFBanese());
        ASSERT_NE(fProvedor, nullptr);
    }
    // Picks the confirmations out of everything the client received since the test began.
    // Searching backwards from position 0 can match only at the start, so "CF0000TTTT00" is taken
    // and "SP0001TTTTC..." is left out.
    std::vector<std::string> Confirmacoes() const {
        std::vector<std::string> cf;
        for (const auto& r : fBanese->Recebidos()) {
            if (r.rfind("CF", 0) == 0) {
                cf.push_back(r);
            }
        }
        return cf;
    }

    std::unique_ptr<FakeBaneseClient> fBanese;
    // Borrowed from fTef and not owned here. After CriarComponente it must not be used until
    // Preparar has set it again.
    TIpeTEFDBanese* fProvedor = nullptr;
};

TEST(BaneseRequisicao, TheAmountGoesInCentsWhateverTheDecimalSeparator) {
    // The format settings are shared by the whole process, so a copy is taken here and put back
    // after the loop. The checks between are EXPECT, which carry on after a failure and so still
    // reach the restore.
    const TFormatSettings original = FormatSettings();
    for (const char separador : {',', '.'}) {
        SCOPED_TRACE(separador);
        FormatSettings().DecimalSeparator = separador;
        FormatSettings().ThousandSeparator = separador == ',' ? '.' : ',';
        // The amount becomes cents padded to twelve digits: 12.34 gives 1234 and then
        // 000000001234, while 1234.5 gives 123450 and then 000000123450. Neither separator may
        // show up in the line.
        EXPECT_EQ(TIpeTEFDBanese::LinhaRequisicao(0, 12.34), "SP0001TTTTC000000001234");
        EXPECT_EQ(TIpeTEFDBanese::LinhaRequisicao(0, 1234.5), "SP0001TTTTC000000123450");
    }
    FormatSettings() = original;
    // Kinds 2 and 3 change the final letter and carry no amount digits at all, not even zeros.
    EXPECT_EQ(TIpeTEFDBanese::LinhaRequisicao(2, 0), "SP0001TTTTL");
    EXPECT_EQ(TIpeTEFDBanese::LinhaRequisicao(3, 0), "SP0001TTTTM");
}

TEST_F(BaneseTeste, AnApprovedPaymentBecomesAPendingResponseWithItsReceiptAndIsConfirmed) {
    fBanese->Responder({"00", Texto80});
    // What the backup files say while the confirmation waits for the client.
    std::vector<std::string> duranteConfirmacao;
    // Replaces the fixture's hook to look at the disk in the middle of the exchange. It has to end
    // with the same Poll call, or the client would stop answering and the payment would time out.
    fAmbiente->AoDormir = [this, &duranteConfirmacao] {
        const fs::path pergunta = Nativo(R"(C:\bcard\req\pergunta.txt)");
        // The snapshot comes before Poll, while the CF request still waits to be picked up. The
        // empty check keeps the first snapshot from being extended by later sleeps.
        if (duranteConfirmacao.empty() && LerArquivo(pergunta).rfind("CF", 0) == 0) {
            for (const auto& nome : ArquivosBackup()) {
                const std::string texto = LerArquivo(fPasta->Raiz() / "host" / "TEF" / nome);
                duranteConfirmacao.push_back(
                    nome + (texto.find("899-004 = CNF") != std::string::npos ? " CNF" : ""));
            }
        }
        fBanese->Poll();
    };
    ASSERT_TRUE(fTef->CRT(12.34, "01", "555"));
    // The backup must already say CNF at that moment. A stop between sending the confirmation and
    // returning from CRT then leaves a file that tells the next start the card was confirmed.
    EXPECT_EQ(duranteConfirmacao, std::vector<std::string>{"Ipe_Banese_001.tef CNF"});

    EXPECT_EQ(fBanese->Recebidos().front(), "SP0001TTTTC000000001234");
    ASSERT_EQ(Confirmacoes(), std::vector<std::string>{"CF0000TTTT00"});
    ASSERT_EQ(fTef->RespostasPendentes().Count(), 1);
    TIpeTEFDResp& resp = fTef->RespostasPendentes()[0];
    // Checks the concrete class, since the pending list hands out references to the base type.
    EXPECT_NE(dynamic_cast<TIpeTEFDRespBanese*>(&resp), nullptr);
    EXPECT_EQ(resp.NSU(), "100000"); // the time of the request
    EXPECT_EQ(resp.Header(), "CRT");
    EXPECT_EQ(resp.DocumentoVinculado(), "555");
    EXPECT_DOUBLE_EQ(resp.ValorTotal(), 12.34);
    EXPECT_EQ(resp.IndiceFPG_ECF(), "01");
    EXPECT_EQ(resp.TipoGP(), gpBanese);
    const std::vector<std::string> linhas{std::string(40, 'A'), std::string(40, 'B')};
    EXPECT_EQ(resp.ImagemComprovante1aVia(), linhas);
    EXPECT_EQ(resp.ImagemComprovante2aVia(), linhas); // no image of its own: the first one
    ASSERT_EQ(ArquivosBackup(), std::vector<std::string>{"Ipe_Banese_001.tef"});
    // The answer is kept one level above the resp folder, where it is out of the way of the next
    // exchange, and the request file is gone.
    EXPECT_TRUE(fs::exists(Nativo(R"(C:\bcard\resposta.txt)")));
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\bcard\req\pergunta.txt)")));

    fTef->ConfirmarTransacoesPendentes(true);
    EXPECT_EQ(Confirmacoes().size(), 1u); // confirmed with the answer, never a second time
    EXPECT_TRUE(ArquivosBackup().empty());
}

// Their answers carry no amount of their own, so the response holds the amount asked for;
// the payment step still refuses a response of another amount, like every provider's.
TEST_F(BaneseTeste, AResponseOfAnotherAmountIsNeitherRegisteredNorKept) {
    // No client takes part here: the fields are written straight into the provider's response.
    // ConteudoToProperty must follow the writes, as it carries them into the properties that the
    // payment step compares. The text "1000" is in cents, so R$ 10,00 meets a request for R$
    // 12,34.
    TIpeTEFDResp& resp = fProvedor->Resp();
    resp.Conteudo().GravaInformacao(899, 100, "CRT");
    resp.Conteudo().GravaInformacao(899, 103, "1000");
    resp.Conteudo().GravaInformacao(134, 0, "100000");
    resp.ConteudoToProperty();
    EXPECT_FALSE(fProvedor->ProcessarRespostaPagamento("01", 12.34));
    EXPECT_TRUE(fDono.MensagemContem("Valor aprovado pelo TEF (R$ 10,00) diferente do valor "
                                     "solicitado (R$ 12,34)."));
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(fDono.EventosCom("Pagamento:").empty());
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(BaneseTeste, RefusedOrCutAnswersChargeNothing) {
    struct Caso {
        FakeBaneseClient::Resposta Resposta;
        const char* Mensagem;
    };
    // The first case is a refusal with a code and a text, and the client's own text must reach the
    // operator. The second has neither, and the component supplies the message.
    const Caso casos[] = {
        {{"05", "CARTAO INVALIDO"}, "CARTAO INVALIDO"},
        {{"", ""}, "Resposta incompleta do Banese"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Mensagem);
        // Without clearing, a message from the previous case could satisfy this one's check.
        fDono.Mensagens.clear();
        fBanese->Responder(caso.Resposta);
        EXPECT_FALSE(fTef->CRT(10, "01", "1"));
        EXPECT_TRUE(fDono.MensagemContem(caso.Mensagem));
        EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
        EXPECT_TRUE(ArquivosBackup().empty());
        EXPECT_TRUE(Confirmacoes().empty());
        // The answer file must go even after a refusal, or the next request could read it as its
        // own answer.
        EXPECT_FALSE(fs::exists(Nativo(R"(C:\bcard\resp\resposta.txt)")));
    }
}

TEST_F(BaneseTeste, AdministrativeFunctions) {
    int item = 1;
    // The callback picks the menu item through its reference parameter. It captures the local by
    // reference, so changing item further down selects another function without a new callback.
    fProvedor->OnObtemInformacao = [&item](int& Item) { Item = item; };
    // Item 1 reprints the last answer. No payment has been made in this test, so there is no file
    // to print, and the client must not be contacted at all.
    EXPECT_FALSE(fTef->ADM(gpBanese));
    EXPECT_TRUE(fDono.MensagemContem("Não existe arquivo de resposta para imprimir"));
    EXPECT_TRUE(fDono.Vias.empty());
    EXPECT_TRUE(fBanese->Recebidos().empty());

    // Item 3 asks the client for the movement copy, which travels as the request line ending in M
    // and is printed as one copy of two 40-character lines.
    item = 3;
    fDono.Estado = "L";
    fBanese->Responder({"00", Texto80});
    EXPECT_TRUE(fTef->ADM(gpBanese));
    EXPECT_EQ(fBanese->Recebidos().front(), "SP0001TTTTM");
    EXPECT_TRUE(Confirmacoes().empty()); // the movement copy is not confirmed
    ASSERT_EQ(fDono.Vias.size(), 1u);
    EXPECT_EQ(fDono.Vias[0],
              (std::vector<std::string>{std::string(40, 'A'), std::string(40, 'B')}));
    EXPECT_TRUE(fDono.MensagemContem("IMPRIMINDO..."));
    EXPECT_TRUE(fs::exists(Nativo(R"(C:\bcard\copiamovimento.txt)")));

    // The inner handler checks the text and rethrows, because EXPECT_THROW sees just the
    // exception's type and needs it to leave the block.
    EXPECT_THROW(
        {
            try {
                fTef->AtivarGP(gpBanese);
            } catch (const EIpeTEFDErro& e) {
                EXPECT_EQ(e.Message(), "CliBanese não pode ser ativado localmente");
                throw;
            }
        },
        EIpeTEFDErro);
}

TEST_F(BaneseTeste, ALeftoverPaymentIsSettledAtTheNextStart) {
    fBanese->Responder({"00", Texto80});
    ASSERT_TRUE(fTef->CRT(12.34, "01", "555"));
    ASSERT_EQ(ArquivosBackup().size(), 1u);

    // The program stops before the receipt; the coupon was finished meanwhile.
    CriarComponente();
    // Set on the new component before Preparar, because the leftover is settled during
    // initialization and a later change would have no effect on it.
    fTef->ConfirmarAntesDosComprovantes = true;
    fDono.Estado = "L";
    Preparar();
    EXPECT_TRUE(ArquivosBackup().empty());
    EXPECT_EQ(Confirmacoes().size(), 1u); // the one sent with the answer
    EXPECT_TRUE(fDono.MensagemContem("Favor reimprimir último Cupom.\r\nNSU: 100000"));

    // Without confirmation before the receipts, a leftover is dropped at the client's side.
    fBanese->Responder({"00", Texto80});
    fDono.Estado = "P";
    ASSERT_TRUE(fTef->CRT(12.34, "01", "556"));
    CriarComponente();
    Preparar();
    EXPECT_TRUE(ArquivosBackup().empty());
    // One confirmation for each of the two payments, both sent with their answers. Neither restart
    // adds another.
    EXPECT_EQ(Confirmacoes().size(), 2u);
}

TEST_F(BaneseTeste, EachLeftoverDocumentIsConfirmedOnceByWholeNumber) {
    // Lets several cards be taken in a row, so that three payments are pending together. Each
    // needs its own queued answer.
    fTef->SetMultiplosCartoes(true);
    fBanese->Responder({"00", Texto80});
    fBanese->Responder({"00", Texto80});
    fBanese->Responder({"00", Texto80});
    // The order matters: "123" comes before "12", so a plain text search for "12" in the documents
    // already handled would find it inside "123" and skip it.
    ASSERT_TRUE(fTef->CRT(10, "01", "123"));
    ASSERT_TRUE(fTef->CRT(10, "01", "12"));
    ASSERT_TRUE(fTef->CRT(10, "01", "12"));
    ASSERT_EQ(Confirmacoes().size(), 3u);

    fProvedor->ConfirmarEReimprimirTransacoesPendentesBanese();
    // "12" is no item of "123|": both documents are confirmed, the repeated one once.
    EXPECT_EQ(Confirmacoes().size(), 5u);
    EXPECT_TRUE(ArquivosBackup().empty());
    EXPECT_TRUE(fDono.MensagemContem("Favor Re-Imprimir Ultimo Cupom \r\nNSU: 100000"));
}

// ---------------------------------------------------------------------------------------

class TicketCarTeste : public TefTeste {
protected:
    void SetUp() override {
        TefTeste::SetUp();
        fClienteAtivo = false;
        fs::create_directories(Nativo(R"(C:\TCS\TX)"));
        fs::create_directories(Nativo(R"(C:\TCS\RX)"));
        fTicket = std::make_unique<FakeTicketCarClient>(Nativo(R"(C:\TCS\TX\INTTCS.001)"),
                                                        Nativo(R"(C:\TCS\RX\INTTCS.001)"),
                                                        Nativo(R"(C:\TCS\RX\INTTCS.RET)"));
        fAmbiente->AoDormir = [this] { fTicket->Poll(); };
        fTef->Inicializar(gpTicketCar);
        fProvedor = dynamic_cast<TIpeTEFDTicketCar*>(fTef->TEFTicketCar());
        ASSERT_NE(fProvedor, nullptr);
        // A harmless program found on Unix systems takes the client's place, while the answers
        // come from the fake.
        fProvedor->SetGPExeName("/bin/true");
        // Store 7 and till 3 differ so that a swap would show: they are expected in fields 505 and
        // 502 of the request.
        fProvedor->NumLoja = 7;
        fProvedor->NumCaixa = 3;
    }
    // Looks for the text anywhere in the latest request. At least one request must have been
    // received, since back() on an empty list is undefined.
    bool Recebeu(const std::string& Linha) const {
        return fTicket->Recebidos().back().find(Linha) != std::string::npos;
    }

    std::unique_ptr<FakeTicketCarClient> fTicket;
    TIpeTEFDTicketCar* fProvedor = nullptr;
};

TEST_F(TicketCarTeste, APaymentDescribesTheProductAndKeepsTheReceipt) {
    // The owner fills in the sale through reference parameters. The unnamed ones are left as the
    // provider passed them.
    fProvedor->OnObtemDadosVenda = [](int&, int& NumCOO, int&, int& CodProduto, int&, int&, int&,
                                      std::string& CodTCS, std::string& Descricao, double& Quant,
                                      double&, double& Unitario) {
        NumCOO = 42;
        CodProduto = 9;
        CodTCS = "GAS";
        Descricao = "GASOLINA COMUM";
        Quant = 12.5;
        Unitario = 4;
    };
    fTicket->Responder({0, "", {"LINHA 1", "LINHA 2", "LINHA 3"}});
    ASSERT_TRUE(fTef->CRT(50, "02", "900"));

    // The numbers are scaled to whole values, each with its own factor: quantity 12.5 becomes
    // 1250, amount 50 becomes 5000 and unit price 4 becomes 4000. The time 36000 is ten o'clock in
    // seconds, 10 × 3600, the same moment as the NSU 100000 checked below.
    for (const char* linha :
         {"500-000 = CRT", "501-000 = 36000", "502-000 = 3", "504-000 = 42", "505-000 = 7",
          "506-000 = GAS", "507-000 = 1250", "509-001 = GASOLINA COMUM", "510-000 = 5000",
          "519-000 = 4000", "999-999 = 0"}) {
        EXPECT_TRUE(Recebeu(linha)) << linha;
    }
    // One payment starts the client program once and without arguments. A price update is told
    // apart by its /A argument.
    ASSERT_EQ(fAmbiente->ArgumentosIniciados.size(), 1u);
    EXPECT_TRUE(fAmbiente->ArgumentosIniciados[0].empty());
    ASSERT_EQ(fTef->RespostasPendentes().Count(), 1);
    TIpeTEFDResp& resp = fTef->RespostasPendentes()[0];
    EXPECT_NE(dynamic_cast<TIpeTEFDRespTicketCar*>(&resp), nullptr);
    EXPECT_EQ(resp.NSU(), "100000");
    EXPECT_DOUBLE_EQ(resp.ValorTotal(), 50);
    EXPECT_EQ(resp.DocumentoVinculado(), "900");
    EXPECT_EQ(resp.ImagemComprovante1aVia(),
              (std::vector<std::string>{"LINHA 1", "LINHA 2", "LINHA 3"}));
    EXPECT_EQ(resp.QtdParcelas(), 0);
    EXPECT_EQ(ArquivosBackup(), std::vector<std::string>{"Ipe_TicketCar_001.tef"});
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\TCS\RX\INTTCS.RET)")));

    fTef->ConfirmarTransacoesPendentes(true);
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(TicketCarTeste, AResponseOfAnotherAmountIsNeitherRegisteredNorKept) {
    TIpeTEFDResp& resp = fProvedor->Resp();
    resp.Conteudo().GravaInformacao(899, 100, "CRT");
    resp.Conteudo().GravaInformacao(899, 103, "5000");
    resp.ConteudoToProperty();
    // One cent is enough to refuse: field 103 holds 5000 cents, R$ 50,00, against the 50.01
    // requested.
    EXPECT_FALSE(fProvedor->ProcessarRespostaPagamento("01", 50.01));
    EXPECT_TRUE(fDono.MensagemContem("Valor aprovado pelo TEF (R$ 50,00) diferente do valor "
                                     "solicitado (R$ 50,01)."));
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(fDono.EventosCom("Pagamento:").empty());
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(TicketCarTeste, BadAnswersRaiseAndChargeNothing) {
    struct Caso {
        FakeTicketCarClient::Resposta Resposta;
        const char* Erro;
        const char* Mensagem;
    };
    FakeTicketCarClient::Resposta semResposta;
    semResposta.SemArquivoResposta = true;
    // A refusal raises here instead of returning false as with Banese. For the first case Erro is
    // empty, so any text passes the prefix check and the client's message is what counts. The
    // second has no message to look for, hence the null pointer.
    const Caso casos[] = {
        {{1, "CARTAO BLOQUEADO", {}}, "", "CARTAO BLOQUEADO"},
        {semResposta, "Arquivo de resposta do TicketCar não encontrado", nullptr},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Erro);
        fTicket->Responder(caso.Resposta);
        try {
            fTef->CRT(10, "01", "1");
            // Reached when CRT returns normally, which is a failure for both cases. It does not
            // stop the test, so the cleanup checks below still run.
            ADD_FAILURE() << "no error";
        } catch (const EIpeTEFDErro& e) {
            EXPECT_EQ(e.Message().substr(0, std::string(caso.Erro).size()), caso.Erro);
        }
        if (caso.Mensagem != nullptr) {
            EXPECT_TRUE(fDono.MensagemContem(caso.Mensagem));
        }
        EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
        EXPECT_TRUE(ArquivosBackup().empty());
        // The request and the RET file must be gone although the call ended in an exception.
        EXPECT_FALSE(fs::exists(Nativo(R"(C:\TCS\TX\INTTCS.001)")));
        EXPECT_FALSE(fs::exists(Nativo(R"(C:\TCS\RX\INTTCS.RET)")));
    }
}

TEST_F(TicketCarTeste, APriceUpdateSendsTheOwnersListAndPrintsTheReceipt) {
    // With this flag the administrative call sends a price list instead of an ordinary request.
    fProvedor->AtualizaPrecos = true;
    fProvedor->OnObtemListaProdutos = [](std::vector<std::string>& Lista) {
        Lista = {"500-000 = ATP", "600-000 = GAS;5,99", "999-999 = 0"};
    };
    fDono.Estado = "L";
    FakeTicketCarClient::Resposta r{0, "", {"PRECOS", "ATUALIZADOS"}};
    r.LinhasDeclaradas = 3; // one line fewer than declared
    fTicket->Responder(r);
    EXPECT_TRUE(fTef->ADM(gpTicketCar));
    // The owner's lines go out unchanged and in order. The fake records them joined by semicolons,
    // so the one between GAS and 5,99 belongs to the line itself.
    EXPECT_EQ(fTicket->Recebidos().back(), "500-000 = ATP;600-000 = GAS;5,99;999-999 = 0");
    ASSERT_EQ(fAmbiente->ArgumentosIniciados.size(), 1u);
    EXPECT_EQ(fAmbiente->ArgumentosIniciados[0], std::vector<std::string>{"/A"});
    ASSERT_EQ(fDono.Vias.size(), 1u);
    // Three lines were declared and two exist: the two are printed, with no blank line to make up
    // the count.
    EXPECT_EQ(fDono.Vias[0], (std::vector<std::string>{"PRECOS", "ATUALIZADOS"}));
    EXPECT_EQ(fDono.EventosCom("ECF:opeAbreGerencial").size(), 1u);
}

TEST_F(TicketCarTeste, AClientProgramThatCannotStartIsAClearError) {
    fProvedor->SetGPExeName("/nao/existe/tcs");
    // Makes the environment refuse to start programs. The request is already meant to be sent by
    // then, so the test also checks that no request file stays behind.
    fAmbiente->PermitirIniciar = false;
    EXPECT_THROW(fTef->CRT(10, "01", "1"), EIpeTEFDGPNaoResponde);
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\TCS\TX\INTTCS.001)")));
    EXPECT_THROW(fTef->AtivarGP(gpTicketCar), EIpeTEFDErro);
}

} // namespace

namespace {

TEST_F(BaneseTeste, AClientThatNeverAnswersIsGivenUpAfterTheResponseWait) {
    // Removing the hook silences the client: nothing calls Poll, so the wait can end just by
    // reaching its limit.
    fAmbiente->AoDormir = nullptr;
    fTef->EsperaResposta = 5;
    EXPECT_FALSE(fTef->CRT(10, "01", "1"));
    EXPECT_TRUE(fDono.MensagemContem("O Gerenciador Padrão Banese não respondeu"));
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\bcard\req\pergunta.txt)")));
    // The waiting state must be cleared on the failure path too, not just when an answer arrives.
    EXPECT_FALSE(fProvedor->AguardandoResposta());
}

TEST_F(TicketCarTeste, AClientThatNeverAnswersIsGivenUpAfterTheResponseWait) {
    fAmbiente->AoDormir = nullptr;
    fTef->EsperaResposta = 5;
    // The same silence raises here, where the Banese provider returns false. Message and cleanup
    // are otherwise alike.
    EXPECT_THROW(fTef->CRT(10, "01", "1"), EIpeTEFDGPNaoResponde);
    EXPECT_TRUE(fDono.MensagemContem("O Gerenciador Padrão TicketCar não respondeu"));
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\TCS\TX\INTTCS.001)")));
    EXPECT_FALSE(fProvedor->AguardandoResposta());
}

TEST_F(TicketCarTeste, ALeftoverPaymentIsSettledAtTheNextStart) {
    fTicket->Responder({0, "", {"LINHA"}});
    ASSERT_TRUE(fTef->CRT(10, "01", "1"));
    ASSERT_EQ(ArquivosBackup().size(), 1u);
    CriarComponente(); // the program stopped before the receipt
    // Initializing alone settles the leftover. No destination handler is attached in this test.
    fTef->Inicializar(gpTicketCar);
    EXPECT_TRUE(ArquivosBackup().empty());
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
}

// Every provider is reached through the kind its name gives, like the exchange-file ones.
TEST(ProvedoresPorNome, EachProviderIsChosenByItsIdentifier) {
    struct Caso {
        const char* Identificador;
        const char* Nome;
    };
    // The identifiers mix upper and lower case on purpose, as the lookup must ignore case.
    const Caso casos[] = {{"gpBanese", "Banese"},
                          {"GPTICKETCAR", "TicketCar"},
                          {"gpVeSPague", "VeSPague"},
                          {"gpclisitef", "CliSiTef"},
                          {"gpCliDTEF", "CliDTEF"}};
    TIpeTEFD tef;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Identificador);
        const int tipo = TipoPorIdentificador(caso.Identificador);
        // The type is cast to the enumeration and used to select a provider below, so the test
        // stops here when the name was not recognized.
        ASSERT_GT(tipo, 0);
        // One selection must switch both the current provider and the response it exposes. The
        // response factory is then asked for the same type independently.
        tef.SetGPAtual(tipo);
        EXPECT_EQ(tef.TEF().Name(), caso.Nome);
        EXPECT_EQ(tef.TEF().Tipo(), tipo);
        EXPECT_EQ(tef.Resp().TipoGP(), tipo);
        EXPECT_EQ(TIpeTEFDClass::CriarResposta(static_cast<TIpeTEFDTipo>(tipo))->TipoGP(), tipo);
    }
    // Counts the whole provider list, so adding or removing a provider means changing this number.
    EXPECT_EQ(tef.TEFList().size(), 15u);
}

} // namespace

namespace {

// These clients confirm a card when they approve it and cannot undo it from the point of sale:
// a card of a sale that did not issue is reported as not reversed, never as undone, and kept
// aside out of the next starts' way.
size_t ComExtensao(const std::vector<std::string>& Nomes, const std::string& Extensao) {
    return static_cast<size_t>(std::count_if(Nomes.begin(), Nomes.end(), [&](const auto& n) {
        // The length check must come first: the sizes are unsigned, and subtracting 4 from a
        // shorter name would wrap to a huge position and make compare throw. For
        // "Ipe_Banese_001.tef" the comparison starts at 18 - 4 = 14.
        return n.size() >= Extensao.size() &&
               n.compare(n.size() - Extensao.size(), Extensao.size(), Extensao) == 0;
    }));
}

TEST_F(BaneseTeste, ALeftoverCardOfASaleThatDidNotIssueIsReportedNotReversed) {
    for (const auto& caso : CasosDestino) {
        SCOPED_TRACE(caso.Nome);
        // Some cases leave a .tef or .txt file behind, which would otherwise be settled or counted
        // again in the next case.
        for (const auto& nome : ArquivosBackup()) {
            fs::remove(fPasta->Raiz() / "host" / "TEF" / nome);
        }
        fBanese->Responder({"00", Texto80});
        fDono.Estado = "P";
        // The sale key has to be set before the payment it belongs to.
        fTef->ChaveVendaEmCurso = "V1";
        ASSERT_TRUE(fTef->CRT(12.34, "01", "555"));
        // The fake's record spans all the cases, so the check after the restart compares with this
        // count and not with a fixed number.
        const size_t confirmacoes = Confirmacoes().size();

        CriarComponente();
        DestinoFixo destino{caso.Destino, {}};
        // The destination must be attached before Preparar, because initialization is when the
        // leftover's fate is asked for.
        destino.Ligar(*fTef);
        fDono.Estado = "L";
        EXPECT_NO_THROW(Preparar()) << "the start is never stopped";
        ASSERT_EQ(destino.Liquidadas.size(), 1u);
        // A request to undo is the one case whose outcome differs from the shared table: the card
        // stays charged, so it must be reported as NaoRevertida.
        const TIpeTEFDDesfecho esperado =
            caso.Destino == dtDesfazer ? TIpeTEFDDesfecho::NaoRevertida : caso.Desfecho;
        EXPECT_EQ(destino.Liquidadas[0].Desfecho, esperado);
        EXPECT_EQ(Confirmacoes().size(), confirmacoes) << "confirmed with the answer, once";
        EXPECT_EQ(ComExtensao(ArquivosBackup(), ".tef"), caso.BackupFica ? 1u : 0u);
        // Putting a card aside shows as a .txt file, which the next start does not pick up as a
        // pending .tef.
        EXPECT_EQ(ComExtensao(ArquivosBackup(), ".txt"), caso.Destino == dtDesfazer ? 1u : 0u);
        if (caso.Destino == dtDesfazer) {
            EXPECT_NE(destino.Liquidadas[0].Motivo.find("Banese não cancela"), std::string::npos);
            // Put aside: the next start neither tries again nor reports it again.
            CriarComponente();
            DestinoFixo outra{dtDesfazer, {}};
            outra.Ligar(*fTef);
            Preparar();
            EXPECT_TRUE(outra.Liquidadas.empty());
        }
    }
}

TEST_F(TicketCarTeste, ALeftoverCardOfASaleThatDidNotIssueIsReportedNotReversed) {
    fTicket->Responder({0, "", {"LINHA"}});
    fTef->ChaveVendaEmCurso = "V1";
    ASSERT_TRUE(fTef->CRT(10, "01", "1"));
    CriarComponente();
    DestinoFixo destino{dtDesfazer, {}};
    destino.Ligar(*fTef);
    EXPECT_NO_THROW(fTef->Inicializar(gpTicketCar));
    ASSERT_EQ(destino.Liquidadas.size(), 1u);
    EXPECT_EQ(destino.Liquidadas[0].Desfecho, TIpeTEFDDesfecho::NaoRevertida);
    EXPECT_NE(destino.Liquidadas[0].Motivo.find("TicketCar"), std::string::npos);
    // No .tef remains, so a further start finds nothing to settle for this card.
    EXPECT_EQ(ComExtensao(ArquivosBackup(), ".tef"), 0u);
}

} // namespace
