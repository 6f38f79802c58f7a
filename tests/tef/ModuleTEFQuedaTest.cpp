// A sale screen driving the TEF handler, killed (SIGKILL) at each step between a card's
// approval and the end of its sale, then started again with the issue journal it left: the
// sale ends issued with each card confirmed once, or not issued with each card undone, and the
// operator is told which, card by card.
#include "TefTestSupport.h"

#include "platform/Paths.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One row is one place to die and what must be true after the restart. Fim has an entry for each
// card approved before the stop, so a two-card sale killed before its second approval has one
// entry.
struct Linha {
    const char* Nome;
    const char* Venda;   // single: one card of 100,00; multi: 40,00 and 60,00
    const char* Emissao; // ok: the NFC-e is issued; fail: the issue fails
    const char* Passo;   // where the sale dies (see tef_handler_crash_child)
    // Counts occurrences of Passo, since the same step can happen several times in a sale:
    // GravacaoInteira is the first backup write at 1, the write of the NFC-e number at 2 and the
    // write before the CNF at 3.
    int Vez;
    // Settling requests each approved card gets, in order, and what the operator was told.
    std::vector<std::string> Fim;
    // The start of the message expected for the outcome. An empty text skips that check, as in the
    // row where the client took the CNF before the stop.
    const char* Viu;
};

const char* const Confirmados = "Cartões confirmados no TEF: Rede: ";
const char* const Desfeitos = "Cartões desfeitos no TEF: Rede: ";
const char* const Cancelados = "Cartões cancelados no TEF: Rede: ";
const char* const CnfTomado = "FinalizarRequisicao: CNF, Fim*Recebido";
const char* const NcnTomado = "FinalizarRequisicao: NCN, Fim*Recebido";

// The point of issue decides the outcome: stopped before it, the cards are given back; stopped
// after it, they are confirmed. With two cards the first is confirmed before the second is
// approved, so giving it back takes a CNC after its CNF, written "CNF CNC", while the unconfirmed
// second card gets an NCN.
const Linha Linhas[] = {
    {"AfterTheApproval",
     "single",
     "ok",
     "LerRespostaRequisicao: CRT, Fim*Recebido",
     1,
     {"NCN"},
     Desfeitos},
    {"InsideTheFirstBackupWrite", "single", "ok", "GravacaoInteira", 1, {"NCN"}, Desfeitos},
    {"AfterTheResponseWasRead", "single", "ok", "FinalizarResposta: CRT", 1, {"NCN"}, Desfeitos},
    {"AfterTheIssue", "single", "ok", "emitida", 1, {"CNF"}, Confirmados},
    {"InsideTheWriteOfTheNFCeNumber", "single", "ok", "GravacaoInteira", 2, {"CNF"}, Confirmados},
    {"BeforeTheCnfOfTheIssuedSale",
     "single",
     "ok",
     "IniciarRequisicao: CNF",
     1,
     {"CNF"},
     Confirmados},
    {"InsideTheWriteBeforeTheCnf", "single", "ok", "GravacaoInteira", 3, {"CNF"}, Confirmados},
    {"AfterTheClientTookTheCnf", "single", "ok", CnfTomado, 1, {"CNF"}, ""},
    {"AfterTheSale", "single", "ok", "fim", 1, {"CNF"}, Confirmados},
    {"IssueFailedBeforeTheNcn", "single", "fail", "IniciarRequisicao: NCN", 1, {"NCN"}, Desfeitos},
    {"IssueFailedAfterTheClientTookTheNcn", "single", "fail", NcnTomado, 1, {"NCN"}, Desfeitos},
    {"TwoCardsAfterTheClientTookTheFirstCnf", "multi", "ok", CnfTomado, 1, {"CNF CNC"}, Cancelados},
    {"TwoCardsAfterTheSecondResponseWasRead",
     "multi",
     "ok",
     "FinalizarResposta: CRT",
     2,
     {"CNF CNC", "NCN"},
     Desfeitos},
    {"TwoCardsAfterTheIssue", "multi", "ok", "emitida", 1, {"CNF", "CNF"}, Confirmados},
    {"TwoCardsBeforeTheLastCnf",
     "multi",
     "ok",
     "IniciarRequisicao: CNF",
     2,
     {"CNF", "CNF"},
     Confirmados},
    {"TwoCardsIssueFailedBeforeTheCnc",
     "multi",
     "fail",
     "IniciarRequisicao: CNC",
     1,
     {"CNF CNC", "NCN"},
     Cancelados},
};

