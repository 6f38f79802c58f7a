#include "TefTestSupport.h"

#include "FakeVeSPagueServer.h"
#include "IpeTEFDVeSPague.h"
#include "platform/FormatSettings.h"

#include <chrono>
#include <thread>

namespace {

using Acao = FakeVeSPagueServer::Acao;
using Passo = FakeVeSPagueServer::Passo;

// A missing key comes back as "<ausente>", so a failed comparison tells an absent field from one
// sent empty, and a lookup in a const frame needs no exception handling.
std::string Campo(const FakeVeSPagueServer::Frame& F, const std::string& Chave) {
    const auto it = F.find(Chave);
    return it == F.end() ? "<ausente>" : it->second;
}

// Covers the frame text without a socket: first a command built and written out, then an answer
// parsed from raw bytes. The sequence reads 1 after the first SetServico and 2 after the second,
// while adding parameters in between leaves it alone.
TEST(VeSPagueComando, FramesBothWays) {
    TIpeTEFDVeSPagueCmd cmd;
    cmd.SetServico("iniciar");
    EXPECT_EQ(cmd.Params(), (std::vector<std::string>{"sequencial=\"1\"", "retorno=\"1\"",
                                                      "servico=\"iniciar\""}));
    // Numbers go out with a dot and no padding zeros, so 12.5 is written as 12.5 and not as 12,50.
    cmd.AddParamDouble("transacao_valor", 12.5);
    cmd.AddParamString("mensagem", "Cartão");
    cmd.AddParamStrings("opcoes", {"Sim", "Não"});
    // Text is UTF-8 in the program and one byte per accented letter on the wire, hence \xE3 for ã.
    // A list keeps the quotes of its items inside the quotes of the value, joined by semicolons,
    // and the last parameter also ends in CR LF.
    EXPECT_EQ(cmd.FrameEnvio(), "sequencial=\"1\"\r\nretorno=\"1\"\r\nservico=\"iniciar\"\r\n"
                                "transacao_valor=\"12.5\"\r\nmensagem=\"Cart\xE3o\"\r\n"
                                "opcoes=\"\"Sim\";\"N\xE3o\"\"\r\n");
    std::vector<std::string> opcoes;
    // Reading the list back from the same command has to undo both the quoting and the byte
    // encoding.
    cmd.GetParamStrings("opcoes", opcoes);
    EXPECT_EQ(opcoes, (std::vector<std::string>{"Sim", "Não"}));
    cmd.SetServico("finalizar");
    EXPECT_EQ(cmd.Sequencial(), 2);

    TIpeTEFDVeSPagueCmd resp;
    // A collection request carries its sequence and return code under the automacao_coleta_ names.
    // The message holds a line break inside its quotes, so a parser that cuts at every CR LF would
    // lose "linha 2", and the last parameter comes without a line end. The literal is split after
    // \xE9 because the d that follows is a hex digit and would be read as part of the escape.
    resp.SetFrameEnvio("retorno=\"0\"\r\nautomacao_coleta_sequencial=\"7\"\r\n"
                       "automacao_coleta_retorno=\"0\"\r\nautomacao_coleta_mensagem=\"linha 1\r\n"
                       "linha 2\"\r\ntransacao_data=\"2026-12-27 10:11:12.013\"\r\n"
                       "transacao_rede=\"Cr\xE9"
                       "dito\"");
    EXPECT_TRUE(resp.IsColeta());
    // The frame has no plain sequencial, so the 7 can come from nowhere but
    // automacao_coleta_sequencial.
    EXPECT_EQ(resp.Sequencial(), 7);
    EXPECT_EQ(resp.Retorno(), 0);
    // The CR LF within the value is reduced to a single line feed.
    EXPECT_EQ(resp.GetParamString("automacao_coleta_mensagem"), "linha 1\nlinha 2");
    EXPECT_EQ(resp.GetParamString("transacao_rede"), "Crédito");
    EXPECT_DOUBLE_EQ(resp.GetParamDateTime("transacao_data"),
                     EncodeDateTime(2026, 12, 27, 10, 11, 12, 13));
}

TEST(VeSPagueResposta, DecodesCardKindAndInstalments) {
    TIpeTEFDRespVeSPague resp;
    // The value is accepted with its quotes here and without them further down, in upper case here
    // and in lower case there.
    resp.GravaInformacao("transacao_tipo_cartao", "\"DEBITO\"");
    resp.GravaInformacao("transacao_valor", "30.00");
    // Lists arrive as one quoted value of quoted items.
    resp.GravaInformacao("transacao_parcela_valor", "\"\"10.00\";\"10.00\";\"10.00\"\"");
    resp.GravaInformacao("transacao_parcela_vencimento",
                         "\"\"27/12/2026\";\"27/01/2027\";\"27/02/2027\"\"");
    // The doubled backslash puts the four characters \x0A in the value, not a line feed byte.
    // Decoding turns them into a line break, so "A\x0AB" becomes the two receipt lines A and B.
    resp.GravaInformacao("transacao_comprovante_1via", "A\\x0AB");
    resp.ConteudoToProperty();
    EXPECT_EQ(resp.TipoTransacao(), 20);
    EXPECT_DOUBLE_EQ(resp.ValorTotal(), 30);
    ASSERT_EQ(resp.Parcelas().Count(), 2);
    EXPECT_DOUBLE_EQ(resp.Parcelas()[0].Valor, 10);
    EXPECT_DOUBLE_EQ(resp.Parcelas()[1].Vencimento, EncodeDate(2027, 2, 27));
    EXPECT_EQ(resp.ImagemComprovante1aVia(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(resp.QtdLinhasComprovante(), 2);
    // Writing the same key again replaces its value, and ConteudoToProperty can be run again on
    // the same object: the type moves from 20 for debit to 10 for credit.
    resp.GravaInformacao("transacao_tipo_cartao", "credito");
    resp.ConteudoToProperty();
    EXPECT_EQ(resp.TipoTransacao(), 10);
}

// Gives each test a component wired to its own fake server. The server is created before
// Configurar because the provider needs the port it listens on, and the operator's part is played
// by the f-fields that the callbacks read at the moment they are called.
class VeSPagueTeste : public TefTeste {
protected:
    void SetUp() override {
        TefTeste::SetUp();
        fClienteAtivo = false;
        fServidor = std::make_unique<FakeVeSPagueServer>();
        // Waits reported under another name than "23" are not counted and leave Interromper
        // untouched. With fInterromper false the provider goes on waiting after a timeout.
        fTef->OnAguardaResp = [this](const std::string& Arquivo, int, bool& Interromper) {
            if (Arquivo == "23") {
                ++fTimeOuts;
                Interromper = fInterromper;
            }
        };
        fProvedor = dynamic_cast<TIpeTEFDVeSPague*>(fTef->TEFVeSPague());
        // A fatal failure in SetUp keeps the test body from running, so no test gets to use a null
        // provider.
        ASSERT_NE(fProvedor, nullptr);
        Configurar(fServidor->Porta());
    }
    // Has to be called again after CriarComponente: fProvedor is a plain pointer into the current
    // component, and the address, timeout and callbacks set here belong to that provider as well.
    void Configurar(int Porta) {
        fProvedor = dynamic_cast<TIpeTEFDVeSPague*>(fTef->TEFVeSPague());
        fProvedor->EnderecoIP = "127.0.0.1";
        fProvedor->Porta = std::to_string(Porta);
        fProvedor->SetTimeOut(100);
        fProvedor->OnExibeMenu = [this](const std::string& Titulo,
                                        const std::vector<std::string>& Opcoes,
                                        const std::vector<std::string>&, int& Item) {
            fMenus.push_back(Titulo + ":" + std::to_string(Opcoes.size()));
            Item = fItemMenu;
        };
        // An empty fDigitar plays an operator who typed nothing, because Digitado then comes back
        // false. The title of each question is kept so that tests can tell what was asked.
        fProvedor->OnObtemCampo = [this](const std::string& Titulo, const std::string&, char,
                                         std::string& Resposta, bool& Digitado) {
            fCampos.push_back(Titulo);
            Resposta = fDigitar;
            Digitado = !fDigitar.empty();
        };
    }
    // The frames of a service, in order.
    std::vector<FakeVeSPagueServer::Frame> Servico(const std::string& Nome) const {
        // Stays empty when the service was not received. Taking [0] or back() of an empty result
        // is undefined, so check the size first wherever the frame may be missing.
        std::vector<FakeVeSPagueServer::Frame> achados;
        for (const auto& f : fServidor->Recebidos()) {
            if (Campo(f, "servico") == Nome) {
                achados.push_back(f);
            }
        }
        return achados;
    }
    // Approves 25.50 whatever amount was asked. A test that charges 25.50 gets a matching answer,
    // and one that charges another amount gets a mismatch.
    static Passo Aprovacao(const std::string& NSU) {
        return {Acao::Responder,
                {{"retorno", "0"},
                 {"transacao_nsu", NSU},
                 {"transacao_rede", "REDE"},
                 {"transacao_valor", "25.50"},
                 {"transacao_comprovante_1via", "VIA 1\r\nLINHA 2"},
                 {"transacao_comprovante_2via", "VIA 2"}},
                0};
    }

    std::unique_ptr<FakeVeSPagueServer> fServidor;
    TIpeTEFDVeSPague* fProvedor = nullptr;
    std::vector<std::string> fMenus, fCampos;
    int fItemMenu = -1;
    std::string fDigitar;
    int fTimeOuts = 0;
    bool fInterromper = false;
};

TEST_F(VeSPagueTeste, TimeOutBelowTheMinimumIsRefused) {
    EXPECT_THROW(fProvedor->SetTimeOut(50), EIpeTEFDErro);
    EXPECT_NO_THROW(fProvedor->SetTimeOut(100));
}

TEST_F(VeSPagueTeste, APaymentCollectsDataAndIsConfirmedWithItsSequence) {
    fTef->SetArqLOG((fPasta->Raiz() / "tef.log").string());
    fTef->Inicializar(gpVeSPague);
    // No step was queued, yet iniciar is answered: the server has a default answer for frames that
    // arrive with an empty queue.
    ASSERT_EQ(Servico("iniciar").size(), 1u);

    // The queue follows the frames of the sale: the new iniciar takes the empty step, executar is
    // answered with a question, and the reply to that question is answered with the approval. One
    // step too few or too many would shift every answer after it.
    fServidor->Adicionar({}); // iniciar
    fServidor->Adicionar({Acao::Responder,
                          {{"automacao_coleta_sequencial", "5"},
                           {"automacao_coleta_retorno", "0"},
                           {"automacao_coleta_mensagem", "Valor do saque"},
                           {"automacao_coleta_tipo", "N"}},
                          0});
    fServidor->Adicionar(Aprovacao("778899"));
    // The operator types a decimal comma. The question has type N, so the reply must carry the
    // number as 12.5.
    fDigitar = "12,50";
    ASSERT_TRUE(fTef->CRT(25.50, "03", "321"));

    const auto executar = Servico("executar");
    ASSERT_EQ(executar.size(), 1u);
    EXPECT_EQ(Campo(executar[0], "transacao"), "Cartao Vender");
    EXPECT_EQ(Campo(executar[0], "transacao_valor"), "25.5");
    // Keeps a copy of the record, because coleta refers to an element inside it. The reply to the
    // question is the last frame at this point, since nothing is sent between the approval and the
    // confirmation.
    const auto recebidos = fServidor->Recebidos();
    const auto& coleta = recebidos.back();
    EXPECT_EQ(Campo(coleta, "automacao_coleta_informacao"), "12.5");
    EXPECT_EQ(Campo(coleta, "automacao_coleta_sequencial"), "5");
    EXPECT_EQ(Campo(coleta, "automacao_coleta_retorno"), "0");
    EXPECT_EQ(fCampos, std::vector<std::string>{"Valor do saque"});

    // CRT takes the approval but does not settle it: one pending response and one backup file must
    // exist until the confirmation below.
    ASSERT_EQ(fTef->RespostasPendentes().Count(), 1);
    TIpeTEFDResp& resp = fTef->RespostasPendentes()[0];
    EXPECT_EQ(resp.NSU(), "778899");
    EXPECT_EQ(resp.Rede(), "REDE");
    EXPECT_EQ(resp.DocumentoVinculado(), "321");
    EXPECT_EQ(resp.ImagemComprovante1aVia(), (std::vector<std::string>{"VIA 1", "LINHA 2"}));
    const std::string sequencia = Campo(executar[0], "sequencial");
    // Finalizacao joins the transaction name and the sequence of its executar, as "Cartao
    // Vender|12" would for sequence 12. A later confirmation or undo has to name the same sale,
    // possibly after a restart, so the pair is kept with the response.
    EXPECT_EQ(resp.Finalizacao(), "Cartao Vender|" + sequencia);
    EXPECT_EQ(ArquivosBackup(), std::vector<std::string>{"Ipe_VeSPague_001.tef"});

    fTef->ConfirmarTransacoesPendentes(true);
    const auto confirmacao = Servico("executar").back();
    // A confirmation is another executar with retorno 0, under the sequence of the sale and not a
    // new one. The session is closed after it, and by then the backup is gone.
    EXPECT_EQ(Campo(confirmacao, "retorno"), "0");
    EXPECT_EQ(Campo(confirmacao, "sequencial"), sequencia);
    EXPECT_EQ(Campo(confirmacao, "transacao"), "Cartao Vender");
    EXPECT_EQ(Campo(fServidor->Recebidos().back(), "servico"), "finalizar");
    EXPECT_TRUE(ArquivosBackup().empty());

    const std::string log = LerArquivo(fPasta->Raiz() / "tef.log");
    // What the operator types is masked in the log. The closing quote in the second search ties it
    // to the end of a value, and the sale's own 25.5 does not match it.
    EXPECT_NE(log.find("automacao_coleta_informacao=\"***\""), std::string::npos);
    EXPECT_EQ(log.find("12.5\""), std::string::npos);
}

// With TransacaoADM set, the transaction goes straight to executar and the client is not asked for
// a list through consultar.
TEST_F(VeSPagueTeste, AnAdministrativeTransactionByNameAsksYesOrNo) {
    fTef->Inicializar(gpVeSPague);
    fProvedor->TransacaoADM = "Administracao Reimprimir";
    fServidor->Adicionar({}); // iniciar
    fServidor->Adicionar({Acao::Responder,
                          {{"automacao_coleta_sequencial", "9"},
                           {"automacao_coleta_retorno", "0"},
                           {"automacao_coleta_mensagem", "Reimprimir?"},
                           {"automacao_coleta_opcao", "\"Sim\";\"N\xE3o\""}},
                          0});
    fServidor->Adicionar({Acao::Responder, {{"mensagem", "Nada a reimprimir"}}, 0});
    // Two options, Sim and Não, are put to the operator as a yes or no question, so the answer is
    // a button and not a menu item.
    fDono.Respostas.push_back(mrNo);
    EXPECT_TRUE(fTef->ADM(gpVeSPague));
    EXPECT_TRUE(Servico("consultar").empty());
    EXPECT_EQ(Campo(Servico("executar")[0], "transacao"), "Administracao Reimprimir");
    const auto recebidos = fServidor->Recebidos();
    bool respondeuNao = false;
    for (const auto& f : recebidos) {
        // The client gets the text of the option back, in its own one-byte encoding, and not its
        // position in the list.
        respondeuNao = respondeuNao || Campo(f, "automacao_coleta_informacao") == "N\xE3o";
    }
    EXPECT_TRUE(respondeuNao);
    EXPECT_TRUE(fDono.MensagemContem("Reimprimir?"));
    EXPECT_TRUE(fDono.MensagemContem("Nada a reimprimir"));
    EXPECT_EQ(Campo(recebidos.back(), "servico"), "finalizar");
}

TEST_F(VeSPagueTeste, ASequenceRefusedByTheClientIsSentAgainWithItsSequence) {
    fTef->Inicializar(gpVeSPague);
    fServidor->Adicionar({}); // iniciar
    // Refuses the first executar and names the sequence it wants. The second one must carry
    // exactly 40, not a number counted on from it, and the caller of CRT sees an ordinary
    // approval.
    fServidor->Adicionar({Acao::Responder, {{"retorno", "2"}, {"sequencial", "40"}}, 0});
    fServidor->Adicionar(Aprovacao("1"));
    ASSERT_TRUE(fTef->CRT(25.50, "03", "321"));
    const auto executar = Servico("executar");
    ASSERT_EQ(executar.size(), 2u);
    EXPECT_EQ(Campo(executar[1], "sequencial"), "40");
}

TEST_F(VeSPagueTeste, BadAnswersEndWithAClearErrorAndChargeNothing) {
    // Each case pairs a way of failing with a part of the expected message, and with whether the
    // wait handler asks to stop.
    struct Caso {
        Passo P;
        bool Interromper;
        const char* Erro;
    };
    const Caso casos[] = {
        {{Acao::Fechar, {}, 0}, false, "Erro ao Receber resposta do V&SPague"},
        {{Acao::Cortar, {}, 0}, false, "Erro ao Receber resposta do V&SPague"},
        {{Acao::Longo, {}, 0}, false, "Erro: 10040"},
        {{Acao::Calar, {}, 0}, true, "V&SPague não responde"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Erro);
        // Component and server are both renewed for each case. Two steps are queued below but a
        // case may use fewer, and a leftover step would otherwise answer the first frame of the
        // next case.
        CriarComponente();
        // The handler set in SetUp went with the previous component, so the new one needs it
        // again.
        fTef->OnAguardaResp = [this](const std::string& Arquivo, int, bool& Interromper) {
            if (Arquivo == "23") {
                ++fTimeOuts;
                Interromper = fInterromper;
            }
        };
        fServidor = std::make_unique<FakeVeSPagueServer>();
        Configurar(fServidor->Porta());
        fInterromper = caso.Interromper;
        fTef->Inicializar(gpVeSPague);
        fServidor->Adicionar({}); // iniciar
        fServidor->Adicionar(caso.P);
        fServidor->Adicionar(caso.P); // also for the interruption
        try {
            fTef->CRT(25.50, "03", "321");
            // Reached when CRT returns without throwing, which would mean that a broken answer
            // passed for a result.
            ADD_FAILURE() << "no error";
        } catch (const EIpeTEFDErro& e) {
            EXPECT_NE(e.Message().find(caso.Erro), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
        EXPECT_TRUE(ArquivosBackup().empty());
        // The waiting flag has to be cleared on the way out through the exception too, along with
        // the absence of a pending sale and of a backup.
        EXPECT_FALSE(fProvedor->AguardandoResposta());
        // Stopping the wait still tells the client: the last frame is a collection reply with
        // retorno 9. The second queued step is there to meet that frame.
        if (caso.Interromper) {
            const auto ultimo = fServidor->Recebidos().back();
            EXPECT_EQ(Campo(ultimo, "automacao_coleta_retorno"), "9");
        }
    }
}

TEST_F(VeSPagueTeste, AnAnswerLaterThanTheTimeOutIsStillTaken) {
    fTef->Inicializar(gpVeSPague);
    fServidor->Adicionar({}); // iniciar
    Passo atrasado = Aprovacao("5");
    atrasado.A = Acao::Atrasar;
    // The delay is longer than the timeout of 100 set in Configurar, so the wait runs out before
    // the answer arrives. How many times it does depends on thread timing, so at least one is
    // required and not an exact number.
    atrasado.AtrasoMs = 350;
    fServidor->Adicionar(atrasado);
    EXPECT_TRUE(fTef->CRT(25.50, "03", "321"));
    EXPECT_GE(fTimeOuts, 1);
    EXPECT_EQ(fTef->RespostasPendentes().Count(), 1);
}

TEST_F(VeSPagueTeste, ADroppedConnectionIsReopenedOnce) {
    // Queued before Inicializar on purpose: the first iniciar must get its answer and then lose
    // the connection.
    fServidor->Adicionar({Acao::ResponderEFechar, {}, 0});
    fTef->Inicializar(gpVeSPague);
    // The next command goes out once the client has dropped the connection.
    for (int i = 0; i < 200 && fServidor->Fechadas() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Fechadas counts on the server's side. The short pause gives the closing time to reach the
    // provider's socket before the next command is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fServidor->Adicionar({}); // iniciar, on the new connection
    fServidor->Adicionar(Aprovacao("6"));
    EXPECT_TRUE(fTef->CRT(25.50, "03", "321"));
    // The first connection and one replacement. Reconnecting for every command would give a higher
    // number.
    EXPECT_EQ(fServidor->Conexoes(), 2);
}

TEST_F(VeSPagueTeste, WithoutAListenerTheClientProgramIsStarted) {
    // The port is read before the server goes away, since both the failing attempt and the later
    // server must use that same number.
    const int porta = fServidor->Porta();
    fServidor.reset();
    // The inner catch checks the text and throws again, so that EXPECT_THROW can still check the
    // type. A refused connection is reported under the Winsock number 10061 here as well.
    EXPECT_THROW(
        {
            try {
                fTef->Inicializar(gpVeSPague);
            } catch (const EIpeTEFDErro& e) {
                EXPECT_NE(e.Message().find("Erro ao conectar no V&SPague"), std::string::npos);
                EXPECT_NE(e.Message().find("10061"), std::string::npos);
                throw;
            }
        },
        EIpeTEFDErro);

    // /bin/true ends at once and never listens. It stands for the client program, while the hook
    // below supplies the listener.
    fProvedor->SetGPExeName("/bin/true");
    fProvedor->GPExeParams = "127.0.0.1 " + std::to_string(porta);
    // Runs when the component sleeps. Once a program has been started it opens the fake server on
    // the expected port, and the check for an existing server keeps later sleeps from opening a
    // second one.
    fAmbiente->AoDormir = [this, porta] {
        if (!fAmbiente->ProgramasIniciados.empty() && !fServidor) {
            fServidor = std::make_unique<FakeVeSPagueServer>(porta);
        }
    };
    fTef->Inicializar(gpVeSPague);
    ASSERT_EQ(fAmbiente->ProgramasIniciados, std::vector<std::string>{"/bin/true"});
    // The parameter string is split at the blank into two separate arguments.
    EXPECT_EQ(fAmbiente->ArgumentosIniciados[0],
              (std::vector<std::string>{"127.0.0.1", std::to_string(porta)}));
    EXPECT_EQ(Servico("iniciar").size(), 1u);
}

TEST_F(VeSPagueTeste, ASessionTheClientKeepsRefusingStopsWithItsMessage) {
    // The number queued must not be lower than TentativasSessao: with the queue empty, the next
    // iniciar would get the default answer and the session would open.
    for (int i = 0; i < 5; ++i) {
        fServidor->Adicionar(
            {Acao::Responder, {{"servico", "outro"}, {"mensagem", "Cliente ocupado"}}, 0});
    }
    try {
        fTef->Inicializar(gpVeSPague);
        ADD_FAILURE() << "no error";
    } catch (const EIpeTEFDErro& e) {
        // Compares the whole message, so the client's own text must reach the caller with nothing
        // added.
        EXPECT_EQ(e.Message(), "Cliente ocupado");
    }
    EXPECT_EQ(Servico("iniciar").size(), static_cast<size_t>(TIpeTEFDVeSPague::TentativasSessao));
}

TEST_F(VeSPagueTeste, ALeftoverPaymentIsUndoneAtTheNextStart) {
    fTef->Inicializar(gpVeSPague);
    fServidor->Adicionar({}); // iniciar
    fServidor->Adicionar(Aprovacao("7"));
    ASSERT_TRUE(fTef->CRT(25.50, "03", "321"));
    const std::string sequencia = Campo(Servico("executar")[0], "sequencial");
    ASSERT_EQ(ArquivosBackup().size(), 1u);

    CriarComponente(); // the program stopped before the receipt
    // The new component has none of the old one's handlers or provider settings. The server is
    // kept, so its record covers both runs and the last executar is the one sent by the restart.
    fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
    Configurar(fServidor->Porta());
    fTef->Inicializar(gpVeSPague);
    EXPECT_TRUE(fDono.MensagemContem("Há pelo menos uma transação PENDENTE."));
    const auto desfazer = Servico("executar").back();
    // An undo is an executar with retorno 9. Its sequence and transaction name can come only from
    // the backup file, because the component that made the sale no longer exists.
    EXPECT_EQ(Campo(desfazer, "retorno"), "9");
    EXPECT_EQ(Campo(desfazer, "sequencial"), sequencia);
    EXPECT_EQ(Campo(desfazer, "transacao"), "Cartao Vender");
    EXPECT_TRUE(ArquivosBackup().empty());
}

} // namespace

namespace {

TEST_F(VeSPagueTeste, AnApprovalOfAnotherAmountIsUndoneAndNeverConfirmed) {
    fTef->Inicializar(gpVeSPague);
    fServidor->Adicionar({});              // iniciar
    fServidor->Adicionar(Aprovacao("31")); // 25.50 approved for 30.00 asked
    fDono.Respostas.push_back(mrYes);
    EXPECT_FALSE(fTef->CRT(30.00, "03", "321"));

    EXPECT_TRUE(fDono.MensagemContem("Valor aprovado pelo TEF (R$ 25,50) diferente do valor "
                                     "solicitado (R$ 30,00)."));
    const std::string sequencia = Campo(Servico("executar")[0], "sequencial");
    const auto executar = Servico("executar");
    // One frame for the sale and one for the undo, which carries the sequence of the sale. CRT
    // returns false, so the caller must treat the card as not charged.
    ASSERT_EQ(executar.size(), 2u);
    EXPECT_EQ(Campo(executar[1], "retorno"), "9");
    EXPECT_EQ(Campo(executar[1], "sequencial"), sequencia);
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(ArquivosBackup().empty());
    // With nothing left pending, a later confirmation must send no frame, and the count stays at
    // two.
    fTef->ConfirmarTransacoesPendentes(true);
    EXPECT_EQ(Servico("executar").size(), 2u);
}

// The sale was settled and the program stopped after the backup said "confirmation under
// way" and before the client got it: the next start confirms it once and never undoes it.
TEST_F(VeSPagueTeste, AConfirmationCutByACrashIsFinishedOnceAtTheNextStart) {
    fTef->Inicializar(gpVeSPague);
    fServidor->Adicionar({}); // iniciar
    fServidor->Adicionar(Aprovacao("7"));
    ASSERT_TRUE(fTef->CRT(25.50, "03", "321"));
    const std::string sequencia = Campo(Servico("executar")[0], "sequencial");
    // Puts the pending response by hand into the state such a stop leaves on disk. Nothing is sent
    // while doing so, and the server's record still holds just the sale.
    TIpeTEFDResp& pendente = fTef->RespostasPendentes()[0];
    pendente.SetConfirmacaoFinal(true);
    pendente.SetLiquidacaoEmCurso("CNF", false);
    pendente.GravarBackup();

    CriarComponente();
    fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
    Configurar(fServidor->Porta());
    fTef->Inicializar(gpVeSPague);
    const auto executar = Servico("executar");
    // The sale and a single confirmation. An undo or a repeated confirmation would add a third
    // frame.
    ASSERT_EQ(executar.size(), 2u);
    EXPECT_EQ(Campo(executar[1], "retorno"), "0");
    EXPECT_EQ(Campo(executar[1], "sequencial"), sequencia);
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(VeSPagueTeste, AClientThatNeverAnswersEndsAfterTheResponseWait) {
    // Here the limit on the whole wait ends it, not the handler: fInterromper stays false, so the
    // timeouts alone would go on.
    fTef->EsperaResposta = 1;
    fTef->Inicializar(gpVeSPague);
    fServidor->Adicionar({}); // iniciar
    // The first silence meets executar and the second meets the cancelling reply, which must not
    // start another endless wait.
    fServidor->Adicionar({Acao::Calar, {}, 0});
    fServidor->Adicionar({Acao::Calar, {}, 0});
    EXPECT_THROW(fTef->CRT(25.50, "03", "321"), EIpeTEFDGPNaoResponde);
    EXPECT_TRUE(fDono.MensagemContem("Deseja continuar aguardando ?"));
    EXPECT_EQ(Campo(fServidor->Recebidos().back(), "automacao_coleta_retorno"), "9");
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
}

} // namespace

namespace {

TEST_F(VeSPagueTeste, AnAdministrativeReceiptIsPrintedAndConfirmed) {
    fTef->Inicializar(gpVeSPague);
    fDono.Estado = "L";
    fProvedor->TransacaoADM = "Administracao Reimprimir";
    fServidor->Adicionar({}); // iniciar
    fServidor->Adicionar({Acao::Responder,
                          {{"retorno", "0"},
                           {"transacao_nsu", "55"},
                           {"transacao_comprovante_1via", "REIMPRESSAO\r\nLINHA 2"}},
                          0});
    EXPECT_TRUE(fTef->ADM(gpVeSPague));
    ASSERT_FALSE(fDono.Vias.empty());
    EXPECT_EQ(fDono.Vias[0], (std::vector<std::string>{"REIMPRESSAO", "LINHA 2"}));
    // ADM settles the reprint itself, with no call to ConfirmarTransacoesPendentes: the second
    // executar has retorno 0 and repeats the sequence of the first.
    const auto executar = Servico("executar");
    ASSERT_EQ(executar.size(), 2u);
    EXPECT_EQ(Campo(executar[1], "retorno"), "0");
    EXPECT_EQ(Campo(executar[1], "sequencial"), Campo(executar[0], "sequencial"));
    EXPECT_TRUE(ArquivosBackup().empty());
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
}

TEST_F(VeSPagueTeste, AnUndoTheClientRefusesAsPendingConfirmsThePendingTransaction) {
    fTef->Inicializar(gpVeSPague);
    // A single step with no iniciar before it, because the undo goes out as executar at once and
    // must be the frame that meets the refusal. The command that follows gets the default answer.
    fServidor->Adicionar({Acao::Responder, {{"retorno", "5"}, {"mensagem", "Pendente"}}, 0});
    fProvedor->NCN("REDE", "77", "Cartao Vender|12", 10, "1");
    const auto executar = Servico("executar");
    ASSERT_EQ(executar.size(), 2u);
    EXPECT_EQ(Campo(executar[0], "retorno"), "9");
    // After retorno 5 the provider does not repeat the undo. It runs the pending transaction
    // instead and hands on the NSU given to NCN, so the client knows which one is meant.
    EXPECT_EQ(Campo(executar[1], "transacao"), "Administracao Pendente");
    EXPECT_EQ(Campo(executar[1], "transacao_nsu"), "77");
}

} // namespace

namespace {

TEST_F(VeSPagueTeste, ACancellationIsConfirmedByTheOperatorBeforeItGoesOn) {
    fTef->Inicializar(gpVeSPague);
    fServidor->Adicionar({}); // iniciar
    fServidor->Adicionar({Acao::Responder,
                          {{"automacao_coleta_sequencial", "3"},
                           {"automacao_coleta_retorno", "0"},
                           {"automacao_coleta_mensagem", "Data da venda"},
                           {"automacao_coleta_tipo", "D"}},
                          0});
    // This request has no type and no options. The provider answers it with a question of its own,
    // built from what was collected so far.
    fServidor->Adicionar({Acao::Responder,
                          {{"automacao_coleta_sequencial", "4"},
                           {"automacao_coleta_retorno", "0"},
                           {"automacao_coleta_mensagem", "Solicitando confirmacao"}},
                          0});
    fServidor->Adicionar({Acao::Responder, {{"retorno", "9"}}, 0});
    fDigitar = "27/12/2026";
    fDono.Respostas.push_back(mrNo);
    EXPECT_FALSE(fTef->CNC("REDE", "4321", 0, 10));
    const auto executar = Servico("executar");
    ASSERT_EQ(executar.size(), 1u);
    EXPECT_EQ(Campo(executar[0], "transacao"), "Administracao Cancelar");
    EXPECT_EQ(Campo(executar[0], "transacao_nsu"), "4321");
    // Shows what the operator typed for the date. Amount and document were never asked for, so
    // their lines stay blank.
    EXPECT_TRUE(fDono.MensagemContem("Data da Venda: 27/12/2026\r\nValor da Venda: \r\nDocto: "
                                     "\r\n\r\nConfirma o cancelamento desta transação?"));
    bool cancelou = false;
    for (const auto& f : fServidor->Recebidos()) {
        // Both fields must match within one frame: the reply about the date is a collection reply
        // too, but for sequence 3. The operator's No becomes retorno 9 on sequence 4.
        cancelou = cancelou || (Campo(f, "automacao_coleta_sequencial") == "4" &&
                                Campo(f, "automacao_coleta_retorno") == "9");
    }
    EXPECT_TRUE(cancelou);
}

} // namespace

namespace {

TEST_F(VeSPagueTeste, ALeftoverCardFollowsTheFateOfItsSaleWhateverThePrinterSays) {
    for (const auto& caso : CasosDestino) {
        SCOPED_TRACE(caso.Nome);
        // The folder serves all cases, and one of them may leave its backup behind. It has to go
        // before the next component starts, or that start would settle the wrong sale.
        for (const auto& nome : ArquivosBackup()) {
            fs::remove(fPasta->Raiz() / "host" / "TEF" / nome);
        }
        CriarComponente();
        fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
        Configurar(fServidor->Porta());
        fDono.Estado = "P";
        fTef->Inicializar(gpVeSPague);
        fServidor->Adicionar({}); // iniciar
        fServidor->Adicionar(Aprovacao("7"));
        fTef->ChaveVendaEmCurso = "V1";
        ASSERT_TRUE(fTef->CRT(25.50, "03", "321"));
        const std::string sequencia = Campo(Servico("executar").back(), "sequencial");
        ASSERT_EQ(ArquivosBackup().size(), 1u);
        // The server is shared by all cases, so its record keeps growing. Frames of the restart
        // are recognised by the count going beyond this mark.
        const size_t executados = Servico("executar").size();

        CriarComponente(); // the program stopped before the sale ended
        fTef->OnAguardaResp = [](const std::string&, int, bool&) {};
        Configurar(fServidor->Porta());
        // Must be linked before Inicializar, because the leftover card is settled during that
        // call.
        DestinoFixo destino{caso.Destino, {}};
        destino.Ligar(*fTef);
        fDono.Estado = "L";
        // Drops the messages of the sale, so the checks at the end see what the restart alone told
        // the operator.
        fDono.Mensagens.clear();
        fTef->Inicializar(gpVeSPague);
        const auto executar = Servico("executar");
        // A card to be kept causes no traffic at all. Otherwise the last executar shows the
        // outcome: 0 for confirmed, 9 for undone, with the sequence of the sale.
        if (caso.Destino == dtManter) {
            EXPECT_EQ(executar.size(), executados);
        } else {
            ASSERT_GT(executar.size(), executados);
            EXPECT_EQ(Campo(executar.back(), "retorno"), caso.Destino == dtConfirmar ? "0" : "9");
            EXPECT_EQ(Campo(executar.back(), "sequencial"), sequencia);
        }
        // The outcome is reported exactly once in every case, also when the card is kept and
        // nothing was sent.
        ASSERT_EQ(destino.Liquidadas.size(), 1u);
        EXPECT_EQ(destino.Liquidadas[0].Desfecho, caso.Desfecho);
        EXPECT_EQ(ArquivosBackup().size(), caso.BackupFica ? 1u : 0u);
        EXPECT_FALSE(fDono.MensagemContem("reimprimir"));
        EXPECT_FALSE(fDono.MensagemContem("PENDENTE")) << "the start settles it itself";
    }
}

} // namespace
