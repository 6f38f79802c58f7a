/*
 * Checks that a card payment cut off by a crash is settled at the next start. RecuperacaoTEF works
 * with real processes: a child pays through the fake client program and is killed, then a new
 * component gets the same backup folder and its Inicializar must undo, cancel or keep what was
 * left. The client's log shows which requests went out. The fixtures built on TefTeste stay in one
 * process and write the leftover files by hand or replace the component to imitate the crash.
 * Settlement happens inside Inicializar, so leftovers, owner state and settings must be in place
 * before that call.
 */
#include "TefTestSupport.h"

#include "platform/Paths.h"
#include "platform/StrUtils.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

// A payment left behind by a real crash: a child process pays against the fake client
// program and is killed after the approval, before any confirmation.
class RecuperacaoTEF : public ::testing::Test {
protected:
    // The temporary folder comes first because the backup and log paths are built from its root.
    // The backup folder itself is not created here, and Backups() copes with its absence.
    void SetUp() override {
        fPasta = std::make_unique<PastaTemporaria>();
        fs::create_directories(NativePath(R"(C:\TEF_DIAL\req)"));
        fs::create_directories(NativePath(R"(C:\TEF_DIAL\resp)"));
        fBackup = fPasta->Raiz() / "backup";
        fLog = fPasta->Raiz() / "cliente.log";
    }

    void TearDown() override {
        // The guard matters: kill with -1 would signal every process this user may signal. The
        // client is stopped and reaped before its folders are removed, so it no longer works in
        // them.
        if (fCliente > 0) {
            kill(fCliente, SIGTERM);
            waitpid(fCliente, nullptr, 0);
        }
        fPasta.reset();
    }

    void IniciarCliente(const std::string& Roteiro) {
        const fs::path roteiro = fPasta->Raiz() / "roteiro.txt";
        // The unnamed stream is closed at the end of this statement, so the whole script is on
        // disk before the client is started.
        std::ofstream(roteiro) << Roteiro;
        fCliente = IniciarProcesso(TEF_FAKE_CLIENT,
                                   {"--req", NativePath(R"(C:\TEF_DIAL\req\intpos.001)").string(),
                                    "--resp", NativePath(R"(C:\TEF_DIAL\resp\intpos.001)").string(),
                                    "--sts", NativePath(R"(C:\TEF_DIAL\resp\intpos.sts)").string(),
                                    "--script", roteiro.string(), "--log", fLog.string()});
        ASSERT_GT(fCliente, 0);
    }

    // Leaves a payment without an orderly end: the child shares the drive and the backup folder
    // with the test, and Modo selects the sale it makes. The ASSERT lines in this helper return
    // from the helper alone, so the calling test goes on after a failure here.
    void PagarEMorrer(const std::string& Modo) {
        const fs::path pastaEstado = fPasta->Raiz() / "estado";
        fs::create_directories(pastaEstado);
        const int filho = IniciarProcesso(TEF_CRASH_CHILD,
                                          {"--drive", fPasta->DriveC().string(), "--backup",
                                           fBackup.string(), "--state", pastaEstado.string(),
                                           "--sale", Modo, "--auto-finish", "0", "--kill", "fim"});
        ASSERT_GT(filho, 0);
        const int estado = EsperarFilho(filho, std::chrono::seconds(30));
        // A child that ended by itself did not crash, and its exit code is then the useful hint. A
        // SIGKILL cannot be caught, so no cleanup code of the child ran.
        ASSERT_TRUE(WIFSIGNALED(estado)) << "exit code " << WEXITSTATUS(estado);
        EXPECT_EQ(WTERMSIG(estado), SIGKILL);
    }