// GoogleTest finds this by the type of the parameter and uses it in its output. Without it a row
// would be printed as raw bytes.
void PrintTo(const Linha& L, std::ostream* Saida) {
    *Saida << L.Nome;
}

// The sale runs in a child process that can really be killed. The client is a separate process
// that outlives it, so its log covers both runs, and the state folder is what the second run
// inherits from the first.
class QuedaHandlerTEF : public ::testing::TestWithParam<Linha> {
protected:
    void SetUp() override {
        fPasta = std::make_unique<PastaTemporaria>();
        fs::create_directories(Req().parent_path());
        fs::create_directories(Resp().parent_path());
        fEstado = fPasta->Raiz() / "estado";
        fs::create_directories(fEstado);
        fLog = fPasta->Raiz() / "cliente.log";
        const fs::path roteiro = fPasta->Raiz() / "roteiro.txt";
        std::ofstream(roteiro) << "";
        fCliente = IniciarProcesso(TEF_FAKE_CLIENT,
                                   {"--req", Req().string(), "--resp", Resp().string(), "--sts",
                                    NativePath(R"(C:\TEF_DIAL\resp\intpos.sts)").string(),
                                    "--script", roteiro.string(), "--log", fLog.string()});
        ASSERT_GT(fCliente, 0);
    }

    void TearDown() override {
        // The check matters beyond tidiness: fCliente is -1 until the start succeeds, and kill
        // with -1 signals every process the user may signal. Waiting for the client to end comes
        // before the folder it logs into is removed.
        if (fCliente > 0) {
            kill(fCliente, SIGTERM);
            waitpid(fCliente, nullptr, 0);
        }
        fPasta.reset();
    }

    static fs::path Req() { return NativePath(R"(C:\TEF_DIAL\req\intpos.001)"); }
    static fs::path Resp() { return NativePath(R"(C:\TEF_DIAL\resp\intpos.001)"); }

    // Returns the raw wait status, to be read with the WIF macros, and not an exit code. It is -1
    // when the child could not be started.
    int Rodar(const std::vector<std::string>& Args) {
        std::vector<std::string> args{"--drive", fPasta->DriveC().string(), "--state",
                                      fEstado.string()};
        args.insert(args.end(), Args.begin(), Args.end());
        const int filho = IniciarProcesso(TEF_HANDLER_CRASH_CHILD, args);
        EXPECT_GT(filho, 0);
        return filho > 0 ? EsperarFilho(filho, std::chrono::seconds(60)) : -1;
    }

    std::string Mensagens() const { return LerArquivo(fEstado / "mensagens"); }

    std::vector<std::string> ArquivosDeixados() const {
        std::vector<std::string> nomes;
        // With the error code, a folder that was never created gives an empty list and not an
        // exception. Files ending in .seq may stay, while an unread response file counts as left
        // behind.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fEstado / "TEF", ec)) {
            if (e.path().extension() != ".seq") {
                nomes.push_back(e.path().filename().string());
            }
        }
        if (fs::exists(Resp())) {
            nomes.push_back(Resp().string());
        }
        return nomes;
    }

    std::unique_ptr<PastaTemporaria> fPasta;
    fs::path fEstado, fLog;
    int fCliente = -1;
};

