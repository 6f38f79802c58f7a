// A point of sale killed (SIGKILL) at each step of a card payment, then started again: every
// transaction the client approved ends settled exactly once, whatever the step.
#include "TefTestSupport.h"

#include "platform/StrUtils.h"

#include "platform/Paths.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// ConfirmarAntes runs the sale with "--confirm-before 1" and is judged by FimAntes and ViuAntes.
// The other two keep the normal order and share Fim and Viu; RecuperacaoInterrompida adds one more
// killed run in between.
enum class Modo { Normal, ConfirmarAntes, RecuperacaoInterrompida };

// One crash point with its expected outcome. The length of Fim or FimAntes is also the number of
// cards the client must have approved before the crash: {"CNF CNC", "NCN"} means two cards, the
// first confirmed and then cancelled, the second undone.
struct Linha {
    const char* Nome;
    const char* Venda; // single: one card of 100,00; multi: 40,00 and 60,00
    const char* Passo; // where the selling process dies (see tef_crash_child)
    // Which occurrence of the step kills the process: "GravacaoInteira" with 2 dies in the second
    // backup write, not the first.
    int Vez;
    const char* Roteiro;  // the client's script
    bool ClienteTrabalha; // the client is still at work when the point of sale restarts
    // Settling requests each approved card gets, in order, and what the operator saw.
    std::vector<std::string> Fim;
    // Empty means no message is required, but the cancellation text must still be absent.
    const char* Viu;
    std::vector<std::string> FimAntes; // with "confirm before receipts"
    const char* ViuAntes;
    // Where the restart itself dies during its recovery; empty: not in that table.
    const char* PassoRecuperacao;
};

const char* const Cancelada = "Última Transação TEF foi cancelada";
const char* const Reimprimir = "Favor reimprimir último Cupom";
// Step names serve both as the sale's kill point and as the recovery's, so they must match the
// steps the child process reports, character for character.
const char* const CnfTomado = "FinalizarRequisicao: CNF, Fim*Recebido";
const char* const NcnTomado = "FinalizarRequisicao: NCN, Fim*Recebido";
const char* const NcnEscrito = "FinalizarRequisicao: NCN, Aguardando";
const char* const CncTomado = "FinalizarRequisicao: CNC, Fim*Recebido";

