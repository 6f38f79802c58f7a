// Responses, waits and ECF answers from outside that are wrong, late, huge or missing: each
// ends in a clear error or a bounded retry, and no approved transaction is lost with them.
#include "TefTestSupport.h"

#include "IpeTEFDInterno.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"

#include <algorithm>
#include <fstream>
#include <random>

namespace {

bool Contem(const std::string& Texto, const std::string& Trecho) {
    return Texto.find(Trecho) != std::string::npos;
}

// Returns an empty string both for a missing key and for an empty value. The leading semicolon in
// the search keeps a key from matching inside a value, and the 4 skips that semicolon and " = ".
std::string Campo(const std::string& Registro, const std::string& Chave) {
    const auto p = Registro.find(";" + Chave + " = ");
    if (p == std::string::npos) {
        return "";
    }
    const auto inicio = p + Chave.size() + 4;
    return Registro.substr(inicio, Registro.find(';', inicio) - inicio);
}

// Lets a test play the client program by hand: it writes the response and status files itself and
// then looks at what the component kept in the backup folder.
class RespostasRuins : public TefTeste {
protected:
    fs::path ArqResp() const { return Nativo(R"(C:\TEF_DIAL\resp\intpos.001)"); }
    fs::path ArqSTS() const { return Nativo(R"(C:\TEF_DIAL\resp\intpos.sts)"); }

    // Builds a complete approval: status 0, one receipt line matching the count in 028-000, and
    // the closing 999-999. The amount is fixed at 1000, that is 10,00, so it fits the CRT(10, ...)
    // calls of these tests; another amount would be undone as a mismatch.
    static std::string Aprovada(const std::string& Header, const std::string& Id,
                                const std::string& NSU) {
        return "000-000 = " + Header + "\r\n001-000 = " + Id +
               "\r\n003-000 = 1000\r\n009-000 = 0\r\n010-000 = REDEX\r\n012-000 = " + NSU +
               "\r\n027-000 = FIN\r\n028-000 = 1\r\n029-001 = \"LINHA\"\r\n999-999 = 0\r\n";
    }

    void Escrever(const fs::path& Arquivo, const std::string& Texto) {
        // Binary mode keeps each \r\n as written, and the stream is closed at the end of the
        // statement, so the component finds the whole text.
        std::ofstream(Arquivo, std::ios::binary | std::ios::trunc) << Texto;
    }

    // Selects by ending, since the kind of file tells what happened: .tef files are transactions
    // still to settle, .txt files are responses put aside unused.
    std::vector<std::string> Com(const std::string& Extensao) const {
        std::vector<std::string> achados;
        for (const auto& nome : ArquivosBackup()) {
            if (EndsText(Extensao, nome)) {
                achados.push_back(nome);
            }
        }
        return achados;
    }
};

// A response found in the way of a new request may be an approved payment, so it is settled first.
// An approval costs an NCN, a refusal is just removed, and text that cannot be relied on is kept
// and shown.
TEST_F(RespostasRuins, AResponseLeftBeforeARequestIsSettledNotDeleted) {
    struct Caso {
        const char* Nome;
        std::string Texto;
        size_t Desfeitas;   // NCN sent for it
        size_t PostoDeLado; // files kept aside and shown
    };
    const Caso casos[] = {
        {"approved payment", Aprovada("CRT", "77", "4321"), 1, 0},
        {"refused payment", "000-000 = CRT\r\n001-000 = 77\r\n009-000 = 5\r\n999-999 = 0\r\n", 0,
         0},
        {"unreadable", "lixo\r\n999-999 = 0\r\n", 0, 1},
        {"half written", "000-000 = CRT\r\n001-000 = 77\r\n009-000 = 0\r\n", 0, 1},
    };
    // Inicializar runs once, before the files are written, so that ATV meets the leftovers and not
    // the settlement at start.
    fTef->Inicializar(gpTefDial);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        const size_t ncn = Recebidos("NCN").size();
        fDono.Mensagens.clear();
        Escrever(ArqResp(), caso.Texto);
        // An old status file lies there too; it must not be taken for the answer to the ATV about
        // to be sent.
        Escrever(ArqSTS(), "000-000 = ATV\r\n001-000 = 1\r\n999-999 = 0\r\n");
        fTef->ATV();
        EXPECT_EQ(Recebidos("NCN").size() - ncn, caso.Desfeitas);
        if (caso.Desfeitas > 0) {
            EXPECT_EQ(Campo(Recebidos("NCN").back(), "012-000"), "4321");
            EXPECT_TRUE(fDono.MensagemContem("Última Transação TEF foi cancelada"));
        }
        EXPECT_EQ(Com(".txt").size(), caso.PostoDeLado);
        EXPECT_EQ(fDono.MensagemContem("Arquivo guardado em:"), caso.PostoDeLado > 0);
        EXPECT_FALSE(fs::exists(ArqResp()));
        EXPECT_TRUE(Com(".tef").empty());
        // Each case expects its own number of .txt files, so those of this case are cleared away
        // before the next.
        for (const auto& nome : Com(".txt")) {
            fs::remove(fPasta->Raiz() / "host" / "TEF" / nome);
        }
    }
}

