/*
 * Runs whole TEF operations between the component and a scripted client that exchange request,
 * status and response files in the TEF_DIAL folders. Roteiro tells the client how to answer, fDono
 * plays the owner and its ECF and records events in order, and Recebidos gives the requests the
 * client saw. The usual path is Inicializar, then CRT, CHQ or ADM, then printing, which ends in a
 * confirmation (CNF) or an undo (NCN). Tests then check that pending list, backup files and
 * keyboard block agree with that end. The fixture's tests run on a simulated clock, while one test
 * uses real sleeps and a second thread.
 */
#include "TefTestSupport.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <atomic>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

bool Contem(const std::string& Texto, const std::string& Trecho) {
    return Texto.find(Trecho) != std::string::npos;
}

// Position of the first event starting with the prefix, or -1.
int Posicao(const std::vector<std::string>& Eventos, const std::string& Prefixo) {
    for (size_t i = 0; i < Eventos.size(); ++i) {
        // rfind with position 0 matches at the start of the event or not at all, so a prefix such
        // as "AbreVinculado:123:01:100" also fits an amount written as 100.000000.
        if (Eventos[i].rfind(Prefixo, 0) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

class FluxoTEF : public TefTeste {};

TEST_F(FluxoTEF, StatusWaitEndsAfterEsperaSTSWithNoClient) {
    fClienteAtivo = false;
    // Without this the component would try to start the client program instead of just timing out.
    fTef->TEFDial()->AutoAtivarGP = false;
    fTef->Inicializar(gpTefDial); // the check of the client program finds none and goes on
    // Sleeps made during initialisation are dropped, so the loop below judges those of ATV alone.
    fAmbiente->Sonos.clear();

    const TDateTime inicio = Now();
    // Two clocks are compared: Now() moves with the simulated sleeps, steady_clock with real time.
    // Seven simulated seconds must pass within two real ones.
    const auto real = std::chrono::steady_clock::now();
    try {
        fTef->ATV();
        FAIL() << "no error";
    } catch (const EIpeTEFDGPNaoResponde& e) {
        EXPECT_STREQ(e.what(), "O gerenciador padrão TEF_DIAL não está ativo !");
    }
    // TDateTime counts days, so the difference times 86400 gives seconds.
    const double segundos = (Now() - inicio) * 86400.0;
    EXPECT_GE(segundos, 7.0);
    // The margin of 0.1 s leaves room for ten sleeps of 10 ms beyond the limit.
    EXPECT_LT(segundos, 7.1);
    for (int sono : fAmbiente->Sonos) {
        EXPECT_EQ(sono, 10) << "the wait sleeps in steps of EsperaSleep";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(2));
    EXPECT_FALSE(fTef->AguardandoResposta());
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\TEF_DIAL\req\intpos.001)")))
        << "the request nobody took is withdrawn";
}

TEST_F(FluxoTEF, AnInactiveClientIsStartedAndOfferedAgain) {
    fClienteAtivo = false;
    // The start of the client program is refused, so the attempt is recorded but the client stays
    // inactive and initialisation has to fail.
    fAmbiente->PermitirIniciar = false;
    try {
        fTef->Inicializar(gpTefDial);
        FAIL() << "no error";
    } catch (const EIpeTEFDGPNaoResponde&) {
    }
    EXPECT_TRUE(fDono.MensagemContem(
        "O Gerenciador Padrão não está ativo e será ativado automaticamente!"));
    // Exactly one attempt to start the program, with no further tries after the refusal.
    ASSERT_EQ(fAmbiente->ProgramasIniciados.size(), 1u);
    EXPECT_EQ(fAmbiente->ProgramasIniciados[0], Nativo(R"(C:\TEF_DIAL\tef_dial.exe)").string());
    EXPECT_FALSE(fTef->Inicializado(gpTefDial)) << "a failed start leaves it uninitialised";
}

TEST_F(FluxoTEF, InterruptingTheWaitEndsItAtOnce) {
    fTef->Inicializar(gpTefDial);
    // The client is switched off after initialisation, which needs its answer; just the ATV below
    // meets silence.
    fClienteAtivo = false;
    fTef->TEFDial()->AutoAtivarGP = false;
    std::vector<int> segundos;
    fTef->OnAguardaResp = [&](const std::string&, int Segundos, bool& Interromper) {
        segundos.push_back(Segundos);
        // Interrupting in the first call must end the wait before 0.05 s have passed, fewer than
        // five sleeps of 10 ms, instead of after the full status time.
        Interromper = true;
    };
    const TDateTime inicio = Now();
    EXPECT_THROW(fTef->ATV(), EIpeTEFDGPNaoResponde);
    EXPECT_LT((Now() - inicio) * 86400.0, 0.05);
    EXPECT_EQ(segundos, (std::vector<int>{0, -1})) << "one round, then the end of the wait";
}

TEST_F(FluxoTEF, CardPaymentIsPrintedThroughTheEcfAndConfirmedAfterwards) {
    fTef->Inicializar(gpTefDial);
    ASSERT_TRUE(fTef->CRT(100, "01", "NFC-123"));
    EXPECT_EQ(fCliente->RequisicoesIncompletas(), 0);
    // No temporary request may stay behind once the real one has been handed over.
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\TEF_DIAL\req\intpos.tmp)")));
    const auto crt = Recebidos("CRT");
    ASSERT_EQ(crt.size(), 1u);
    // The document number is reduced to its digits, NFC-123 becoming 123, and the amount is sent
    // in cents without a separator, 100 becoming 10000.
    EXPECT_TRUE(Contem(crt[0], ";002-000 = 123;"));
    EXPECT_TRUE(Contem(crt[0], ";003-000 = 10000;"));
    EXPECT_TRUE(Contem(crt[0], ";999-999 = 0"));

    // Approved and kept: one pending response and its backup file, readable by its owner only.
    ASSERT_EQ(fTef->RespostasPendentes().Count(), 1);
    const TIpeTEFDResp& pendente = fTef->RespostasPendentes()[0];
    // Copied, not referenced: printing empties the pending list, after which pendente must not be
    // used.
    const std::string nsu = pendente.NSU();
    ASSERT_FALSE(nsu.empty());
    EXPECT_EQ(pendente.IndiceFPG_ECF(), "01");
    EXPECT_EQ(fs::path(pendente.ArqBackup()).filename(), "Ipe_TEF_DIAL_001.tef");
    struct stat info {};
    ASSERT_EQ(stat(pendente.ArqBackup().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(Recebidos("CNF").size(), 0u) << "nothing confirmed before the receipts";

    // The linked coupon can be printed only with the ECF free. Left in "P", the call would end
    // with "ECF não está LIVRE".
    fDono.Estado = "L";
    fTef->ImprimirTransacoesPendentes();
    const auto& e = fDono.Eventos;
    const int abre = Posicao(e, "AbreVinculado:123:01:100");
    const int via1 = Posicao(e, "ImprimeVia:trVinculado:1");
    const int destaque = Posicao(e, "Msg:opmDestaqueVia:Destaque a 1ª Via");
    const int via2 = Posicao(e, "ImprimeVia:trVinculado:2");
    const int fecha = Posicao(e, "ECF:opeFechaVinculado");
    const int cnf = Posicao(e, "REQ:CNF");
    // Posicao gives -1 for a missing event, so abre is checked against 0 first; the chain of
    // comparisons then proves that the other events exist too. The confirmation comes last because
    // the receipts must be out before the payment becomes final.
    EXPECT_TRUE(abre >= 0 && abre < via1 && via1 < destaque && destaque < via2 && via2 < fecha &&
                fecha < cnf)
        << testing::PrintToString(e);
    EXPECT_EQ(fDono.EventosCom("Msg:opmDestaqueVia").size(), 1u)
        << "no separator after the last copy";
    ASSERT_EQ(fDono.Vias.size(), 2u);
    EXPECT_EQ(fDono.Vias[0].front(), "CRT CARTÃO LINHA 1");
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(ArquivosBackup().empty());
    const auto confirmacao = Recebidos("CNF");
    ASSERT_EQ(confirmacao.size(), 1u);
    // The confirmation must name the same transaction, by the NSU and network of the approved
    // response.
    EXPECT_TRUE(Contem(confirmacao[0], ";012-000 = " + nsu + ";"));
    EXPECT_TRUE(Contem(confirmacao[0], ";010-000 = REDEFAKE;"));
    EXPECT_FALSE(fTef->TecladoBloqueado());
    ASSERT_FALSE(fDono.BloqueiosTeclado.empty());
    // The last recorded request to the owner has to be an unblock, or the operator would be left
    // without a keyboard.
    EXPECT_FALSE(fDono.BloqueiosTeclado.back());
}

TEST_F(FluxoTEF, PrintingThatFailsIsRetriedAsAManagementReport) {
    fTef->Inicializar(gpTefDial);
    ASSERT_TRUE(fTef->CRT(100, "01", "123"));
    fDono.Estado = "L";
    // Just the first copy fails. After the Yes the linked coupon is abandoned and both copies are
    // printed again in a management report, which gives the two trGerencial events.
    fDono.FalhasImprimeVia = 1;
    fDono.Respostas = {mrYes};
    fTef->ImprimirTransacoesPendentes();
    EXPECT_TRUE(fDono.MensagemContem("Erro na impressão.\r\nDeseja tentar novamente ?"));
    EXPECT_EQ(fDono.EventosCom("ImprimeVia:trGerencial").size(), 2u);
    EXPECT_GE(Posicao(fDono.Eventos, "ECF:opeAbreGerencial"), 0);
    // The failure was overcome, so the payment is confirmed and not undone.
    EXPECT_EQ(Recebidos("CNF").size(), 1u);
    EXPECT_EQ(Recebidos("NCN").size(), 0u);
}

TEST_F(FluxoTEF, GivingUpAfterAPrintingErrorUndoesThePayment) {
    fTef->Inicializar(gpTefDial);
    ASSERT_TRUE(fTef->CRT(100, "01", "123"));
    fDono.Estado = "L";
    fDono.FalhasImprimeVia = 1; // the operator answers No
    fTef->ImprimirTransacoesPendentes();
    // With the receipts given up, the client must get an undo in place of the confirmation, and
    // the coupon is cancelled at the ECF.
    EXPECT_EQ(Recebidos("CNF").size(), 0u);
    ASSERT_EQ(Recebidos("NCN").size(), 1u);
    EXPECT_GE(Posicao(fDono.Eventos, "ECF:opeCancelaCupom"), 0);
    EXPECT_TRUE(fDono.MensagemContem("Última Transação TEF foi cancelada\r\n\r\nRede: REDEFAKE"));
    // The amount appears with a decimal comma, as the operator expects to read it.
    EXPECT_TRUE(fDono.MensagemContem("\r\nValor: 100,00"));
    EXPECT_TRUE(ArquivosBackup().empty());
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_FALSE(fTef->TecladoBloqueado());
}

TEST_F(FluxoTEF, InputIsUnblockedWhenPrintingRaises) {
    fTef->Inicializar(gpTefDial);
    ASSERT_TRUE(fTef->CRT(100, "01", "123"));
    fDono.Estado = "L";
    // Here the handler throws instead of returning a failure code. The exception must reach the
    // caller, yet the undo, the removal of the backup and the unblocking have to happen on its way
    // out.
    fDono.ImprimeViaLancaErro = true;
    EXPECT_THROW(fTef->ImprimirTransacoesPendentes(), std::runtime_error);
    EXPECT_FALSE(fTef->TecladoBloqueado());
    ASSERT_FALSE(fDono.BloqueiosTeclado.empty());
    EXPECT_FALSE(fDono.BloqueiosTeclado.back());
    EXPECT_EQ(Recebidos("NCN").size(), 1u) << "the unprinted payment is undone";
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(FluxoTEF, InputIsUnblockedWhenTheReceiptsCannotBeSettled) {
    struct Caso {
        const char* Nome;
        const char* Roteiro;
        const char* Estado; // of the ECF when the receipts are asked for
        int FalhasImprimeVia;
        const char* Erro;
    };
    // Two ways to fail after an approved payment. In the first the ECF still reports "P" when it
    // should be free; in the second a copy fails, the operator declines and the client ignores the
    // undo. Neither leaves the payment confirmed or undone, so its backup file must survive.
    const Caso casos[] = {
        {"the coupon stays open after finishing it", "", "P", 0, "ECF não está LIVRE"},
        {"the undo after giving up printing finds no client", "NCN silent\n", "L", 1,
         "O gerenciador padrão TEF_DIAL não está ativo !"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        // The script is set before the new component is created and initialised, so the client
        // already follows it when the first request arrives.
        Roteiro(caso.Roteiro);
        CriarComponente();
        // The payment itself needs an open coupon, since CRT refuses state "L"; the state of the
        // case is set only once the payment is approved.
        fDono.Estado = "P";
        fTef->Inicializar(gpTefDial);
        ASSERT_TRUE(fTef->CRT(100, "01", "123"));
        fDono.Estado = caso.Estado;
        fDono.FalhasImprimeVia = caso.FalhasImprimeVia; // the operator answers No
        // Entries from the payment are dropped, so that the checks below see those made while
        // printing.
        fDono.BloqueiosTeclado.clear();
        try {
            fTef->ImprimirTransacoesPendentes();
            ADD_FAILURE() << "no error";
        } catch (const EIpeTEFDErro& e) {
            EXPECT_STREQ(e.what(), caso.Erro);
        }
        EXPECT_FALSE(fTef->TecladoBloqueado());
        ASSERT_FALSE(fDono.BloqueiosTeclado.empty());
        EXPECT_FALSE(fDono.BloqueiosTeclado.back());
        EXPECT_EQ(ArquivosBackup().size(), 1u) << "the unsettled payment stays for the next start";
        // The kept backup and any response file are removed by hand. Otherwise the next case would
        // find them when it initialises and try to settle this payment first.
        fs::remove_all(fPasta->Raiz() / "host" / "TEF");
        fs::remove(Nativo(R"(C:\TEF_DIAL\resp\intpos.001)"));
        fTef->DesInicializar(gpTefDial);
    }
}

TEST_F(FluxoTEF, ARefusedPaymentShowsTheClientTextAndKeepsNothing) {
    Roteiro("CRT refuse operador=CARTAO_RECUSADO\n");
    fTef->Inicializar(gpTefDial);
    EXPECT_FALSE(fTef->CRT(50, "01", "123"));
    EXPECT_TRUE(fDono.MensagemContem("CARTAO_RECUSADO"));
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(ArquivosBackup().empty());
    // A response that has been dealt with must leave the folder, also when it is a refusal.
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\TEF_DIAL\resp\intpos.001)")));
}

TEST_F(FluxoTEF, ARefusalWithAReceiptKeepsTheEarlierCardsPending) {
    // The first card is approved. The second is refused but still brings two receipt lines, which
    // have to be printed.
    Roteiro("CRT ok\nCRT refuse lines=2\n");
    fTef->SetMultiplosCartoes(true);
    fTef->Inicializar(gpTefDial);
    ASSERT_TRUE(fTef->CRT(40, "01", "123"));
    const std::string nsu = fTef->RespostasPendentes()[0].NSU();
    std::vector<int> vistas;
    // Set after the first payment, so it counts just the settlements made during the second. The
    // list it is given holds one entry, the refusal, and not the earlier card.
    fTef->OnDepoisConfirmarTransacoes = [&](TIpeTEFDRespostasPendentes& Lista) {
        vistas.push_back(Lista.Count());
    };
    fDono.Respostas = {mrYes}; // go on with another payment form
    EXPECT_FALSE(fTef->CRT(60, "01", "123"));
    EXPECT_EQ(fDono.EventosCom("ImprimeVia:trGerencial").size(), 2u) << "the refusal's receipt";
    EXPECT_EQ(vistas, (std::vector<int>{1})) << "the refusal's receipt settled on its own";
    ASSERT_EQ(fTef->RespostasPendentes().Count(), 1);
    // The NSU shows that the entry left over is the first card and not the refused one.
    EXPECT_EQ(fTef->RespostasPendentes()[0].NSU(), nsu);
    EXPECT_TRUE(fDono.MensagemContem(
        "Gostaria de continuar a transação com outra(s) forma(s) de pagamento ?"));
    EXPECT_EQ(ArquivosBackup(), (std::vector<std::string>{"Ipe_TEF_DIAL_001.tef"}));
}

TEST_F(FluxoTEF, AStatusOfAnotherRequestIsACommunicationFailure) {
    Roteiro("CRT wrongid\n");
    fTef->Inicializar(gpTefDial);
    try {
        fTef->CRT(50, "01", "123");
        FAIL() << "no error";
    } catch (const EIpeTEFDSTSInvalido& e) {
        EXPECT_STREQ(e.what(), "Falha na comunicação com o Gereciador Padrão: TEF_DIAL");
    }
    // Both files belong to a request that has failed. Left there, they could be taken for the
    // answer to a later one.
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\TEF_DIAL\resp\intpos.001)")));
    EXPECT_FALSE(fs::exists(Nativo(R"(C:\TEF_DIAL\resp\intpos.sts)")));
}

TEST_F(FluxoTEF, AHalfWrittenResponseIsReadOnlyOnceComplete) {
    Roteiro("CRT partial\n");
    const fs::path log = fPasta->Raiz() / "partial.log";
    fTef->SetArqLOG(log.string());
    fTef->Inicializar(gpTefDial);
    fDono.Estado = "P";
    EXPECT_TRUE(fTef->CRT(10, "01", "1"));
    // A response read too early would be thrown away as invalid and logged with this word; its
    // absence shows that the component waited for the complete file.
    EXPECT_FALSE(Contem(LerArquivo(log), "desprezado"));
    EXPECT_EQ(ArquivosBackup().size(), 1u) << "the payment's own backup only";
    // The single backup goes away with the confirmation, which proves it belonged to this payment.
    fTef->ConfirmarTransacoesPendentes(true);
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(FluxoTEF, AnApprovedResponseOfAnotherRequestIsKeptToBeUndone) {
    Roteiro("CRT badresp\n");
    const fs::path log = fPasta->Raiz() / "badresp.log";
    fTef->SetArqLOG(log.string());
    fTef->Inicializar(gpTefDial);
    fDono.Estado = "P";
    // The payment still succeeds: the foreign response is set aside and the wait goes on until the
    // right one arrives.
    EXPECT_TRUE(fTef->CRT(10, "01", "1"));
    // The escape ends before the l, which is no hexadecimal digit, so it stands for the single
    // byte of the accented letter.
    EXPECT_TRUE(Contem(LerArquivo(log), "Arquivo inv\xE1lido desprezado"))
        << "the log is written in Windows-1252";
    EXPECT_TRUE(fDono.MensagemContem("Resposta de outra requisição recebida"));
    // Confirming clears the payment's own backup, so the file that remains must be the foreign
    // approval.
    fTef->ConfirmarTransacoesPendentes(true);
    ASSERT_EQ(ArquivosBackup().size(), 1u) << "the other request's approval, kept";
    // A second component stands for the next start of the program, when initialisation looks for
    // kept backups and undoes them.
    CriarComponente();
    fTef->Inicializar(gpTefDial);
    EXPECT_EQ(Recebidos("NCN").size(), 1u) << "undone at the next start";
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(FluxoTEF, RequestIdentifiersFollowEachOther) {
    fTef->Inicializar(gpTefDial);
    TIpeTEFDClass& dial = *fTef->TEFDial();
    dial.IniciarRequisicao("ATV");
    // The first number is read, not assumed, because initialising may already have used some.
    const int primeiro = dial.Req().ID();
    dial.IniciarRequisicao("ATV");
    EXPECT_EQ(dial.Req().ID(), primeiro + 1);
    // A number given by the caller also moves the sequence: after 5 the next automatic one is 6,
    // not primeiro + 2.
    dial.IniciarRequisicao("ATV", 5);
    EXPECT_EQ(dial.Req().ID(), 5);
    dial.IniciarRequisicao("ATV");
    EXPECT_EQ(dial.Req().ID(), 6);
}

TEST_F(FluxoTEF, PaymentChecksComeBeforeAnyFile) {
    fTef->Inicializar(gpTefDial);
    // Initialisation has already sent requests, so the final check compares against this count
    // instead of zero.
    const size_t antes = fCliente->Recebidos().size();
    struct Caso {
        double Valor;
        std::string Estado;
        const char* Mensagem;
    };
    // 0.004 is refused like 0, being less than a cent. 100.01 is one cent above the balance of
    // 100. The 10 is a valid amount and fails because of the ECF state alone.
    const Caso casos[] = {
        {0, "P", "Valor inválido"},
        {0.004, "P", "Valor inválido"},
        {10, "L", "ECF deve estar em Estado de \"Venda\", \"Pagamento\" ou \"Não Fiscal\""},
        {100.01, "P", "Operação TEF deve ser limitada ao Saldo restante a Pagar"},
    };
    for (const auto& caso : casos) {
        fDono.Estado = caso.Estado;
        try {
            fTef->CRT(caso.Valor, "01", "1");
            ADD_FAILURE() << caso.Mensagem;
        } catch (const EIpeTEFDErro& e) {
            EXPECT_STREQ(e.what(), caso.Mensagem);
        }
    }
    fDono.Estado = "P";
    // With change of up to 10 allowed, a card may exceed the balance of 100 by that much; 110.02
    // lies just beyond, and the message now names the limit.
    fTef->TrocoMaximo = 10;
    try {
        fTef->CRT(110.02, "01", "1");
        ADD_FAILURE() << "troco";
    } catch (const EIpeTEFDErro& e) {
        EXPECT_STREQ(e.what(), "Operação TEF permite Troco Máximo de R$ 10,00");
    }
    EXPECT_EQ(fCliente->Recebidos().size(), antes);
}

TEST_F(FluxoTEF, IdentificationAndCapabilities) {
    struct Caso {
        bool AutoEfetuar, Saque, Desconto, Reajuste;
        const char* Campo706;
    };
    // Field 706 adds up what the owner supports: 1 for SuportaSaque, 2 for SuportaDesconto, 64 for
    // SuportaReajusteValor. Both of the first two give 3, but with AutoEfetuarPagamento on the
    // same pair leaves the field empty, while either one alone is still sent. Nothing supported
    // also means an empty field rather than 0.
    const Caso casos[] = {
        {true, true, true, false, ""},     {false, true, true, false, "3"},
        {true, true, false, false, "1"},   {true, false, true, false, "2"},
        {false, false, false, true, "64"}, {false, false, false, false, ""},
    };
    // The name is trimmed and joined to the version by one space, giving "Corvid 1.0" in field
    // 701.
    fTef->Identificacao().SetNomeAplicacao("  Corvid ");
    fTef->Identificacao().SetVersaoAplicacao("1.0");
    fTef->Identificacao().SetRazaoSocial("Loja");
    fTef->Inicializar(gpTefDial);
    TIpeTEFDClass& dial = *fTef->TEFDial();
    for (const auto& caso : casos) {
        fTef->SetAutoEfetuarPagamento(caso.AutoEfetuar);
        fTef->SuportaSaque = caso.Saque;
        fTef->SuportaDesconto = caso.Desconto;
        fTef->SuportaReajusteValor = caso.Reajuste;
        // A new request is begun for each case after its settings are in place, so that 706 is
        // worked out from them.
        dial.IniciarRequisicao("ADM");
        dial.AdicionarIdentificacao();
        EXPECT_EQ(dial.Req().Conteudo().LeInformacao(701, 0).AsString(), "Corvid 1.0");
        EXPECT_EQ(dial.Req().Conteudo().LeInformacao(716, 0).AsString(), "Loja");
        EXPECT_EQ(dial.Req().Conteudo().LeInformacao(706, 0).AsString(), caso.Campo706)
            << caso.AutoEfetuar << caso.Saque << caso.Desconto << caso.Reajuste;
    }
}

TEST_F(FluxoTEF, AdministrativeReceiptIsPrintedAsAReportAndConfirmed) {
    fTef->Inicializar(gpTefDial);
    // A management report needs the ECF free, unlike a card payment, which needs an open coupon.
    fDono.Estado = "L";
    EXPECT_TRUE(fTef->ADM(gpTefDial));
    EXPECT_EQ(fDono.EventosCom("ImprimeVia:trGerencial").size(), 2u);
    // Confirmation waits until the report has been closed, the same order as for a linked coupon.
    EXPECT_LT(Posicao(fDono.Eventos, "ECF:opeFechaGerencial"), Posicao(fDono.Eventos, "REQ:CNF"));
    EXPECT_TRUE(ArquivosBackup().empty());
    EXPECT_FALSE(fTef->TecladoBloqueado());
}

TEST_F(FluxoTEF, AReportsTextsStayFiveSecondsBeforeTheyAreRemoved) {
    Roteiro("ADM ok operador=LEIA_O_COMPROVANTE\n");
    // Set to 1 second on purpose: the text has to stay for 5 all the same, so the limit for
    // reports wins over this shorter one.
    fTef->EsperaMinimaMensagemFinal = 1;
    fTef->Inicializar(gpTefDial);
    fDono.Estado = "L";
    TDateTime exibida = 0, removida = 0;
    // This replaces the owner's handler and notes the simulated time of showing and of removing
    // the operator's text.
    fTef->OnExibeMsg = [&](TIpeTEFDOperacaoMensagem Op, const std::string&, TModalResult&) {
        if (Op == opmExibirMsgOperador) {
            exibida = Now();
        } else if (Op == opmRemoverMsgOperador) {
            removida = Now();
        }
    };
    EXPECT_TRUE(fTef->ADM());
    ASSERT_GT(exibida, 0);
    // The tolerance absorbs rounding: a fraction of a day held in a double and multiplied by 86400
    // may come out slightly under 5.
    EXPECT_GE((removida - exibida) * 86400.0, 5.0 - 1e-6);
    EXPECT_LT((removida - exibida) * 86400.0, 5.1);
}

TEST_F(FluxoTEF, AutomaticCouponFinishRegistersThePaymentThenPrints) {
    fTef->SetAutoFinalizarCupom(true);
    fTef->Inicializar(gpTefDial);
    fDono.SubTotal = "100,00";
    // Besides recording the payment, the handler sets the subtotal to 0, as a real ECF would after
    // receiving the full amount. The component asks for it and sees a coupon that is paid and can
    // be closed.
    fTef->OnComandaECFPagamento = [this](const std::string& Indice, double Valor, int& Retorno) {
        fDono.Eventos.push_back("Pagamento:" + Indice + ":" + std::to_string(Valor));
        fDono.SubTotal = "0";
        Retorno = 1;
    };
    // Registering, closing, printing and confirming all happen inside this one call;
    // ImprimirTransacoesPendentes is not needed.
    ASSERT_TRUE(fTef->CRT(100, "02", "77"));
    const int pagamento = Posicao(fDono.Eventos, "Pagamento:02:100");
    const int fechaCupom = Posicao(fDono.Eventos, "ECF:opeFechaCupom");
    const int abre = Posicao(fDono.Eventos, "AbreVinculado:77:02:100");
    EXPECT_TRUE(pagamento >= 0 && pagamento < fechaCupom && fechaCupom < abre)
        << testing::PrintToString(fDono.Eventos);
    EXPECT_EQ(Recebidos("CNF").size(), 1u);
    EXPECT_FALSE(fTef->TecladoBloqueado());
}

// The one test on real time: the component waits with real sleeps while the client answers
// from another thread.
TEST(FluxoTEFTempoReal, PaymentAgainstAClientOnAnotherThread) {
    PastaTemporaria pasta;
    fs::create_directories(NativePath(R"(C:\TEF_DIAL\req)"));
    fs::create_directories(NativePath(R"(C:\TEF_DIAL\resp)"));
    std::ofstream(pasta.Raiz() / "roteiro.txt") << "";
    FakeTefClient cliente({NativePath(R"(C:\TEF_DIAL\req\intpos.001)"),
                           NativePath(R"(C:\TEF_DIAL\resp\intpos.001)"),
                           NativePath(R"(C:\TEF_DIAL\resp\intpos.sts)")},
                          pasta.Raiz() / "roteiro.txt", pasta.Raiz() / "cliente.log");
    // Written by the test's thread and read by the client's, hence atomic.
    std::atomic<bool> parar{false};
    std::thread atendente([&] {
        while (!parar) {
            // The thread sleeps just when there was nothing to do, so requests waiting in the
            // folder are answered without delay.
            if (!cliente.Poll()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        }
    });
    DonoFalso dono;
    {
        // The inner block destroys the component while the client thread is still polling, so
        // anything it sends on the way out can still be answered.
        TIpeTEFD tef;
        tef.SetEsperaSleep(10);
        tef.SetAutoFinalizarCupom(false);
        dono.Conectar(tef);
        const auto inicio = std::chrono::steady_clock::now();
        tef.Inicializar(gpTefDial);
        EXPECT_TRUE(tef.CRT(25.5, "01", "9"));
        tef.ConfirmarTransacoesPendentes(true);
        // A generous bound: it catches a wait that runs to its time limits without failing on a
        // slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    }
    parar = true;
    // The join must come before the log is read and before cliente goes out of scope, since the
    // thread uses it by reference. An early return between starting the thread and this point
    // would destroy a joinable std::thread and end the program.
    atendente.join();
    const auto log = FakeTefClient::LerLog(pasta.Raiz() / "cliente.log");
    // ASSERT, not EXPECT, because back() on an empty log would be undefined.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.back().substr(0, 4), "CNF;");
}

} // namespace

namespace {

class ImpressaoTEF : public TefTeste {};

TEST_F(ImpressaoTEF, TwoCardsOfOnePaymentFormShareOneLinkedCoupon) {
    fTef->SetMultiplosCartoes(true);
    fTef->Inicializar(gpTefDial);
    ASSERT_TRUE(fTef->CRT(40, "01", "55"));
    ASSERT_TRUE(fTef->CRT(60, "01", "55"));
    fDono.Estado = "L";
    fTef->ImprimirTransacoesPendentes();
    const auto abre = fDono.EventosCom("AbreVinculado:");
    // Both cards were paid with form "01" for the same document, so one coupon of 40 + 60 = 100 is
    // opened for the two. It holds two copies of each card, and the four copies need three
    // separators, with none after the last.
    ASSERT_EQ(abre.size(), 1u);
    EXPECT_EQ(abre[0], "AbreVinculado:55:01:" + std::to_string(100.0));
    EXPECT_EQ(fDono.EventosCom("ImprimeVia:trVinculado").size(), 4u);
    EXPECT_EQ(fDono.EventosCom("Msg:opmDestaqueVia").size(), 3u);
    EXPECT_EQ(Recebidos("CNF").size(), 2u) << "the first at the second card, the second now";
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(ImpressaoTEF, CardsOfTwoPaymentFormsNotYetRegisteredArePrintedOnceEach) {
    fTef->SetMultiplosCartoes(true);
    fTef->Inicializar(gpTefDial);
    ASSERT_TRUE(fTef->CRT(40, "03", "55"));
    ASSERT_TRUE(fTef->CRT(60, "04", "55"));
    fDono.Estado = "L"; // the coupon was closed by the owner: no order was given
    fTef->ImprimirTransacoesPendentes();
    // Different payment forms cannot share a coupon, so each gets its own with its own amount.
    // Both responses still have the same order, and the test makes sure that this neither merges
    // them nor prints one twice.
    EXPECT_EQ(fDono.EventosCom("AbreVinculado:"),
              (std::vector<std::string>{"AbreVinculado:55:03:" + std::to_string(40.0),
                                        "AbreVinculado:55:04:" + std::to_string(60.0)}));
    EXPECT_EQ(fDono.EventosCom("ImprimeVia:").size(), 4u) << "two copies of each card";
    EXPECT_EQ(fDono.EventosCom("ECF:opeFechaVinculado").size(), 2u);
    EXPECT_EQ(Recebidos("CNF").size(), 2u);
}

TEST_F(ImpressaoTEF, AChequeInManagementReportModeIsPrintedAfterTheLinkedCoupons) {
    fTef->SetMultiplosCartoes(true);
    fTef->SetAutoEfetuarPagamento(true);
    fTef->CHQEmGerencial = true;
    fTef->Inicializar(gpTefDial);
    // The cheque is paid first on purpose, to show that printing follows the order number and not
    // the order of payment.
    ASSERT_TRUE(fTef->CHQ(30, "02", "9", "<cmc7>", 'F', "12345678909"));
    ASSERT_TRUE(fTef->CRT(70, "01", "9"));
    ASSERT_EQ(fTef->RespostasPendentes().Count(), 2);
    // The 999 puts the cheque behind the card, whose order is 3, although it stands first in the
    // list.
    EXPECT_EQ(fTef->RespostasPendentes()[0].OrdemPagamento(), 999);
    EXPECT_EQ(fTef->RespostasPendentes()[1].OrdemPagamento(), 3);
    EXPECT_EQ(fDono.EventosCom("Pagamento:").size(), 2u);
    fDono.Estado = "L";
    // Events from the payments are dropped, because Posicao returns the first match and could
    // otherwise find one from before printing.
    fDono.Eventos.clear();
    fTef->ImprimirTransacoesPendentes();
    const auto& e = fDono.Eventos;
    const int vinculado = Posicao(e, "AbreVinculado:9:01:70");
    const int fechaVinculado = Posicao(e, "ECF:opeFechaVinculado");
    const int gerencial = Posicao(e, "ECF:opeAbreGerencial");
    const int viaGerencial = Posicao(e, "ImprimeVia:trGerencial:1");
    const int fechaGerencial = Posicao(e, "ECF:opeFechaGerencial");
    // The linked coupon has to be closed before the report is opened, as the ECF handles one
    // document at a time.
    EXPECT_TRUE(vinculado >= 0 && vinculado < fechaVinculado && fechaVinculado < gerencial &&
                gerencial < viaGerencial && viaGerencial < fechaGerencial)
        << testing::PrintToString(e);
    const auto chq = Recebidos("CHQ");
    ASSERT_EQ(chq.size(), 1u);
    EXPECT_NE(chq[0].find(";006-000 = F;"), std::string::npos);
    EXPECT_NE(chq[0].find(";004-000 = 0;"), std::string::npos);
}

} // namespace

namespace {

class PagamentoAutomaticoTEF : public TefTeste {};

TEST_F(PagamentoAutomaticoTEF, GivingUpTheCouponFinishUndoesThePaymentAndFreesTheInput) {
    fTef->SetAutoFinalizarCupom(true);
    fTef->Inicializar(gpTefDial);
    // The owner reports failure each time it is asked to register the payment. As no Yes is
    // queued, the operator's answer to the retry question counts as No.
    fTef->OnComandaECFPagamento = [](const std::string&, double, int& Retorno) { Retorno = 0; };
    // The card was approved, yet the result is false because the payment has been undone. The
    // caller must not count it as paid.
    EXPECT_FALSE(fTef->CRT(100, "01", "1"));
    EXPECT_TRUE(fDono.MensagemContem("Erro na impressão.\r\nDeseja tentar novamente ?"));
    EXPECT_GE(Posicao(fDono.Eventos, "ECF:opeCancelaCupom"), 0);
    EXPECT_EQ(Recebidos("NCN").size(), 1u);
    EXPECT_TRUE(Recebidos("CNF").empty());
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(ArquivosBackup().empty());
    EXPECT_FALSE(fTef->TecladoBloqueado());
    ASSERT_FALSE(fDono.BloqueiosTeclado.empty());
    EXPECT_FALSE(fDono.BloqueiosTeclado.back());
}

TEST_F(PagamentoAutomaticoTEF, GivingUpTheRegistrationUndoesThePaymentAndReportsItNotDone) {
    // Here just the registration is automatic, without asking for the coupon to be finished. The
    // same failure must take the same way back: coupon cancelled, one NCN sent, nothing pending
    // and the keyboard free.
    fTef->SetAutoEfetuarPagamento(true);
    fTef->Inicializar(gpTefDial);
    fTef->OnComandaECFPagamento = [](const std::string&, double, int& Retorno) { Retorno = 0; };
    EXPECT_FALSE(fTef->CRT(100, "01", "1"));
    EXPECT_TRUE(fDono.MensagemContem("Erro na impressão.\r\nDeseja tentar novamente ?"));
    EXPECT_GE(Posicao(fDono.Eventos, "ECF:opeCancelaCupom"), 0);
    EXPECT_EQ(Recebidos("NCN").size(), 1u);
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(ArquivosBackup().empty());
    EXPECT_FALSE(fTef->TecladoBloqueado());
}

} // namespace