TEST_P(QuedaHandlerTEF, ASaleEndsIssuedWithItsCardsConfirmedOnceOrNotIssuedWithThemUndone) {
    const Linha& linha = GetParam();
    const int morto = Rodar({"--sale", linha.Venda, "--issue", linha.Emissao, "--kill", linha.Passo,
                             "--at", std::to_string(linha.Vez)});
    // If the step was never reached the child ends normally, and the row would prove nothing about
    // a crash.
    ASSERT_TRUE(WIFSIGNALED(morto) && WTERMSIG(morto) == SIGKILL)
        << "the sale: exit code " << WEXITSTATUS(morto);
    EsperarCliente(Req());
    // Marks where the dead sale ends in the client's log and in the messages. Everything past
    // these marks belongs to the restart, so they are taken before the second run.
    const size_t pedidosDaVenda = LerPedidos(fLog).size();
    const std::string mensagensDaVenda = Mensagens();

    // One run does both jobs: it recovers what the first left and then sells again under another
    // key and number, which shows that the recovery does not block the next sale.
    const int estado = Rodar({"--sale", "single", "--key", "V2", "--number", "322"});
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0)
        << "the restart sells again: " << WEXITSTATUS(estado);

    const auto pedidos = LerPedidos(fLog);
    std::vector<std::string> cartoes, novos;
    for (size_t i = 0; i < pedidos.size(); ++i) {
        if (pedidos[i].Header == "CRT") {
            (i < pedidosDaVenda ? cartoes : novos).push_back(pedidos[i].Campos.at("NSU"));
        }
    }
    // Stops here on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(cartoes.size(), linha.Fim.size()) << "cards the client approved";
    for (size_t i = 0; i < cartoes.size(); ++i) {
        EXPECT_EQ(Liquidacoes(pedidos, cartoes[i]), linha.Fim[i]) << "card " << i + 1;
    }
    ASSERT_EQ(novos.size(), 1u) << "the sale after the restart";
    EXPECT_EQ(Liquidacoes(pedidos, novos[0]), "CNF");

    // Told at the restart (or by the sale itself when it got to its end), card by card: each
    // card settled after the crash is named; the recovery's boxes (all but the new sale's
    // last one) never tell the other outcome.
    const std::string mensagens = Mensagens();
    std::string recuperacao = mensagens.substr(mensagensDaVenda.size());
    // Cuts off the last line, which belongs to the new sale. The search starts at size - 2 to step
    // over the final line feed: "a\nb\n" becomes "a\n", and a lone "b\n" becomes empty because
    // npos + 1 is 0.
    recuperacao.erase(recuperacao.rfind('\n', recuperacao.size() - 2) + 1);
    // A sale killed at "fim" had already told its outcome, so the text is looked for in the
    // messages of the first run.
    const std::string& onde = std::string(linha.Passo) == "fim" ? mensagensDaVenda : recuperacao;
    if (*linha.Viu != '\0') {
        EXPECT_NE(onde.find(linha.Viu), std::string::npos) << mensagens;
    }
    const std::vector<Pedido> depois(pedidos.begin() + static_cast<std::ptrdiff_t>(pedidosDaVenda),
                                     pedidos.end());
    for (const auto& nsu : cartoes) {
        if (!Liquidacoes(depois, nsu).empty()) {
            EXPECT_NE(recuperacao.find("NSU: " + nsu), std::string::npos) << nsu << "\n"
                                                                          << mensagens;
        }
    }
    // The last card tells whether the sale was issued, since a sale ends with its cards all
    // confirmed or all given back. Without an issue, undone and cancelled may appear together, so
    // just the confirmed text is ruled out.
    const bool emitida = std::string(linha.Fim.back()) == "CNF";
    for (const char* outro : emitida ? std::vector<const char*>{Desfeitos, Cancelados}
                                     : std::vector<const char*>{Confirmados}) {
        EXPECT_EQ(recuperacao.find(outro), std::string::npos) << recuperacao;
    }
    EXPECT_EQ(mensagens.find("NÃO desfeitos"), std::string::npos) << mensagens;
    EXPECT_EQ(mensagens.find("reimprimir"), std::string::npos) << "no coupon to reprint";
    // front() is evaluated only when the check fails, and then the list has at least one name.
    EXPECT_TRUE(ArquivosDeixados().empty()) << ArquivosDeixados().front();
}

INSTANTIATE_TEST_SUITE_P(Handler, QuedaHandlerTEF, ::testing::ValuesIn(Linhas),
                         [](const ::testing::TestParamInfo<Linha>& Info) {
                             // The name becomes part of the test name, so it must be unique among
                             // the rows and made of letters, digits or underscores.
                             return std::string(Info.param.Nome);
                         });

} // namespace