// A wrong answer must not end the wait: it is kept and reported, and the right approval that
// follows still completes the payment. An approval that belongs to another request is kept as
// .tef, since it may have to be settled later.
TEST_F(RespostasRuins, AResponseThatCannotBeReadIsKeptAsideAndReported) {
    struct Caso {
        const char* Nome;
        std::string Texto; // "<ID>" stands for the request's identifier
        const char* Extensao;
    };
    const Caso casos[] = {
        {"no trouble: blank lines and an empty value without its blank",
         "\r\n000-000 = CRT\r\n001-000 = <ID>\r\n003-000 = 1000\r\n009-000 = 0\r\n"
         "010-000 =\r\n012-000 = 77\r\n999-999 = 0\r\n",
         ""},
        {"junk lines", "lixo sem chave\r\n999-999 = 0\r\n", ".txt"},
        {"a line without the separator",
         "000-000 = CRT\r\n001-000 = <ID>\r\n009-000=0\r\n999-999 = 0\r\n", ".txt"},
        {"header of another request", "000-000 = ADM\r\n001-000 = <ID>\r\n999-999 = 0\r\n", ".txt"},
        {"identifier of another request",
         "000-000 = CRT\r\n001-000 = 1\r\n009-000 = 5\r\n999-999 = 0\r\n", ".txt"},
        {"approval of another request", Aprovada("CRT", "1", "8888"), ".tef"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        CriarComponente();
        fTef->Inicializar(gpTefDial);
        fDono.Estado = "P";
        fDono.Mensagens.clear();
        Roteiro("CRT ok delay=3600000\n"); // status now, the response is ours to write
        // Selects what is written: 0 the text of the case, 1 the right approval with NSU 99, and
        // from 2 on nothing.
        int passo = 0;
        // Each sleep of the component gives the client a turn through Poll, then the test writes
        // its own response if the moment has come.
        fAmbiente->AoDormir = [&] {
            fCliente->Poll();
            const auto crt = Recebidos("CRT");
            // Nothing is written until the CRT has arrived and the component has taken both the
            // status and the previous response. An earlier write could replace a file that was not
            // read yet.
            if (crt.empty() || fs::exists(ArqSTS()) || fs::exists(ArqResp())) {
                return;
            }
            std::string texto =
                passo == 0 ? caso.Texto : Aprovada("CRT", Campo(crt[0], "001-000"), "99");
            const auto p = texto.find("<ID>");
            if (p != std::string::npos) {
                texto.replace(p, 4, Campo(crt[0], "001-000"));
            }
            if (passo++ < 2) {
                Escrever(ArqResp(), texto);
            }
        };
        EXPECT_TRUE(fTef->CRT(10, "01", "1")) << "the right response still comes and counts";
        passo = 2; // nothing more to write
        Roteiro("");
        // The harmless first case takes its own path: its text is accepted at once, so the NSU is
        // 77 and not the 99 of the second response.
        if (*caso.Extensao == '\0') {
            EXPECT_FALSE(fDono.MensagemContem("Arquivo guardado em:"));
            EXPECT_EQ(ArquivosBackup().size(), 1u) << "the payment's own backup";
            EXPECT_EQ(fTef->RespostasPendentes()[0].NSU(), "77");
            fTef->ConfirmarTransacoesPendentes(true);
            fTef->DesInicializar(gpTefDial);
            continue;
        }
        EXPECT_TRUE(fDono.MensagemContem("Arquivo guardado em:"));
        const auto guardados = Com(caso.Extensao);
        // With .tef the payment's own backup counts as well, which makes two; with .txt there is
        // just the file put aside.
        EXPECT_EQ(guardados.size(), std::string(caso.Extensao) == ".tef" ? 2u : 1u);
        fTef->ConfirmarTransacoesPendentes(true);
        // The foreign approval would otherwise be settled as a leftover by the Inicializar of a
        // later case.
        for (const auto& nome : ArquivosBackup()) {
            fs::remove(fPasta->Raiz() / "host" / "TEF" / nome);
        }
        fTef->DesInicializar(gpTefDial);
    }
}

// The status carries a wrong identifier, so it proves nothing about this ATV: the call fails with
// its own exception type, and the file is kept for inspection.
TEST_F(RespostasRuins, AStatusOfAnotherRequestIsKeptAside) {
    fTef->Inicializar(gpTefDial);
    Roteiro("ATV wrongid\n");
    EXPECT_THROW(fTef->ATV(), EIpeTEFDSTSInvalido);
    EXPECT_EQ(Com(".txt").size(), 1u);
    EXPECT_TRUE(fDono.MensagemContem("Status de outra requisição"));
}

TEST_F(RespostasRuins, TheResponseWaitEndsWhenTheOperatorGivesUp) {
    fTef->Inicializar(gpTefDial);
    fDono.Estado = "P";
    fTef->EsperaResposta = 30;
    Roteiro("CRT ok delay=3600000\n");
    // The operator goes on waiting at the first deadline and gives up at the second, so the wait
    // lasts two periods of 30.
    fDono.Respostas = {mrYes, mrNo};
    const TDateTime inicio = Now();
    try {
        fTef->CRT(10, "01", "1");
        FAIL() << "no error";

    } catch (const EIpeTEFDGPNaoResponde& e) {
        EXPECT_STREQ(e.what(), "Resposta do Gerenciador Padrão TEF_DIAL não recebida");
    }
    int perguntas = 0;
    for (const auto& m : fDono.Mensagens) {
        perguntas += Contem(m.second, "Deseja continuar aguardando ?") ? 1 : 0;
    }
    EXPECT_EQ(perguntas, 2) << "asked at each deadline";
    // TDateTime counts days, so the factor 86400 turns the difference into seconds; two periods of
    // 30 make the 60 expected.
    EXPECT_GE((Now() - inicio) * 86400.0, 60.0);
    EXPECT_FALSE(fTef->AguardandoResposta());

    // The approval that comes after the operator gave up is undone at the next start.
    const auto crt = Recebidos("CRT");
    ASSERT_EQ(crt.size(), 1u);
    Roteiro(""); // the client is done at last
    // The late approval carries the identifier of the abandoned CRT. Nobody is waiting for it any
    // more, so it must be found in the response folder at the next start.
    Escrever(ArqResp(), Aprovada("CRT", Campo(crt[0], "001-000"), "5555"));
    CriarComponente();
    fTef->Inicializar(gpTefDial);
    ASSERT_EQ(Recebidos("NCN").size(), 1u);
    EXPECT_EQ(Campo(Recebidos("NCN")[0], "012-000"), "5555");
}

// The client approves 5000 (50,00) where 10,00 was asked. CRT reports this by returning false, not
// by an exception, and by then the approval is undone and leaves neither a pending response nor a
// backup.
TEST_F(RespostasRuins, AnApprovalOfAnotherAmountIsUndone) {
    Roteiro("CRT ok valor=5000\n");
    fTef->Inicializar(gpTefDial);
    fDono.Estado = "P";
    EXPECT_FALSE(fTef->CRT(10, "01", "1"));
    EXPECT_TRUE(fDono.MensagemContem("Valor aprovado pelo TEF (R$ 50,00) diferente do valor "
                                     "solicitado (R$ 10,00)."));
    EXPECT_EQ(Recebidos("NCN").size(), 1u);
    EXPECT_TRUE(Recebidos("CNF").empty());
    EXPECT_TRUE(fTef->RespostasPendentes().Vazia());
    EXPECT_TRUE(ArquivosBackup().empty());
}

TEST_F(RespostasRuins, ACnfTheClientDoesNotAnswerIsShownAndFinishedAtTheNextStart) {
    struct Caso {
        const char* Nome;
        bool ClienteTomaOPedido; // "silent": takes the request, never answers
    };
    for (const Caso caso : {Caso{"client took it", true}, Caso{"client never took it", false}}) {
        SCOPED_TRACE(caso.Nome);
        CriarComponente();
        Roteiro(caso.ClienteTomaOPedido ? "CNF silent\n" : "");
        fTef->Inicializar(gpTefDial);
        fDono.Estado = "P";
        fDono.Mensagens.clear();
        ASSERT_TRUE(fTef->CRT(10, "01", "1"));
        const std::string nsu = fTef->RespostasPendentes()[0].NSU();
        // Counted before the confirmation, so the later difference spans both the first attempt
        // and the next start.
        const size_t cnf = Recebidos("CNF").size();
        fClienteAtivo = caso.ClienteTomaOPedido;
        fTef->TEFDial()->AutoAtivarGP = false;
        fTef->ConfirmarTransacoesPendentes(true);
        // Switched back on before the restart, because the new component needs a client that
        // answers when it finishes the open confirmation.
        fClienteAtivo = true;
        EXPECT_TRUE(fDono.MensagemContem("Transação TEF não confirmada pelo Gerenciador Padrão."
                                         "\r\nNSU: " +
                                         nsu));
        ASSERT_EQ(ArquivosBackup().size(), 1u) << "kept for the next start";

        CriarComponente();
        fTef->Inicializar(gpTefDial);
        EXPECT_EQ(Recebidos("CNF").size() - cnf, 1u) << "sent once in all";
        EXPECT_TRUE(Recebidos("NCN").empty());
        EXPECT_TRUE(ArquivosBackup().empty());
    }
}

TEST_F(RespostasRuins, AnUnansweredCnfOfAnAdministrativeReceiptIsShown) {
    Roteiro("CNF silent\n");
    fTef->Inicializar(gpTefDial);
    fTef->TEFDial()->AutoAtivarGP = false;
    // True here means that the operation was approved and printed. The unanswered CNF shows up in
    // the message and in the backup that stays, not in the return value.
    EXPECT_TRUE(fTef->ADM(gpTefDial)) << "approved and printed; only its confirmation is open";
    EXPECT_TRUE(fDono.MensagemContem("Transação TEF não confirmada pelo Gerenciador Padrão."));
    ASSERT_EQ(ArquivosBackup().size(), 1u) << "kept for the next start";

    Roteiro("");
    CriarComponente();
    fTef->Inicializar(gpTefDial);
    EXPECT_EQ(Recebidos("CNF").size(), 0u) << "the client took it: not sent again";
    EXPECT_TRUE(Recebidos("NCN").empty());
    EXPECT_TRUE(ArquivosBackup().empty());
}

// If the program dies while a CNF is out, the next start has nothing but the backup to go by. The
// test therefore reads the backup at the moment the request file appears and expects the CNF to be
// noted there already, with 899-001 = S not yet written.
TEST_F(RespostasRuins, TheBackupSaysTheCnfIsUnderWayBeforeTheClientSeesIt) {
    fTef->Inicializar(gpTefDial);
    fDono.Estado = "P";
    ASSERT_TRUE(fTef->CRT(10, "01", "1"));
    const fs::path backup = fTef->RespostasPendentes()[0].ArqBackup();
    std::string quandoOClienteViu;
    fAmbiente->AoDormir = [&] {
        const fs::path req = Nativo(R"(C:\TEF_DIAL\req\intpos.001)");
        // The copy is taken once and ahead of Poll. After Poll the client may have taken the
        // request, and the state of the backup could already be a later one.
        if (quandoOClienteViu.empty() && fs::exists(req) &&
            Contem(LerArquivo(req), "000-000 = CNF")) {
            quandoOClienteViu = LerArquivo(backup);
        }
        fCliente->Poll();
    };
    fTef->ConfirmarTransacoesPendentes(true);
    EXPECT_TRUE(Contem(quandoOClienteViu, "899-004 = CNF\r\n899-005 = E\r\n899-006 = S\r\n"))
        << quandoOClienteViu;
    EXPECT_FALSE(Contem(quandoOClienteViu, "899-001 = S"));
    EXPECT_EQ(Recebidos("CNF").size(), 1u);
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(RespostasRuins, BackupNamesGoOnPastAThousand) {
    fTef->Inicializar(gpTefDial);
    const fs::path pasta = fPasta->Raiz() / "host" / "TEF";
    // The files are empty and are created after Inicializar, so they only occupy the names 001 to
    // 999 and are not settled as leftovers.
    for (int i = 1; i <= 999; ++i) {
        std::ofstream(pasta / ("Ipe_TEF_DIAL_" + PadLeft(IntToStr(i), 3, '0') + ".tef"));
    }
    std::string nome;
    fTef->TEFDial()->CopiarResposta(nome);
    // Three digits are a minimum width, not a limit: the number after 999 is written with four.
    EXPECT_EQ(fs::path(nome).filename(), "Ipe_TEF_DIAL_1000.tef");
}

// The count is kept as received, but a sequence in a key has three digits, so the list ends at 999
// entries instead of growing to two thousand million. The amount 1000 of the first instalment is
// read as 10.0.
TEST_F(RespostasRuins, AHugeInstalmentCountStopsAtTheLastSequence) {
    TIpeTEFDRespTXT resp;
    resp.Conteudo().AdicionarLinha("018-000 = 2000000000");
    resp.Conteudo().AdicionarLinha("019-001 = 01012027");
    resp.Conteudo().AdicionarLinha("020-001 = 1000");
    resp.ConteudoToProperty();
    EXPECT_EQ(resp.QtdParcelas(), 2000000000);
    EXPECT_EQ(resp.Parcelas().Count(), 999) << "the last three-digit sequence";
    EXPECT_DOUBLE_EQ(resp.Parcelas()[0].Valor, 10.0);
}

// Fields 100 to 159 with 1000 sequences each make 60000 lines; 028-000 and 999 receipt lines bring
// the total to 61000. At 13 bytes for a filler line the file is about 0.8 MB, under the 1 MB
// limit, so adding many more fields would turn this into a different test.
TEST_F(RespostasRuins, A60000LineResponseIsReadWhole) {
    std::vector<std::string> linhas;
    for (int campo = 100; campo < 160; ++campo) {
        for (int seq = 0; seq < 1000; ++seq) {
            linhas.push_back(
                ChaveTEF(static_cast<std::int16_t>(campo), static_cast<std::int16_t>(seq)) +
                " = X");
        }
    }
    linhas.push_back("028-000 = 999");
    for (int seq = 1; seq <= 999; ++seq) {
        linhas.push_back(ChaveTEF(29, static_cast<std::int16_t>(seq)) + " = \"L" +
                         std::to_string(seq) + "\"");
    }
    // The fixed seed makes the order repeatable. Shuffled lines prove that the receipt is put
    // together by sequence number and not by position in the file: index 998 must hold sequence
    // 999, without its quotes.
    std::shuffle(linhas.begin(), linhas.end(), std::mt19937(7));
    std::string texto;
    for (const auto& l : linhas) {
        texto += l + "\r\n";
    }
    Escrever(ArqResp(), texto);
    TIpeTEFDRespTXT resp;
    resp.LeArquivo(ArqResp().string());
    EXPECT_EQ(resp.Conteudo().Count(), static_cast<int>(linhas.size()));
    ASSERT_EQ(resp.ImagemComprovante1aVia().size(), 999u);
    EXPECT_EQ(resp.ImagemComprovante1aVia()[998], "L999");
    EXPECT_EQ(resp.Conteudo().ValorCampo(159, 999), "X");
}

TEST_F(RespostasRuins, AnEcfThatAnswersNothingIsAnErrorAfterAskingTheOperator) {
    fTef->Inicializar(gpTefDial);
    int perguntas = 0;
    // An empty answer stands for a printer that is silent. The operator is asked once, and then
    // the call ends with an error instead of asking without end.
    fTef->OnInfoECF = [](TIpeTEFDInfoECF, std::string& r) { r.clear(); };
    try {
        fTef->EstadoECF();
        FAIL() << "no error";
    } catch (const EIpeTEFDECF& e) {
        EXPECT_STREQ(e.what(), "Retorno vazio de \"OnInfoECF( ineEstadoECF )\"");
    }
    for (const auto& m : fDono.Mensagens) {
        perguntas += Contem(m.second, "Impressora não responde.") ? 1 : 0;
    }
    EXPECT_EQ(perguntas, 1);
}

TEST_F(RespostasRuins, AnEcfStuckInOtherAfterANonFiscalReceiptEndsTheClosing) {
    fTef->Inicializar(gpTefDial);
    int consultas = 0;
    fTef->OnInfoECF = [&](TIpeTEFDInfoECF Op, std::string& r) {
        if (Op == ineEstadoECF) {
            // The first query answers "N" and each later one "O", so the expected end state never
            // arrives. The bound of 100 queries below shows that the closing gives up and turns to
            // the operator.
            r = consultas++ == 0 ? "N" : "O";
        } else {
            r = "10,00";
        }
    };
    fTef->FinalizarCupom(false);
    EXPECT_LT(consultas, 100);
    EXPECT_TRUE(fDono.MensagemContem("Erro na impressão.\r\nDeseja tentar novamente ?"));
}

TEST_F(RespostasRuins, ADiscardedResponseIsLoggedWholeOnlyWithDebugLogging) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        CriarComponente();
        Roteiro("CRT badresp\n");
        // Each round logs to its own file, otherwise text from one round could satisfy or spoil
        // the check of the other.
        const fs::path log = fPasta->Raiz() / (debug ? "debug.log" : "normal.log");
        fTef->SetArqLOG(log.string());
        fTef->TEFDial()->LogDebug = debug;
        fTef->Inicializar(gpTefDial);
        fDono.Estado = "P";
        ASSERT_TRUE(fTef->CRT(10, "01", "1"));
        // The log holds single-byte text: \xE1 is the accented a and \xC3 the capital A with
        // tilde. A hex escape takes in as many hex digits as follow it, which works here because
        // the next letters, l and O, are none.
        EXPECT_TRUE(Contem(LerArquivo(log), "Arquivo inv\xE1lido desprezado"));
        // The notice about the discarded file appears in both rounds; its content, which may hold
        // card receipt text, must appear with LogDebug alone.
        EXPECT_EQ(Contem(LerArquivo(log), "CART\xC3O LINHA"), debug);
        fTef->ConfirmarTransacoesPendentes(true);
        for (const auto& nome : ArquivosBackup()) {
            fs::remove(fPasta->Raiz() / "host" / "TEF" / nome);
        }
    }
}

} // namespace