    // Gets the backup file names through the error_code form of the iterator, so a missing folder
    // gives an empty list instead of an exception. The order of a directory listing is
    // unspecified, hence the sort before names are compared.
    std::vector<std::string> Backups() const {
        std::vector<std::string> nomes;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fBackup, ec)) {
            // The last request identifier is kept there too; it is no transaction.
            if (e.path().extension() != ".seq") {
                nomes.push_back(e.path().filename().string());
            }
        }
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }

    std::vector<std::string> Pedidos(const std::string& Header) const {
        std::vector<std::string> achados;
        for (const auto& linha : FakeTefClient::LerLog(fLog)) {
            // rfind with position 0 can match at the start of the line alone, so a header that
            // appears later in a record does not count.
            if (linha.rfind(Header + ";", 0) == 0) {
                achados.push_back(linha);
            }
        }
        return achados;
    }

    // A fresh component in the same folders, as at the next start of the program.
    std::unique_ptr<TIpeTEFD> NovoComponente() {
        // The component is returned before Inicializar, which lets a test still set the owner's
        // state or the environment that the settlement will use.
        auto tef = std::make_unique<TIpeTEFD>();
        tef->SetEsperaSleep(10);
        tef->SetPathBackup(fBackup.string());
        fDono.Conectar(*tef);
        return tef;
    }

    // Cuts one value out of a logged request. In "CRT;001-000 = 5;" the key 001-000 is found at 3,
    // and 3 + 7 + 4 = 14 is where "5" begins; the 4 stands for the semicolon and " = ". A missing
    // key gives an empty string, and a last field without a semicolon runs to the end.
    static std::string Campo(const std::string& Registro, const std::string& Chave) {
        const auto p = Registro.find(";" + Chave + " = ");
        if (p == std::string::npos) {
            return "";
        }
        const auto inicio = p + Chave.size() + 4;
        return Registro.substr(inicio, Registro.find(';', inicio) - inicio);
    }

    std::unique_ptr<PastaTemporaria> fPasta;
    fs::path fBackup, fLog;
    // Stays -1 until a client runs; TearDown acts on positive values alone.
    int fCliente = -1;
    // As a fixture member it outlives the components, which are locals of the test bodies and are
    // connected to it.
    DonoFalso fDono;
};

TEST_F(RecuperacaoTEF, AnUnconfirmedPaymentIsUndoneAtTheNextStart) {
    IniciarCliente("");
    PagarEMorrer("single");
    ASSERT_EQ(Backups(), (std::vector<std::string>{"Ipe_TEF_DIAL_001.tef"}));
    // The flag 899-001 = S marks a confirmed payment, so its absence makes this backup one to undo
    // with NCN rather than to cancel with CNC.
    EXPECT_EQ(LerArquivo(fBackup / "Ipe_TEF_DIAL_001.tef").find("899-001 = S"), std::string::npos);
    const auto crt = Pedidos("CRT");
    ASSERT_EQ(crt.size(), 1u);
    EXPECT_TRUE(Pedidos("NCN").empty());

    auto tef = NovoComponente();
    tef->Inicializar(gpTefDial);
    const auto ncn = Pedidos("NCN");
    ASSERT_EQ(ncn.size(), 1u);
    // The fake client's NSU follows from the request identifier: identifier 7 would give 500007.
    // The NCN must therefore name the payment made by the killed child.
    EXPECT_EQ(Campo(ncn[0], "012-000"),
              std::to_string(500000 + std::stoi(Campo(crt[0], "001-000"))))
        << "the NSU of the approved payment";
    EXPECT_EQ(Campo(ncn[0], "002-000"), "123");
    EXPECT_TRUE(Pedidos("CNF").empty());
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(fDono.MensagemContem("Última Transação TEF foi cancelada"));
    EXPECT_TRUE(fDono.MensagemContem("Valor: 100,00"));
}