// The columns differ where the order of CNF and receipt matters. In ReceiptPrinted, the normal
// order has sent no CNF yet, so the restart undoes the card with NCN; with confirmation first the
// card stays confirmed and the operator is asked to reprint. With two cards, the first is
// confirmed before the second is requested, so a sale that fails later needs a CNC for the first
// card, while the second, still unconfirmed, gets an NCN.
const Linha Linhas[] = {
    {"RequestWritten",
     "single",
     "FinalizarRequisicao: CRT, Aguardando",
     1,
     "",
     false,
     {"NCN"},
     Cancelada,
     {"NCN"},
     Cancelada,
     NcnTomado},
    {"ClientStillWorking",
     "single",
     "FinalizarRequisicao: CRT, Fim*Recebido",
     1,
     "CRT ok delay=700\n",
     true,
     {"NCN"},
     Cancelada,
     {"NCN"},
     Cancelada,
     NcnTomado},
    {"ResponseRead",
     "single",
     "ProcessarRespostaPagamento: CRT",
     1,
     "",
     false,
     {"NCN"},
     Cancelada,
     {"NCN"},
     Cancelada,
     NcnEscrito},
    {"InsideTheBackupWrite",
     "single",
     "GravacaoInteira",
     1,
     "",
     false,
     {"NCN"},
     Cancelada,
     {"NCN"},
     Cancelada,
     NcnEscrito},
    {"InsideTheSecondBackupWrite",
     "single",
     "GravacaoInteira",
     2,
     "",
     false,
     {"NCN"},
     Cancelada,
     {"CNF"},
     Reimprimir,
     ""},
    {"BackupWritten",
     "single",
     "FinalizarResposta: CRT",
     1,
     "",
     false,
     {"NCN"},
     Cancelada,
     {"NCN"},
     Cancelada,
     NcnTomado},
    {"ReceiptPrinted",
     "single",
     "ImprimeVia",
     1,
     "",
     false,
     {"NCN"},
     Cancelada,
     {"CNF"},
     Reimprimir,
     NcnTomado},
    {"JustBeforeTheCnf",
     "single",
     "IniciarRequisicao: CNF",
     1,
     "",
     false,
     {"CNF"},
     "",
     {"CNF"},
     Reimprimir,
     CnfTomado},
    {"AfterTheClientTookTheCnf",
     "single",
     CnfTomado,
     1,
     "",
     false,
     {"CNF"},
     "",
     {"CNF"},
     Reimprimir,
     ""},
    {"AfterSettlement", "single", "fim", 1, "", false, {"CNF"}, "", {"CNF"}, "", ""},

    {"TwoCardsFirstRequestWritten",
     "multi",
     "FinalizarRequisicao: CRT, Aguardando",
     1,
     "",
     false,
     {"NCN"},
     Cancelada,
     {"NCN"},
     Cancelada,
     NcnTomado},
    {"TwoCardsFirstBackupWritten",
     "multi",
     "FinalizarResposta: CRT",
     1,
     "",
     false,
     {"NCN"},
     Cancelada,
     {"NCN"},
     Cancelada,
     NcnEscrito},
    {"TwoCardsJustBeforeTheFirstCnf",
     "multi",
     "IniciarRequisicao: CNF",
     1,
     "",
     false,
     {"CNF CNC"},
     "",
     {"CNF CNC"},
     "",
     CnfTomado},
    {"TwoCardsAfterTheClientTookTheFirstCnf",
     "multi",
     CnfTomado,
     1,
     "",
     false,
     {"CNF CNC"},
     "",
     {"CNF CNC"},
     "",
     CncTomado},
    {"TwoCardsSecondRequestWritten",
     "multi",
     "FinalizarRequisicao: CRT, Aguardando",
     2,
     "",
     false,
     {"CNF CNC", "NCN"},
     Cancelada,
     {"CNF CNC", "NCN"},
     Cancelada,
     NcnTomado},
    {"TwoCardsSecondBackupWritten",
     "multi",
     "FinalizarResposta: CRT",
     2,
     "",
     false,
     {"CNF CNC", "NCN"},
     Cancelada,
     {"CNF CNC", "NCN"},
     Cancelada,
     NcnEscrito},
    {"TwoCardsReceiptPrinted",
     "multi",
     "ImprimeVia",
     1,
     "",
     false,
     {"CNF CNC", "NCN"},
     Cancelada,
     {"CNF", "CNF"},
     Reimprimir,
     NcnTomado},
    {"TwoCardsJustBeforeTheLastCnf",
     "multi",
     "IniciarRequisicao: CNF",
     2,
     "",
     false,
     {"CNF", "CNF"},
     "",
     {"CNF", "CNF"},
     Reimprimir,
     CnfTomado},
    {"TwoCardsAfterTheClientTookTheLastCnf",
     "multi",
     CnfTomado,
     2,
     "",
     false,
     {"CNF", "CNF"},
     "",
     {"CNF", "CNF"},
     Reimprimir,
     ""},
    {"TwoCardsAfterSettlement",
     "multi",
     "fim",
     1,
     "",
     false,
     {"CNF", "CNF"},
     "",
     {"CNF", "CNF"},
     "",
     ""},
};

// The row's name and the mode, in test names and failure messages, instead of their bytes.
void PrintTo(const Linha& L, std::ostream* Saida) {
    *Saida << L.Nome;
}

// GoogleTest finds PrintTo through argument-dependent lookup, so both overloads have to stay in
// the namespace of Linha and Modo.
void PrintTo(Modo M, std::ostream* Saida) {
    *Saida << (M == Modo::Normal           ? "Normal"
               : M == Modo::ConfirmarAntes ? "ConfirmBeforeReceipts"
                                           : "RecoveryKilled");
}

// Leaves out rows without a recovery kill point, 5 of the 20, so 15 remain. An empty step lets the
// child run to its end, which ExpectMorto would report as a failure.
std::vector<Linha> ComRecuperacao() {
    std::vector<Linha> linhas;
    for (const auto& linha : Linhas) {
        if (*linha.PassoRecuperacao != '\0') {
            linhas.push_back(linha);
        }
    }
    return linhas;
}