namespace {

class ArquivosRuins : public RespostasRuins {
protected:
    fs::path PastaBackup() const { return fPasta->Raiz() / "host" / "TEF"; }
    std::vector<std::string> fLog;
    void GuardarLog() {
        // The hook is set on the component that fTef points to at this moment, so a component
        // created later would need it again.
        fTef->OnGravarLog = [this](TIpeTEFDTipo, const std::string& Linha, bool&) {
            fLog.push_back(Linha);
        };
    }
    size_t LogCom(const std::string& Trecho) const {
        // count_if returns a signed number; the cast lets it be compared with the unsigned counts
        // in the tests.
        return static_cast<size_t>(std::count_if(fLog.begin(), fLog.end(),
                                                 [&](const auto& l) { return Contem(l, Trecho); }));
    }
};

TEST_F(ArquivosRuins, EntriesOfTheBackupFolderThatAreNotFilesAreSkippedWithALogLine) {
    fs::create_directories(PastaBackup());
    // The target is relative to the link's own folder, so this link points to itself and can never
    // be resolved. The next two entries are a directory with a backup name and a link to a file
    // outside the folder.
    fs::create_symlink("Ipe_TEF_DIAL_001.tef", PastaBackup() / "Ipe_TEF_DIAL_001.tef");
    fs::create_directories(PastaBackup() / "Ipe_TEF_DIAL_002.tef");
    fs::create_symlink("/etc/hostname", PastaBackup() / "Ipe_TEF_DIAL_003.tef");
    GuardarLog();
    // The log hook has to be in place by now, because the folder is searched during Inicializar
    // and the skipped entries are reported there.
    EXPECT_NO_THROW(fTef->Inicializar(gpTefDial));
    for (const char* nome : {"_001.tef", "_002.tef", "_003.tef"}) {
        EXPECT_GE(LogCom(std::string("não é um arquivo desprezada: ") +
                         (PastaBackup() / ("Ipe_TEF_DIAL" + std::string(nome))).string()),
                  1u)
            << nome;
    }
    EXPECT_TRUE(Recebidos("NCN").empty());
    EXPECT_TRUE(Recebidos("CNC").empty());
    // Skipping must not mean deleting: the link is still there after the start.
    EXPECT_TRUE(fs::is_symlink(PastaBackup() / "Ipe_TEF_DIAL_003.tef")) << "left alone";
}

TEST_F(ArquivosRuins, AResponseBeyondOneMegabyteIsKeptAsideUnreadAndReportedOnce) {
    fTef->Inicializar(gpTefDial);
    fDono.Estado = "P";
    Roteiro("CRT ok delay=3600000\n");
    std::string enchimento;
    // Stops with the first line that passes the limit, so the file is too large by the filler
    // alone, before the approval is added to it.
    while (enchimento.size() <= TamanhoMaximoArquivoTEF) {
        enchimento += "500-000 = XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\r\n";
    }
    int passo = 0;
    fAmbiente->AoDormir = [&] {
        fCliente->Poll();
        const auto crt = Recebidos("CRT");
        // Once both responses are written, passo is 2 and the hook only polls the client. Until
        // then it waits for the status and the previous response to be taken, as an early write
        // would replace an unread file.
        if (crt.empty() || fs::exists(ArqSTS()) || fs::exists(ArqResp()) || passo >= 2) {
            return;
        }
        const std::string resposta = Aprovada("CRT", Campo(crt[0], "001-000"), "99");
        // The oversized file ends with a valid approval for this very request, so it is the size
        // and not the content that rules it out. The second write has the same approval without
        // the filler.
        Escrever(ArqResp(), passo++ == 0 ? enchimento + resposta : resposta);
    };
    EXPECT_TRUE(fTef->CRT(10, "01", "1")) << "the response written after it still counts";
    EXPECT_EQ(fTef->RespostasPendentes()[0].NSU(), "99");
    int avisos = 0;
    for (const auto& [operacao, texto] : fDono.Mensagens) {
        avisos += Contem(texto, "maior que 1 MB") ? 1 : 0;
    }
    EXPECT_EQ(avisos, 1);
    const auto guardados = Com(".txt");
    ASSERT_EQ(guardados.size(), 1u);
    // The copy is larger than the limit too, which shows that it was not cut off when put aside.
    EXPECT_GT(fs::file_size(PastaBackup() / guardados[0]), TamanhoMaximoArquivoTEF)
        << "kept whole, as it came";
    fTef->ConfirmarTransacoesPendentes(true);
}

// ObservarGravacao gets nothing but the temporary file's name, so the path to look at and what it
// saw pass through these variables.
fs::path ArquivoEmGravacao;
std::string ConteudoDuranteAGravacao;
bool TemporarioExistia = false;

// Records the state in the middle of a write: the temporary file must already exist while the real
// file still holds its old content.
void ObservarGravacao(const std::string& Temporario) {
    TemporarioExistia = fs::exists(Temporario);
    ConteudoDuranteAGravacao = LerArquivo(ArquivoEmGravacao);
}

TEST_F(ArquivosRuins, ABackupFileIsReplacedWholeOrNotAtAll) {
    fs::create_directories(PastaBackup());
    ArquivoEmGravacao = PastaBackup() / "Ipe_TEF_DIAL_001.tef";
    Escrever(ArquivoEmGravacao, "antigo\r\n");
    IpeTEFDInterno::DefinirGanchoGravacaoInteira(ObservarGravacao);
    IpeTEFDInterno::GravarBytesInteiro(ArquivoEmGravacao.string(), "novo conteudo\r\n");
    // The hook is taken out again at once, so that later writes in the same process do not call
    // it.
    IpeTEFDInterno::DefinirGanchoGravacaoInteira(nullptr);
    EXPECT_TRUE(TemporarioExistia);
    EXPECT_EQ(ConteudoDuranteAGravacao, "antigo\r\n") << "the old content stays until the rename";
    EXPECT_EQ(LerArquivo(ArquivoEmGravacao), "novo conteudo\r\n");
    // The mask leaves the permission bits, and read and write for the owner alone must remain: the
    // replaced file may not be open to other users.
    EXPECT_EQ(fs::status(ArquivoEmGravacao).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(PastaBackup())) {
        nomes.push_back(e.path().filename().string());
    }
    EXPECT_EQ(nomes, std::vector<std::string>{"Ipe_TEF_DIAL_001.tef"}) << "no temporary file left";
}

} // namespace