// Two cards leave two different leftovers. The first was confirmed when the second was paid, so it
// needs a cancellation (CNC); the second was not, so NCN is enough.
TEST_F(RecuperacaoTEF, AConfirmedLeftoverIsCancelledAndTheUnconfirmedUndone) {
    IniciarCliente("");
    PagarEMorrer("multi");
    ASSERT_EQ(Backups(),
              (std::vector<std::string>{"Ipe_TEF_DIAL_001.tef", "Ipe_TEF_DIAL_002.tef"}));
    EXPECT_NE(LerArquivo(fBackup / "Ipe_TEF_DIAL_001.tef").find("899-001 = S"), std::string::npos)
        << "the second card confirmed the first and saved it so";
    const auto crt = Pedidos("CRT");
    ASSERT_EQ(crt.size(), 2u);

    auto tef = NovoComponente();
    fDono.Estado = "L";
    tef->Inicializar(gpTefDial);
    const auto ncn = Pedidos("NCN");
    const auto cnc = Pedidos("CNC");
    ASSERT_EQ(ncn.size(), 1u);
    ASSERT_EQ(cnc.size(), 1u);
    // Same NSU rule as 500000 plus the identifier, written as text: identifier 12 becomes "5" +
    // "00012". The indexes cross over on purpose: the second CRT is undone and the first is
    // cancelled.
    EXPECT_EQ(Campo(ncn[0], "012-000"), "5" + PadLeft(Campo(crt[1], "001-000"), 5, '0'));
    EXPECT_EQ(Campo(cnc[0], "012-000"), "5" + PadLeft(Campo(crt[0], "001-000"), 5, '0'));
    // Amounts travel in hundredths, so 4000 is 40,00, the amount of the first card.
    EXPECT_EQ(Campo(cnc[0], "003-000"), "4000");
    const auto log = FakeTefClient::LerLog(fLog);
    // Both positions are found for certain, since one NCN and one CNC were asserted above; with a
    // -1 left over the comparison would prove nothing.
    int posNcn = -1, posCnc = -1;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind("NCN;", 0) == 0) {
            posNcn = static_cast<int>(i);
        }
        if (log[i].rfind("CNC;", 0) == 0) {
            posCnc = static_cast<int>(i);
        }
    }
    EXPECT_LT(posNcn, posCnc) << "unconfirmed responses are settled first";
    EXPECT_TRUE(Backups().empty());
    EXPECT_FALSE(tef->TecladoBloqueado());
}

// The unconfirmed second card is settled before the refused CNC raises the error, so its backup is
// gone. The first card's file has to survive, as it is what the next start works from.
TEST_F(RecuperacaoTEF, ARefusedCancellationKeepsItsBackupForTheNextAttempt) {
    IniciarCliente("CNC refuse\n");
    PagarEMorrer("multi");
    auto tef = NovoComponente();
    try {
        tef->Inicializar(gpTefDial);
        // FAIL returns from the test when no exception comes, so the checks after the catch run
        // only once the expected error was seen.
        FAIL() << "no error";
    } catch (const EIpeTEFDErro& e) {
        EXPECT_STREQ(e.what(), "CNC nao efetuado");
    }
    EXPECT_EQ(Backups(), (std::vector<std::string>{"Ipe_TEF_DIAL_001.tef"}));
    EXPECT_EQ(Pedidos("NCN").size(), 1u);
    EXPECT_FALSE(tef->Inicializado(gpTefDial));
}

TEST_F(RecuperacaoTEF, TheComponentStartsTheClientProgramItself) {
    // The client program stands under the provider's name and finds its arguments beside it.
    const fs::path exe = NativePath(R"(C:\TEF_DIAL\tef_dial.exe)");
    // The link gives the fake client the name and place under which the component looks for the
    // provider's program.
    fs::create_symlink(TEF_FAKE_CLIENT, exe);
    const fs::path roteiro = fPasta->Raiz() / "roteiro.txt";
    std::ofstream(roteiro) << "";
    std::ofstream(exe.string() + ".args")
        << "--req\n"
        << NativePath(R"(C:\TEF_DIAL\req\intpos.001)").string() << "\n--resp\n"
        << NativePath(R"(C:\TEF_DIAL\resp\intpos.001)").string() << "\n--sts\n"
        << NativePath(R"(C:\TEF_DIAL\resp\intpos.sts)").string() << "\n--script\n"
        << roteiro.string() << "\n--log\n"
        << fLog.string() << "\n";
    RelogioFalso relogio;
    auto ambiente = std::make_shared<AmbienteTeste>(&relogio);
    // Real sleeps only once the client program runs: the first check finds none at once.
    ambiente->AoDormir = [&] { ambiente->RealMs = ambiente->Processos.empty() ? 0 : 10; };
    auto tef = NovoComponente();
    tef->SetAmbiente(ambiente);
    tef->SetEsperaSTS(3);
    EXPECT_NO_THROW(tef->Inicializar(gpTefDial));
    ASSERT_EQ(ambiente->Processos.size(), 1u);
    // The component started this process, so its id is handed to the fixture and TearDown stops
    // it.
    fCliente = ambiente->Processos[0];
    EXPECT_TRUE(fDono.MensagemContem("será ativado automaticamente!"));
    EXPECT_FALSE(Pedidos("ATV").empty());
    EXPECT_TRUE(tef->Inicializado(gpTefDial));
}