// Gives each case its own folder tree and one fake client that outlives the killed processes. The
// backup, state and log stay in place between runs, so a restart finds what the dead process left
// behind.
class QuedaTEF : public ::testing::TestWithParam<std::tuple<Linha, Modo>> {
protected:
    void SetUp() override {
        fPasta = std::make_unique<PastaTemporaria>();
        fs::create_directories(Req().parent_path());
        fs::create_directories(Resp().parent_path());
        // Only the path is set here; the folder is not created, unlike the state folder.
        fBackup = fPasta->Raiz() / "backup";
        fEstado = fPasta->Raiz() / "estado";
        fs::create_directories(fEstado);
        fLog = fPasta->Raiz() / "cliente.log";
    }

    void TearDown() override {
        // The guard matters: fCliente starts at -1, and kill with -1 would signal every process
        // this user may signal.
        if (fCliente > 0) {
            kill(fCliente, SIGTERM);
            // Waits for the client to be gone before its folder is deleted, and leaves no zombie
            // process.
            waitpid(fCliente, nullptr, 0);
        }
        fPasta.reset();
    }

    static fs::path Req() { return NativePath(R"(C:\TEF_DIAL\req\intpos.001)"); }
    static fs::path Resp() { return NativePath(R"(C:\TEF_DIAL\resp\intpos.001)"); }

    void IniciarCliente(const std::string& Roteiro) {
        const fs::path roteiro = fPasta->Raiz() / "roteiro.txt";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the client starts.
        std::ofstream(roteiro) << Roteiro;
        fCliente = IniciarProcesso(TEF_FAKE_CLIENT,
                                   {"--req", Req().string(), "--resp", Resp().string(), "--sts",
                                    NativePath(R"(C:\TEF_DIAL\resp\intpos.sts)").string(),
                                    "--script", roteiro.string(), "--log", fLog.string()});
        ASSERT_GT(fCliente, 0);
    }

    // Runs the point of sale once; answers its wait status.
    int Rodar(const std::string& Venda, bool ConfirmarAntes, const std::string& Passo, int Vez) {
        // Vez counts occurrences of Passo. An empty Passo means no kill, which is how the last run
        // of the test gets to finish.
        const int filho = IniciarProcesso(TEF_CRASH_CHILD,
                                          {"--drive", fPasta->DriveC().string(), "--backup",
                                           fBackup.string(), "--state", fEstado.string(), "--sale",
                                           Venda, "--confirm-before", ConfirmarAntes ? "1" : "0",
                                           "--kill", Passo, "--at", std::to_string(Vez)});
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. On Linux the
        // -1 answered below reads as neither exited nor killed by a signal, so the caller's check
        // fails too.
        EXPECT_GT(filho, 0);
        return filho > 0 ? EsperarFilho(filho, std::chrono::seconds(60)) : -1;
    }

    // Requires SIGKILL itself. A child that ends normally never reached the requested step, and
    // the exit code in the message helps to tell why.
    void ExpectMorto(int Estado, const std::string& Quando) {
        EXPECT_TRUE(WIFSIGNALED(Estado) && WTERMSIG(Estado) == SIGKILL)
            << Quando << ": exit code " << WEXITSTATUS(Estado);
    }

    // The NSU the fake client gave the approval of a request.
    static std::string NSUDe(const Pedido& Crt) { return Crt.Campos.at("NSU"); }

    // The operator's messages are shown in another process, so they are read from a file in the
    // state folder.
    std::string Mensagens() const { return LerArquivo(fEstado / "mensagens"); }

    // Lists what would still count as an open transaction: files in the backup folder and a
    // response nobody collected.
    std::vector<std::string> ArquivosDeixados() const {
        std::vector<std::string> nomes;
        std::error_code ec;
        // With the error code, a backup folder that does not exist gives an empty loop instead of
        // an exception.
        for (const auto& e : fs::directory_iterator(fBackup, ec)) {
            // The last request identifier is kept there too; it is no transaction.
            if (!EndsText(".seq", e.path().filename().string())) {
                nomes.push_back(e.path().filename().string());
            }
        }
        if (fs::exists(Resp())) {
            nomes.push_back(Resp().string());
        }
        return nomes;
    }

    std::unique_ptr<PastaTemporaria> fPasta;
    fs::path fBackup, fEstado, fLog;
    int fCliente = -1;
};