class RecuperacaoNoProcesso : public TefTeste {};

TEST_F(RecuperacaoNoProcesso, BackupNamesSkipExistingFiles) {
    fTef->Inicializar(gpTefDial);
    const fs::path pasta = fPasta->Raiz() / "host" / "TEF";
    // The file is written after Inicializar, otherwise it would be treated as a leftover payment
    // instead of just occupying the first name.
    std::ofstream(pasta / "Ipe_TEF_DIAL_001.tef") << "000-000 = CRT\r\n";
    ASSERT_TRUE(fTef->CRT(10, "01", "1"));
    EXPECT_EQ(fs::path(fTef->RespostasPendentes()[0].ArqBackup()).filename(),
              "Ipe_TEF_DIAL_002.tef");
    EXPECT_EQ(ArquivosBackup(),
              (std::vector<std::string>{"Ipe_TEF_DIAL_001.tef", "Ipe_TEF_DIAL_002.tef"}));
}

TEST_F(RecuperacaoNoProcesso, LeftoverBackupsAreSettledAtStart) {
    struct Caso {
        const char* Nome;
        // Header and 899-001 of each file, then the settlement under way (899-004), if any.
        std::vector<std::string> Backups;
        bool ConfirmarAntes;
        const char* Estado;
        const char* Pedidos; // requests sent for them, in order
    };
    // The request depends on header, flag, setting and owner state together. A confirmed CRT is
    // cancelled while a confirmed CHQ gets NCN, and with ConfirmarAntes an unconfirmed CRT is
    // confirmed when the state is "L". The repeated "CRT N" gives two files with the same NSU but
    // one NCN.
    const Caso casos[] = {
        {"unconfirmed payment is undone", {"CRT N"}, false, "L", "NCN"},
        {"confirmed payment is cancelled", {"CRT S"}, false, "L", "CNC CNF"},
        {"confirmed cheque is undone", {"CHQ S"}, false, "L", "NCN"},
        {"the same transaction twice is settled once", {"CRT N", "CRT N"}, false, "L", "NCN"},
        {"confirmed before the receipts, coupon still open: cancelled",
         {"CRT S"},
         true,
         "P",
         "CNC CNF"},
        {"confirmed before the receipts, coupon finished: confirmed", {"CRT N"}, true, "L", "CNF"},
        {"a cancellation cut before it went out is sent once",
         {"CRT S CNC"},
         false,
         "L",
         "CNC CNF"},
        {"a cancellation cut before it went out is sent once, coupon finished meanwhile",
         {"CRT S CNC"},
         true,
         "L",
         "CNC CNF"},
    };
    const fs::path pasta = fPasta->Raiz() / "host" / "TEF";
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        CriarComponente();
        fs::create_directories(pasta);
        int contador = 0;
        for (const auto& backup : caso.Backups) {
            // "CRT S CNC" splits by position: header "CRT", flag "S" at 4, and "CNC" from 6 as
            // 899-004. "CRT S" has 5 characters, so no 899-004 line is written. The "00" prefix
            // suits up to nine files.
            std::ofstream(pasta / ("Ipe_TEF_DIAL_00" + std::to_string(++contador) + ".tef"))
                << "000-000 = " << backup.substr(0, 3)
                << "\r\n001-000 = 3\r\n003-000 = 1000\r\n009-000 = 0\r\n"
                   "010-000 = REDEX\r\n012-000 = 4321\r\n027-000 = FIN\r\n899-001 = "
                << backup.substr(4, 1) << "\r\n"
                << (backup.size() > 6 ? "899-004 = " + backup.substr(6) + "\r\n" : "")
                << "999-999 = 0\r\n";
        }
        fTef->ConfirmarAntesDosComprovantes = caso.ConfirmarAntes;
        fDono.Estado = caso.Estado;
        // Requests are compared from this index on, so those of earlier cases do not count.
        const size_t antes = fCliente->Recebidos().size();
        fTef->Inicializar(gpTefDial);
        std::string pedidos;
        for (size_t i = antes; i < fCliente->Recebidos().size(); ++i) {
            const std::string& pedido = fCliente->Recebidos()[i];
            if (pedido.rfind("ATV;", 0) == 0) {
                continue;
            }
            pedidos += (pedidos.empty() ? "" : " ") + pedido.substr(0, 3);
            // In "CNC CNF" the closing CNF is not held to the NSU of the backup; a CNF expected
            // alone is.
            if (pedido.rfind("CNF;", 0) != 0 || std::string(caso.Pedidos) == "CNF") {
                EXPECT_NE(pedido.find(";012-000 = 4321;"), std::string::npos) << pedido;
            }
        }
        EXPECT_EQ(pedidos, caso.Pedidos);
        EXPECT_TRUE(ArquivosBackup().empty());
        fTef->DesInicializar(gpTefDial);
    }
}

TEST_F(RecuperacaoNoProcesso, LeftoverResponseFiles) {
    struct Caso {
        const char* Status;
        bool Desfeita;
    };
    // Status 0 is the approved one and costs an NCN. The other two leave nothing to undo, yet the
    // response file must be gone in all three cases.
    for (const Caso caso : {Caso{"FF", false}, Caso{"101", false}, Caso{"0", true}}) {
        SCOPED_TRACE(caso.Status);
        CriarComponente();
        const size_t antes = Recebidos("NCN").size();
        std::ofstream(Nativo(R"(C:\TEF_DIAL\resp\intpos.001)"))
            << "000-000 = CRT\r\n001-000 = 3\r\n009-000 = " << caso.Status
            << "\r\n012-000 = 77\r\n999-999 = 0\r\n";
        fTef->Inicializar(gpTefDial);
        EXPECT_FALSE(fs::exists(Nativo(R"(C:\TEF_DIAL\resp\intpos.001)")));
        EXPECT_EQ(Recebidos("NCN").size() - antes, caso.Desfeita ? 1u : 0u);
    }
}

TEST_F(RecuperacaoNoProcesso, ConfirmedBeforeTheReceiptsAndCouponFinishedIsConfirmedAgain) {
    fTef->Inicializar(gpTefDial);
    ASSERT_TRUE(fTef->CRT(10, "01", "1"));
    // Copied into a string of its own, because the component that holds the response is replaced
    // next.
    const std::string nsu = fTef->RespostasPendentes()[0].NSU();
    CriarComponente(); // the crash
    fTef->ConfirmarAntesDosComprovantes = true;
    fDono.Estado = "L";
    fTef->Inicializar(gpTefDial);
    EXPECT_EQ(Recebidos("CNF").size(), 1u);
    EXPECT_TRUE(Recebidos("NCN").empty());
    EXPECT_TRUE(fDono.MensagemContem("Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\n"
                                     "NSU: " +
                                     nsu + "\r\n\r\n(Para Cielo utilizar os 6 últimos dígitos.)"));
    EXPECT_TRUE(ArquivosBackup().empty());
}

} // namespace

namespace {

class IdentificadoresTEF : public TefTeste {};

// The marker is 10 characters long and stoi stops at the first non-digit, so "ATV;001-000 = 42;"
// gives 42. A record without the field gives -1.
int IdDe(const std::string& Registro) {
    const auto p = Registro.find("001-000 = ");
    return p == std::string::npos ? -1 : std::stoi(Registro.substr(p + 10));
}

TEST_F(IdentificadoresTEF, RequestIdentifiersNeverRepeatAcrossRestartsAtTheSameClock) {
    std::vector<int> ids;
    for (int partida = 0; partida < 3; ++partida) {
        SCOPED_TRACE(partida);
        CriarComponente(); // a fresh start, the clock where the last one began
        fTef->Inicializar(gpTefDial);
        fTef->ATV();
        fTef->ATV();
        fTef->DesInicializar(gpTefDial);
    }
    for (const auto& r : Recebidos("ATV")) {
        ids.push_back(IdDe(r));
    }
    // Three starts with two ATV calls each make at least 6. Inicializar may send ATV as well, so
    // the exact number is left open.
    ASSERT_GE(ids.size(), 6u);
    // Each identifier must exceed the one before it, which rules out a repeat anywhere in the
    // list, not just between neighbours.
    for (size_t i = 1; i < ids.size(); ++i) {
        EXPECT_GT(ids[i], ids[i - 1]) << "request " << i;
    }
}

} // namespace