// Runs the sale until it is killed, optionally kills one recovery as well, then lets a restart
// finish with a new single-card sale. The client's log, which spans all the runs, decides whether
// each card was settled as expected.
TEST_P(QuedaTEF, EveryApprovedTransactionIsSettledOnceAfterARestart) {
    const auto& [linha, modo] = GetParam();
    const bool antes = modo == Modo::ConfirmarAntes;
    IniciarCliente(linha.Roteiro);

    ExpectMorto(Rodar(linha.Venda, antes, linha.Passo, linha.Vez), "the sale");
    // Lets the client finish with the pending request before the log is counted. The row with a
    // slow client skips this, so that the restart meets a client still at work.
    if (!linha.ClienteTrabalha) {
        EsperarCliente(Req());
    }
    // Marks where the killed sale ends in the log. If it held CRT, CNF, CRT, the count is 3: a CRT
    // at index 0 to 2 is a card of that sale, one at 3 or later belongs to a restart.
    const size_t pedidosDaVenda = LerPedidos(fLog).size();
    if (modo == Modo::RecuperacaoInterrompida) {
        // This run has to die while recovering, before it sells. A CRT of its own would land in
        // novos and break the count of one new sale below.
        ExpectMorto(Rodar("single", antes, linha.PassoRecuperacao, 1), "the recovery");
        EsperarCliente(Req());
    }
    const int estado = Rodar("single", antes, "", 1);
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0)
        << "the restart sells again: " << WEXITSTATUS(estado);

    // Read again because the restarts added their requests since the first count.
    const auto pedidos = LerPedidos(fLog);
    std::vector<std::string> cartoes, novos;
    for (size_t i = 0; i < pedidos.size(); ++i) {
        if (pedidos[i].Header == "CRT") {
            (i < pedidosDaVenda ? cartoes : novos).push_back(NSUDe(pedidos[i]));
        }
    }
    const auto& esperado = antes ? linha.FimAntes : linha.Fim;
    // Fatal, since the loop below indexes esperado by card.
    ASSERT_EQ(cartoes.size(), esperado.size()) << "cards the client approved";
    for (size_t i = 0; i < cartoes.size(); ++i) {
        // The settling requests of a card are compared as one text, so "CNF CNC" fixes their order
        // as well as their presence.
        EXPECT_EQ(Liquidacoes(pedidos, cartoes[i]), esperado[i]) << "card " << i + 1;
    }
    ASSERT_EQ(novos.size(), 1u) << "the sale after the restart";
    // The restart must leave the point of sale usable: its own new card is sold and confirmed as
    // usual.
    EXPECT_EQ(Liquidacoes(pedidos, novos[0]), "CNF");

    const std::string viu = antes ? linha.ViuAntes : linha.Viu;
    const std::string mensagens = Mensagens();
    // Every text contains an empty string, so searching for one would prove nothing.
    if (!viu.empty()) {
        EXPECT_NE(mensagens.find(viu), std::string::npos) << mensagens;
    }
    // A std::string against a character pointer compares the text, not addresses. Wherever
    // cancellation is not the expected message, showing it would mislead the operator about a
    // confirmed or otherwise settled sale.
    if (viu != Cancelada) {
        EXPECT_EQ(mensagens.find(Cancelada), std::string::npos) << mensagens;
    }
    // front() is evaluated only when the expectation fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(ArquivosDeixados().empty()) << ArquivosDeixados().front();
}

// The row name is enough: the mode is already in the suite's prefix. GoogleTest needs these names
// to be unique within a suite and free of spaces and punctuation, which also binds new rows in
// Linhas.
std::string NomeCaso(const ::testing::TestParamInfo<std::tuple<Linha, Modo>>& Info) {
    return std::get<0>(Info.param).Nome;
}

INSTANTIATE_TEST_SUITE_P(Normal, QuedaTEF,
                         ::testing::Combine(::testing::ValuesIn(Linhas),
                                            ::testing::Values(Modo::Normal)),
                         NomeCaso);
INSTANTIATE_TEST_SUITE_P(ConfirmBeforeReceipts, QuedaTEF,
                         ::testing::Combine(::testing::ValuesIn(Linhas),
                                            ::testing::Values(Modo::ConfirmarAntes)),
                         NomeCaso);
// Uses the filtered rows, as each case here needs a step at which the recovery can be killed.
INSTANTIATE_TEST_SUITE_P(RecoveryKilled, QuedaTEF,
                         ::testing::Combine(::testing::ValuesIn(ComRecuperacao()),
                                            ::testing::Values(Modo::RecuperacaoInterrompida)),
                         NomeCaso);

} // namespace
