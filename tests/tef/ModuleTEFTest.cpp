// The TEF handler against the in-process fake TEF client and the stand-in job service served
// on loopback.

#include "TefTestSupport.h"

#include "FakeBaneseClient.h"

#include "JobService.h"
#include "ModuleTEF.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#if __has_include("IpeTEFDCliSiTef.h")
#include "IpeTEFDCliDTEF.h"
#include "IpeTEFDCliSiTef.h"
#include "IpeTEFDVeSPague.h"
// Marks that the real provider headers are present. The last test needs their concrete types for
// its casts, so it is compiled only when this is set.
#define CORVID_TEF_PROVEDORES_COM_EVENTOS 1
#endif

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;

// The stand-in job service on a port of its own; every job request it got is kept.
class ServicoJobs {
public:
    // The constructor returns only once the server is answering, so a test can hand Porta() to the
    // handler straight away without a first request being refused.
    explicit ServicoJobs(const Json& Seed) : fServico(Seed) {
        fServidor.Post(".*", [this](const httplib::Request& Pedido, httplib::Response& Resposta) {
            // Parsing with exceptions off turns a malformed body into a discarded value instead of
            // a throw inside the server. The request is kept before it is handled, so it is
            // counted even when the service answers with an error.
            fPedidos.push_back(Json::parse(Pedido.body, nullptr, false));
            const TStandinReply r = fServico.Handle(Pedido.method, Pedido.target, Pedido.body);
            Resposta.status = r.Status;
            Resposta.set_content(r.Body, "application/json");
        });
        // The port is bound before the thread starts, so fPorta is already final when the
        // constructor goes on. The thread only runs the accept loop on the socket bound here.
        fPorta = fServidor.bind_to_any_port("127.0.0.1");
        fThread = std::thread([this] { fServidor.listen_after_bind(); });
        // A stop that comes before the server runs would not end it.
        while (!fServidor.is_running()) {
            std::this_thread::yield();
        }
    }
    // stop() makes listen_after_bind return, which lets the join finish. Destroying a std::thread
    // that is still joinable would end the whole process.
    ~ServicoJobs() {
        fServidor.stop();
        fThread.join();
    }
    int Porta() const { return fPorta; }
    const std::vector<Json>& Pedidos() const { return fPedidos; }

private:
    TJobService fServico;
    httplib::Server fServidor;
    int fPorta = 0;
    std::thread fThread;
    std::vector<Json> fPedidos;
};

// A port on 127.0.0.1 nothing listens on.
int PortaFechada() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the system picks a free one, and getsockname below
    // reads back which. There is no listen on the socket and it is closed before the return, so a
    // connection to that number is refused.
    bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco);
    socklen_t tamanho = sizeof endereco;
    getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
    close(fd);
    return ntohs(endereco.sin_port);
}

// Builds a seed with one store in the shape the job service expects: an array under config.tEF,
// one object per store. The waits of 20 and 5 and the two true flags are read back in the
// preparation test, so changing them here means changing them there.
Json Configuracao(const std::string& Loja, const std::string& GP) {
    Json tef = Json::object();
    tef["enterprise"] = Loja;
    tef["gP"] = GP;
    tef["gPAuto"] = true;
    tef["multiCards"] = true;
    tef["waitSleep"] = 20;
    tef["sTS"] = 5;
    tef["issuer"] = Json::array();
    Json seed;
    seed["config"]["tEF"] = Json::array({tef});
    return seed;
}

// The screen under the handler: a fake clock instead of sleeping, the fake client answering
// between the steps of a wait, and every box, question and input block recorded.
class InterfaceTeste : public THandleTEFInterface {
public:
    explicit InterfaceTeste(RelogioFalso* Relogio) : fRelogio(Relogio) {}
    // This is where a wait makes progress. Each sleep moves the fake clock by the time asked for
    // and then runs AoDormir, so timeouts pass without real time and the fake client gets its turn
    // between two looks of the handler.
    void Sleep(int Milisegundos) override {
        // The count runs over the life of the screen, not per wait, and is not reset by a second
        // Preparar. The limit turns an endless loop into a failed test instead of a hung run.
        if (++Sonos > 100000) {
            throw std::runtime_error("a wait that never ends");
        }
        fRelogio->Avancar(Milisegundos);
        if (AoDormir) {
            AoDormir();
        }
    }
    void ProcessarMensagens() override { ++Processamentos; }
    bool BloquearEntrada(bool Bloqueia) override {
        Bloqueios.push_back(Bloqueia);
        return true;
    }
    // Reports success without starting anything; the path is kept so that a test can check which
    // program would have been launched.
    bool IniciarPrograma(const fs::path& Programa, const std::vector<std::string>&) override {
        Iniciados.push_back(Programa.string());
        return true;
    }
    void Busy(bool Trabalhando) override { Ocupado.push_back(Trabalhando); }
    void MessageBox(const std::string& Texto) override { Caixas.push_back(Texto); }
    // Questions go into the same list as message boxes, so a test that expects Caixas to be empty
    // also proves that nothing was asked.
    bool Question(const std::string& Texto) override {
        Caixas.push_back(Texto);
        return RespostaSim;
    }
    // Hands back Escolha without checking it against the options. A test can therefore return an
    // index outside the menu and see how the handler deals with it.
    int Menu(const std::string& Titulo, const std::vector<std::string>&) override {
        Caixas.push_back(Titulo);
        return Escolha;
    }

    // May be null, and then time still passes but no client answers. Tests use that to play a
    // client that has stopped.
    std::function<void()> AoDormir;
    int Sonos = 0;
    int Processamentos = 0;
    std::vector<bool> Bloqueios;
    std::vector<bool> Ocupado;
    std::vector<std::string> Iniciados;
    std::vector<std::string> Caixas;
    bool RespostaSim = false;
    // The default of -1 stands for no choice made; menu indexes start at 0.
    int Escolha = -1;

private:
    RelogioFalso* fRelogio;
};

class HandlerTEF : public ::testing::Test {
protected:
    void SetUp() override {
        fPasta = std::make_unique<PastaTemporaria>();
        fRelogio = std::make_unique<RelogioFalso>();
        fInterface = std::make_shared<InterfaceTeste>(fRelogio.get());
        // The hook looks at fCliente on each call instead of capturing a client, so it follows the
        // client that a later Preparar puts in place and does nothing while there is none.
        fInterface->AoDormir = [this] {
            if (fCliente) {
                fCliente->Poll();
            }
        };
        Roteiro("");
    }
    // The handler goes first because it shares the screen and talks to the service. Once it has
    // let go, resetting fInterface destroys the screen, and only then may the clock go, since the
    // screen holds a plain pointer to it.
    void TearDown() override {
        fHandler.reset();
        fServico.reset();
        fInterface.reset();
        fRelogio.reset();
        fPasta.reset();
    }

    // Replaces the whole script. The temporary stream is closed at the end of the statement, so
    // the text is on disk before the next line runs. The tests call this before Preparar, which
    // builds the client on that path.
    void Roteiro(const std::string& Texto) {
        std::ofstream(fPasta->Raiz() / "roteiro.txt", std::ios::trunc) << Texto;
    }

    // The handler against a job service with this seed and a client serving the provider's
    // exchange files.
    void Preparar(const Json& Seed, TIpeTEFDTipo Cliente = gpTefDial) {
        // Assigning to a unique_ptr builds the new object before the old one is destroyed. Tests
        // that prepare twice therefore reset fHandler first, so that two handlers do not exist
        // side by side over the same files.
        fServico = std::make_unique<ServicoJobs>(Seed);
        fHandler = std::make_unique<THandleTEF>();
        fHandler->SetInterface(fInterface);
        fHandler->ServiceHost = "127.0.0.1";
        fHandler->ServicePort = fServico->Porta();
        // The three callbacks append to lists of the fixture that Preparar does not clear. After a
        // second Preparar they still hold the texts of the first handler unless the test clears
        // them.
        fHandler->OnResponse = [this](THandleTEF&, const std::string& M) {
            fRespostas.push_back(M);
        };
        fHandler->OnMessageOp = [this](THandleTEF&, const std::string& M) {
            fOperador.push_back(M);
        };
        fHandler->OnMessageCli = [this](THandleTEF&, const std::string& M) {
            fCliente_.push_back(M);
        };
        // Cliente chooses whose files the fake client serves, independently of the provider named
        // in the seed. The two must agree for a payment to be answered through FakeTefClient.
        TIpeTEFDClass* provedor = fHandler->CompTEF().Provedor(Cliente);
        // A provider without a request file gets no fake client, and fCliente is left as it was.
        // Tests that bring a client of their own use this and must not call Recebidos, which
        // dereferences fCliente.
        if (provedor != nullptr && !provedor->ArqReq().empty()) {
            const fs::path req = NativePath(provedor->ArqReq());
            const fs::path resp = NativePath(provedor->ArqResp());
            const fs::path sts = NativePath(provedor->ArqSTS());
            fs::create_directories(req.parent_path());
            fs::create_directories(resp.parent_path());
            fs::create_directories(sts.parent_path());
            // A fresh client per Preparar means that Recebidos covers only what was sent since
            // then, which the restart tests rely on when they count confirmations and undos.
            fCliente = std::make_unique<FakeTefClient>(FakeTefClient::Pastas{req, resp, sts},
                                                       fPasta->Raiz() / "roteiro.txt", fs::path());
        }
    }

    std::vector<std::string> Recebidos(const std::string& Header) const {
        std::vector<std::string> achados;
        for (const auto& r : fCliente->Recebidos()) {
            // rfind with position 0 is a prefix test. The semicolon makes the header match as a
            // whole word, so "CRT" finds entries that begin with "CRT;" and not a longer header
            // that starts with the same letters.
            if (r.rfind(Header + ";", 0) == 0) {
                achados.push_back(r);
            }
        }
        return achados;
    }

    // The texts of the status line, without the rounds of the waits.
    std::vector<std::string> Respostas() const {
        std::vector<std::string> textos;
        for (const auto& r : fRespostas) {
            if (r != "Aguardar Resposta") {
                textos.push_back(r);
            }
        }
        return textos;
    }

    // Matches a part of a text, and searches the unfiltered list, so it also sees the rounds that
    // Respostas leaves out.
    bool Respondeu(const std::string& Trecho) const {
        for (const auto& r : fRespostas) {
            if (r.find(Trecho) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<PastaTemporaria> fPasta;
    std::unique_ptr<RelogioFalso> fRelogio;
    std::shared_ptr<InterfaceTeste> fInterface;
    std::unique_ptr<ServicoJobs> fServico;
    std::unique_ptr<FakeTefClient> fCliente;
    std::unique_ptr<THandleTEF> fHandler;
    // fCliente_ with the underscore collects the texts meant for the customer; fCliente is the
    // fake client. Members are destroyed in reverse order, so a handler still alive would go
    // before the client and the service.
    std::vector<std::string> fRespostas, fOperador, fCliente_;
};

// The seed spells the store LOJA01 and the test asks for loja01, so the lookup has to ignore
// letter case. The rest checks that each setting of the seed reached the component.
TEST_F(HandlerTEF, PreparationTakesTheStoresConfigurationFromTheJobService) {
    Preparar(Configuracao("LOJA01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");

    ASSERT_EQ(fServico->Pedidos().size(), 1u);
    EXPECT_EQ(fServico->Pedidos()[0]["module"]["name"], "tef");
    EXPECT_EQ(fServico->Pedidos()[0]["module"]["proc"], "Config");
    TIpeTEFD& tef = fHandler->CompTEF();
    EXPECT_EQ(tef.GPAtual(), gpTefDial);
    EXPECT_TRUE(tef.Inicializado(gpTefDial));
    // A Tag of 1 marks a completed preparation; the tests for a failed one check that it is not 1.
    EXPECT_EQ(tef.Tag, 1);
    EXPECT_TRUE(tef.MultiplosCartoes());
    EXPECT_EQ(tef.EsperaSleep(), 20);
    EXPECT_EQ(tef.EsperaSTS(), 5);
    EXPECT_FALSE(tef.AutoFinalizarCupom());
    EXPECT_TRUE(tef.CHQEmGerencial);
    EXPECT_EQ(Respostas(), (std::vector<std::string>{"Inicializar", "Gerenciador Padrão Ativado"}));
    EXPECT_EQ(fInterface->Iniciados,
              std::vector<std::string>{NativePath(R"(C:\TEF_DIAL\tef_dial.exe)").string()})
        << "a file-exchange provider is activated";
    EXPECT_TRUE(fInterface->Caixas.empty());

    // Ending is idempotent: the second call may neither fail nor report again, which the count of
    // a single "Finalizado" below proves. The check of back() alone would pass with two.
    fHandler->EndTEF("loja01");
    EXPECT_FALSE(tef.Inicializado(gpTefDial));
    EXPECT_EQ(fRespostas.back(), "Finalizado");
    fHandler->EndTEF("loja01");
    EXPECT_EQ(fRespostas.back(), "Finalizado") << "a second end does nothing";
    EXPECT_EQ(std::count(fRespostas.begin(), fRespostas.end(), "Finalizado"), 1);
}

// Passing tipo to Preparar puts the fake client on the files of the expected provider. If the name
// were resolved to another one, the request would land elsewhere and no CRT would be counted.
TEST_F(HandlerTEF, TheProviderIsChosenByItsIdentifierInAnyLetterCase) {
    const std::pair<const char*, TIpeTEFDTipo> casos[] = {
        {"gpTefDisc", gpTefDisc}, {"GPHIPERTEF", gpHiperTef}, {"gptefgpu", gpTefGpu}};
    for (const auto& [nome, tipo] : casos) {
        SCOPED_TRACE(nome);
        Preparar(Configuracao("loja01", nome), tipo);
        fHandler->PrepareTEFConp("LOJA01");
        EXPECT_EQ(fHandler->CompTEF().GPAtual(), tipo);
        EXPECT_TRUE(fHandler->CompTEF().Inicializado(tipo));
        // The script is empty here, so this also shows that the fake client approves a payment it
        // has no line for. Several later tests depend on that default.
        const TAutorization a = fHandler->Payment(10, "LOJA01", "1", "5");
        EXPECT_TRUE(a.Success);
        EXPECT_EQ(Recebidos("CRT").size(), 1u);
        fHandler.reset();
    }
}

// The configuration expects identifiers such as gpTefDial, and "TEF_DIAL" is not one of them even
// though the message shows it as the name of the provider in use. The mistake costs one message
// box, and payments still work.
TEST_F(HandlerTEF, AnUnknownProviderKeepsTheProviderInUseAndSaysWhatToFix) {
    Preparar(Configuracao("loja01", "TEF_DIAL"));
    fHandler->PrepareTEFConp("loja01");
    EXPECT_EQ(fInterface->Caixas,
              std::vector<std::string>{
                  "O gerenciador TEF \"TEF_DIAL\" da loja \"loja01\" não é conhecido; o "
                  "gerenciador TEF_DIAL continua em uso. Corrija o nome do gerenciador na "
                  "configuração TEF do serviço DFe."});
    EXPECT_EQ(fHandler->CompTEF().GPAtual(), gpTefDial);
    EXPECT_TRUE(fHandler->CompTEF().Inicializado(gpTefDial));
    EXPECT_TRUE(fHandler->Payment(10, "loja01", "1", "5").Success);
}

// Guards the seed shipped for the demonstration against drifting away from the identifiers the
// handler accepts.
TEST_F(HandlerTEF, TheDemoSeedNamesAProviderTheHandlerKnows) {
    std::ifstream arquivo(CORVID_DEMO_SEED);
    const Json demo = Json::parse(arquivo);
    Preparar(demo["jobs"]);
    fHandler->PrepareTEFConp("Loja01");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(fInterface->Caixas.empty()) << fInterface->Caixas.front();
    EXPECT_EQ(fHandler->CompTEF().GPAtual(), gpTefDial);
    EXPECT_TRUE(fHandler->CompTEF().Inicializado(gpTefDial));
}

// A missing store is an error, unlike an unknown provider, because there are no settings to work
// with. The handler must stay unprepared and send nothing to the client.
TEST_F(HandlerTEF, AStoreWithoutTEFSettingsIsNotPreparedAndTheErrorSaysWhatToFix) {
    Preparar(Configuracao("outra", "gpTefDial"));
    try {
        fHandler->PrepareTEFConp("loja01");
        // FAIL() returns from the test and does not throw, so the catch below cannot swallow it.
        FAIL() << "no error";
    } catch (const EIpeTEFDErro& e) {
        EXPECT_STREQ(e.what(), "A loja \"loja01\" não tem configuração TEF no serviço DFe. "
                               "Cadastre a loja na configuração TEF do serviço DFe ou mude o "
                               "TEF do PDV para \"NÃO INTEGRADO\".");
    }
    EXPECT_NE(fHandler->CompTEF().Tag, 1);
    EXPECT_FALSE(fHandler->CompTEF().Inicializado(gpTefDial));
    EXPECT_TRUE(fCliente->Recebidos().empty());
}

TEST_F(HandlerTEF, AJobServiceThatIsDownStopsThePreparationWithWhatToCheck) {
    Preparar(Configuracao("loja01", "gpTefDial"));
    const int porta = PortaFechada();
    fHandler->ServicePort = porta;
    try {
        fHandler->PrepareTEFConp("loja01");
        FAIL() << "no error";
    } catch (const EIpeTEFDErro& e) {
        const std::string texto = e.what();
        // Compares only the start of the message. What follows the colon is the reason of the
        // failed connection, which this check leaves open.
        EXPECT_EQ(texto.rfind("Não foi possível obter a configuração TEF do serviço DFe em "
                              "127.0.0.1:" +
                                  std::to_string(porta) + ": ",
                              0),
                  0u)
            << texto;
        EXPECT_NE(texto.find("Verifique se o serviço está no ar"), std::string::npos);
    }
    EXPECT_NE(fHandler->CompTEF().Tag, 1);
    // A failed preparation must not leave a half-ready handler: the payment is rejected before a
    // request is written, as the empty list of the client confirms at the end.
    try {
        fHandler->Payment(10, "loja01", "1", "5");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "TEF não inicializado.");
    }
    EXPECT_TRUE(fCliente->Recebidos().empty());
}

// Follows two cards of one sale through the exchange. The first is confirmed on the way to the
// second, the second stays pending, and ConfirmSalePayments sends the one confirmation still owed,
// so that there are two CNF for two cards and not three.
TEST_F(HandlerTEF, TwoApprovedPaymentsEachReadTheirOwnResponseAndAreConfirmedOnce) {
    Roteiro("CRT ok nsu=000123 rede=CIELO\nCRT ok nsu=000456 rede=REDE\n");
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    // The simulated printer is free at "L", goes to "P" once a payment is on the coupon, and must
    // be back at "L" after the confirmation so that the next sale can start.
    EXPECT_EQ(fHandler->EstadoECF(), "L");

    const TAutorization a = fHandler->Payment(12.5, "loja01", "03", "104", "V1");
    EXPECT_TRUE(a.Success);
    // Code carries the NSU that the client gave in its response, leading zeros included, so it
    // must stay text.
    EXPECT_EQ(a.Code, "000123");
    EXPECT_EQ(a.Rede, "CIELO");
    EXPECT_EQ(a.Parcela, 0);
    EXPECT_TRUE(Respondeu("Pagamento [Cartao:12,50][NSU:000123][Rede:CIELO]"));
    const TAutorization b = fHandler->Payment(7, "loja01", "03", "104", "V1");
    EXPECT_TRUE(b.Success);
    EXPECT_EQ(b.Code, "000456");
    EXPECT_EQ(b.Rede, "REDE");
    EXPECT_EQ(fHandler->SalePayments().size(), 2u);
    // With several cards the client takes a new card only once the one before is confirmed;
    // the last one waits for the NFC-e.
    ASSERT_EQ(Recebidos("CNF").size(), 1u);
    EXPECT_TRUE(fHandler->SalePayments()[0].Confirmada);
    EXPECT_FALSE(fHandler->SalePayments()[1].Confirmada);
    EXPECT_EQ(fHandler->EstadoECF(), "P");

    // The result covers both cards, also the one confirmed earlier, and ties both to the NFC-e
    // number 104.
    const auto resultados = fHandler->ConfirmSalePayments("V1", 104);
    ASSERT_EQ(resultados.size(), 2u);
    for (const auto& r : resultados) {
        EXPECT_EQ(r.Outcome, TCardOutcome::Confirmed) << r.NSU;
        EXPECT_EQ(r.NFCeNumber, 104);
    }

    const auto crt = Recebidos("CRT");
    ASSERT_EQ(crt.size(), 2u);
    // Amounts travel in cents without a separator: 12.5 becomes 1250, while the status text above
    // shows it as 12,50.
    EXPECT_NE(crt[0].find("003-000 = 1250"), std::string::npos) << crt[0];
    EXPECT_NE(crt[0].find("002-000 = 104"), std::string::npos) << "the coupon is linked";
    const auto cnf = Recebidos("CNF");
    ASSERT_EQ(cnf.size(), 2u);
    EXPECT_NE(cnf[0].find("012-000 = 000123"), std::string::npos);
    EXPECT_NE(cnf[1].find("012-000 = 000456"), std::string::npos);
    EXPECT_TRUE(fHandler->CompTEF().RespostasPendentes().Vazia());
    EXPECT_TRUE(Recebidos("NCN").empty());
    EXPECT_EQ(fHandler->EstadoECF(), "L") << "the printer is free again after the confirmation";
    EXPECT_TRUE(fHandler->SalePayments().empty());
    // The backup of a pending response has to disappear once the card is settled, or the next
    // start would take the card for a leftover. Files ending in .seq are allowed to remain.
    EXPECT_TRUE(fs::is_empty(fPasta->Raiz() / "host" / "TEF") ||
                std::all_of(fs::directory_iterator(fPasta->Raiz() / "host" / "TEF"),
                            fs::directory_iterator(),
                            [](const auto& e) { return e.path().extension() == ".seq"; }))
        << "no backup left";
}

TEST_F(HandlerTEF, APaymentReadsItsOwnResponseWhenAnotherIsStillPending) {
    Roteiro("CRT ok nsu=000777 rede=CIELO\n");
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    // Puts a foreign response at the head of the pending list. A payment that read the first
    // pending entry instead of its own would return 000001 here, not 000777.
    auto anterior = std::make_unique<TIpeTEFDRespTXT>();
    anterior->Conteudo().GravaInformacao(0, 0, "CRT");
    anterior->Conteudo().GravaInformacao(12, 0, "000001");
    // The lines above write raw fields; this copies them into the properties that the rest of the
    // component reads.
    anterior->ConteudoToProperty();
    fHandler->CompTEF().RespostasPendentes().Add(std::move(anterior));

    const TAutorization a = fHandler->Payment(10, "loja01", "1", "5");
    ASSERT_TRUE(a.Success);
    EXPECT_EQ(a.Code, "000777");
    EXPECT_EQ(a.Rede, "CIELO");
}

// A refusal is a normal result with empty fields, not an exception. No CNF may follow, since there
// is no transaction to confirm.
TEST_F(HandlerTEF, ARefusedCardRecordsNothingAndConfirmsNothing) {
    Roteiro("CRT refuse operador=SALDO_INSUFICIENTE\n");
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    const TAutorization a = fHandler->Payment(10, "loja01", "1", "5");
    EXPECT_FALSE(a.Success);
    EXPECT_EQ(a.Code, "");
    EXPECT_EQ(a.Rede, "");
    EXPECT_EQ(a.Parcela, 0);
    EXPECT_EQ(fRespostas.back(), "Transação Negada");
    EXPECT_TRUE(Recebidos("CNF").empty());
    EXPECT_TRUE(fHandler->SalePayments().empty());
    // The message may come on the operator display or in a box; either counts, so both lists are
    // searched.
    bool mostrou = false;
    for (const auto& m : fOperador) {
        mostrou = mostrou || m.find("SALDO_INSUFICIENTE") != std::string::npos;
    }
    for (const auto& m : fInterface->Caixas) {
        mostrou = mostrou || m.find("SALDO_INSUFICIENTE") != std::string::npos;
    }
    EXPECT_TRUE(mostrou) << "the client's message reaches the operator";
}

// The rows run in order on one handler, and each starts from the state the row before left. Moving
// or removing a row can change what the later ones prove.
TEST_F(HandlerTEF, TheSimulatedPrinterStateFollowsTheCommands) {
    Preparar(Configuracao("loja01", "gpTefDial"));
    TIpeTEFD& tef = fHandler->CompTEF();
    fHandler->PrepareTEFConp("loja01");
    struct Passo {
        std::function<void()> Comando;
        const char* Estado;
    };
    // The payment row leaves "P" and the confirmation after it has to name the same sale key, V1,
    // to get back to "L". The last two rows show that closing a coupon also frees the printer from
    // an open management report.
    const Passo passos[] = {
        {[&] { tef.ComandarECF(opeAbreGerencial); }, "G"},
        {[&] { tef.ComandarECF(opeFechaGerencial); }, "L"},
        {[&] { tef.ECFAbreVinculado("", "01", 10); }, "C"},
        {[&] { tef.ComandarECF(opeFechaVinculado); }, "L"},
        {[&] { fHandler->Payment(10, "loja01", "1", "5", "V1"); }, "P"},
        {[&] { fHandler->ConfirmSalePayments("V1", 5); }, "L"},
        {[&] { tef.ComandarECF(opeCancelaCupom); }, "L"},
        {[&] { tef.ComandarECF(opeAbreGerencial); }, "G"},
        {[&] { tef.ComandarECF(opeFechaCupom); }, "L"},
    };
    for (const auto& passo : passos) {
        passo.Comando();
        EXPECT_EQ(tef.InfoECFAsString(ineEstadoECF), passo.Estado);
    }
}

TEST_F(HandlerTEF, AdministrationAfterPaymentsPrintsItsReceiptsThroughTheSimulatedPrinter) {
    // The ADM line is still there when the administration asks for it, although two payments come
    // first; they get the default approval.
    Roteiro("ADM ok lines=2\n");
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    ASSERT_TRUE(fHandler->Payment(10, "loja01", "1", "5", "V1").Success);
    ASSERT_TRUE(fHandler->Payment(5, "loja01", "1", "5", "V1").Success);
    fHandler->ConfirmSalePayments("V1", 5);
    // Drops the texts of the payments, so the checks below can only be met by the administration.
    fRespostas.clear();

    fHandler->Administration("loja01");

    EXPECT_EQ(Recebidos("ADM").size(), 1u);
    EXPECT_TRUE(Recebidos("NCN").empty()) << "the receipt printed, nothing was undone";
    // The receipt lines are accepted with or without the quotes around them; order and line ends
    // are fixed in both forms.
    EXPECT_TRUE(Respondeu("GERENCIAL:\"ADM CARTÃO LINHA 1\"\r\n\"ADM CARTÃO LINHA 2\"\r\n") ||
                Respondeu("GERENCIAL:ADM CARTÃO LINHA 1\r\nADM CARTÃO LINHA 2\r\n"))
        << ::testing::PrintToString(fRespostas);
    EXPECT_EQ(fRespostas.back(), "Administrativo TEF");
    EXPECT_EQ(Recebidos("CNF").size(), 3u) << "two payments and the administrative function";
    EXPECT_EQ(fServico->Pedidos().size(), 2u) << "the administration prepares again";
}

// The order of block and release is what counts: the first entry must block and the last must
// release. The second half makes the screen throw while the receipt is shown, to prove that the
// release also happens when the exception leaves Administration.
TEST_F(HandlerTEF, InputIsBlockedForTheReceiptsAndGivenBackAlsoWhenTheScreenFails) {
    Roteiro("ADM ok lines=2\nADM ok lines=2\n");
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->Administration("loja01");
    ASSERT_FALSE(fInterface->Bloqueios.empty());
    EXPECT_TRUE(fInterface->Bloqueios.front());
    EXPECT_FALSE(fInterface->Bloqueios.back());

    fInterface->Bloqueios.clear();
    // Replaces the recording callback, so from here on fRespostas no longer grows. The throw is
    // tied to the receipt text, which comes while input is blocked.
    fHandler->OnResponse = [](THandleTEF&, const std::string& M) {
        if (M.rfind("GERENCIAL:", 0) == 0) {
            throw std::runtime_error("tela fechada");
        }
    };
    EXPECT_THROW(fHandler->Administration("loja01"), std::runtime_error);
    ASSERT_FALSE(fInterface->Bloqueios.empty());
    EXPECT_TRUE(fInterface->Bloqueios.front());
    EXPECT_FALSE(fInterface->Bloqueios.back());
    EXPECT_FALSE(fHandler->CompTEF().TecladoBloqueado());
}

// Busy must come as exactly one pair of true and false per outer operation. A nested preparation
// that reported for itself would give four entries instead of two.
TEST_F(HandlerTEF, TheScreenTakesNoInputWhileAnOperationRunsAndGetsItBackOnEveryRoad) {
    Roteiro("CRT ok\nCRT silent\n");
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->Administration("loja01"); // prepares inside: one operation
    EXPECT_EQ(fInterface->Ocupado, (std::vector<bool>{true, false}));

    fInterface->Ocupado.clear();
    bool ocupadoNaEspera = false;
    // Looks at the busy state from inside the wait. Checking the list afterwards would only show
    // the pair, not that the screen was busy while the client was awaited.
    fHandler->OnResponse = [&](THandleTEF&, const std::string& M) {
        if (M == "Aguardar Resposta") {
            ocupadoNaEspera = !fInterface->Ocupado.empty() && fInterface->Ocupado.back();
        }
    };
    ASSERT_TRUE(fHandler->Payment(10, "loja01", "1", "5").Success);
    EXPECT_TRUE(ocupadoNaEspera);
    EXPECT_EQ(fInterface->Ocupado, (std::vector<bool>{true, false}));

    fInterface->Ocupado.clear();
    // A silent client makes the handler wait until its limit passes on the fake clock and then
    // throw. The false entry must still follow, or the window would stay closed to the operator.
    EXPECT_THROW(fHandler->Payment(10, "loja01", "1", "5"), std::exception); // never answered
    EXPECT_EQ(fInterface->Ocupado, (std::vector<bool>{true, false}));
}

// The first and the last text are the plain message, and the countdown lies between them, which is
// why the number of steps below is the number of texts less two.
TEST_F(HandlerTEF, ReceiptTearOffCountsDownOnTheOperatorDisplay) {
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    fOperador.clear();
    const TDateTime inicio = Now();
    const int processados = fInterface->Processamentos;
    fHandler->CompTEF().DoExibeMsg(opmDestaqueVia, "Destaque a 1ª via");

    ASSERT_GE(fOperador.size(), 3u);
    EXPECT_EQ(fOperador.front(), "Destaque a 1ª via");
    EXPECT_EQ(fOperador.back(), "Destaque a 1ª via");
    // The count begins at 2, not 3, and the last step shows 0.
    EXPECT_EQ(fOperador[1], "Destaque a 1ª via 2");
    EXPECT_EQ(fOperador[fOperador.size() - 2], "Destaque a 1ª via 0");
    // Every 200 ms until past the 3 seconds: 15 steps, or 16 when the clock's fractions of a
    // day land exactly on the end.
    const int passos = static_cast<int>(fOperador.size()) - 2;
    EXPECT_GE(passos, 15);
    EXPECT_LE(passos, 16);
    // TDateTime counts in days, so the difference times 86400 gives seconds; 16 steps of 200 ms,
    // for example, come to 3.2.
    const double segundos = (Now() - inicio) * 86400.0;
    EXPECT_GT(segundos, 3.0);
    EXPECT_LT(segundos, 3.5);
    EXPECT_EQ(fInterface->Processamentos - processados, passos + 1)
        << "the window is kept alive at every step and once more at the end";
}

// How a card is given back depends on how far it got. The first was confirmed to make room for the
// second, so it needs a cancellation of its own (CNC), while the second is still pending and is
// simply not confirmed (NCN).
TEST_F(HandlerTEF, TheCardsOfALostSaleAreUndoneOrCancelledAndTheOperatorToldWhich) {
    Roteiro("CRT ok nsu=000123 rede=CIELO\nCRT ok nsu=000456 rede=REDE\n");
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    ASSERT_TRUE(fHandler->Payment(4, "loja01", "1", "5", "V1").Success);
    ASSERT_TRUE(fHandler->Payment(6, "loja01", "1", "5", "V1").Success);
    const auto resultados = fHandler->UndoSalePayments();
    ASSERT_EQ(resultados.size(), 2u);
    EXPECT_EQ(resultados[0].Outcome, TCardOutcome::Cancelled) << "confirmed for the second card";
    EXPECT_EQ(resultados[1].Outcome, TCardOutcome::Undone);
    ASSERT_EQ(Recebidos("CNC").size(), 1u);
    EXPECT_NE(Recebidos("CNC")[0].find("012-000 = 000123"), std::string::npos);
    ASSERT_EQ(Recebidos("NCN").size(), 1u);
    EXPECT_NE(Recebidos("NCN")[0].find("012-000 = 000456"), std::string::npos);
    EXPECT_TRUE(fHandler->SalePayments().empty());
    EXPECT_TRUE(fHandler->CompTEF().RespostasPendentes().Vazia());
    const std::string mensagem = CardResultsMessage(resultados);
    // CardResultsMessage groups the cards by outcome under one heading each, so network, NSU and
    // amount are checked together with the heading they must stand under.
    EXPECT_NE(mensagem.find("Cartões desfeitos no TEF:\nRede: REDE  NSU: 000456  Valor: R$ 6,00"),
              std::string::npos)
        << mensagem;
    EXPECT_NE(mensagem.find("Cartões cancelados no TEF:\nRede: CIELO  NSU: 000123"),
              std::string::npos)
        << mensagem;
    // "NÃO" occurs in the heading for cards that could not be given back, so its absence shows
    // that no card landed in that group.
    EXPECT_EQ(mensagem.find("NÃO"), std::string::npos);
}

// One refused cancellation must not stop the loop over the cards. The customer is still charged
// for the first one, so the message has to name it with its NSU and amount and say where to
// reverse it.
TEST_F(HandlerTEF, ACancellationThatIsRefusedIsNamedAndTheOthersAreStillUndone) {
    Roteiro("CRT ok nsu=000123 rede=CIELO\nCRT ok nsu=000456 rede=REDE\nCNC refuse\n");
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    ASSERT_TRUE(fHandler->Payment(4, "loja01", "1", "5", "V1").Success);
    ASSERT_TRUE(fHandler->Payment(6, "loja01", "1", "5", "V1").Success);
    const auto resultados = fHandler->UndoSalePayments();
    ASSERT_EQ(resultados.size(), 2u);
    EXPECT_EQ(resultados[0].Outcome, TCardOutcome::NotReversed);
    EXPECT_EQ(resultados[0].NSU, "000123");
    EXPECT_EQ(resultados[1].Outcome, TCardOutcome::Undone) << "the second card is still undone";
    const std::string mensagem = CardResultsMessage(resultados);
    EXPECT_NE(mensagem.find("Cartões NÃO desfeitos no TEF (o cliente continua cobrado):\nRede: "
                            "CIELO  NSU: 000123  Valor: R$ 4,00"),
              std::string::npos)
        << mensagem;
    EXPECT_NE(mensagem.find("Estes cartões devem ser estornados nas Funções Administrativas TEF "
                            "ou com a adquirente."),
              std::string::npos);
    // The heading for cards not reversed has a parenthesis before its colon, so this text can only
    // match the heading for undone cards. CIELO must not appear there.
    EXPECT_EQ(mensagem.find("desfeitos no TEF:\nRede: CIELO"), std::string::npos);

    // The card not reversed is kept aside as a record and not settled again at the next start.
    fHandler.reset();
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    EXPECT_TRUE(fHandler->RecoveredCards().empty());
    EXPECT_EQ(Recebidos("CNC").size(), 0u);
}

// Each case plays a payment, a stop in the middle of the sale, and a restart on the same folder.
// What SaleFate says about the sale decides: issued confirms the card, not issued undoes it,
// unsettled keeps it without a word to the client. Without SaleFate the card is undone.
TEST_F(HandlerTEF, ALeftoverCardIsSettledAtStartByItsSalesFateAndTheOperatorToldWhich) {
    struct Caso {
        const char* Nome;
        // False leaves SaleFate unset, and Destino then has no effect on the case.
        bool ComDestino;
        TSaleFate Destino;
        const char* Liquidacao; // what the client gets for the card at the restart
        const char* Viu;
        TCardOutcome Desfecho;
    };
    const Caso casos[] = {
        {"issued", true, TSaleFate::Issued, "CNF",
         "Cartões confirmados no TEF:\nRede: CIELO  "
         "NSU: 000123  Valor: R$ 10,00  NFC-e: 900",
         TCardOutcome::Confirmed},
        {"not issued", true, TSaleFate::NotIssued, "NCN", "Cartões desfeitos no TEF:\nRede: CIELO",
         TCardOutcome::Undone},
        {"not known yet", true, TSaleFate::Unsettled, "",
         "Cartões mantidos até que se saiba se a NFC-e da venda foi emitida:\nRede: CIELO",
         TCardOutcome::Kept},
        {"no journal", false, TSaleFate::Issued, "NCN",
         "Cartões desfeitos no TEF:", TCardOutcome::Undone},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Nome);
        // Clears the backups of the case before. The "not known yet" case keeps its card on
        // purpose, and that card would otherwise show up as a second one in the next case.
        fs::remove_all(fPasta->Raiz() / "host" / "TEF");
        Roteiro("CRT ok nsu=000123 rede=CIELO\n");
        Preparar(Configuracao("loja01", "gpTefDial"));
        fHandler->PrepareTEFConp("loja01");
        ASSERT_TRUE(fHandler->Payment(10, "loja01", "1", "5", "V7").Success);
        // Dropping the handler without confirming or undoing leaves the backup on disk, which is
        // what the next PrepareTEFConp finds.
        fHandler.reset(); // the point of sale stops with the sale under way

        Roteiro("");
        Preparar(Configuracao("loja01", "gpTefDial"));
        std::vector<std::string> perguntas;
        if (caso.ComDestino) {
            fHandler->SaleFate = [&](const std::string& Chave, int& Numero) {
                // The key recorded here must be the one given to Payment before the stop, so the
                // sale key has to survive in the backup. The number 900 is set in all cases but
                // shows only in the message for the issued sale.
                perguntas.push_back(Chave);
                Numero = 900;
                return caso.Destino;
            };
        }
        // The screen outlives the handler, so boxes from the first run or from an earlier case
        // could otherwise satisfy the search below.
        fInterface->Caixas.clear();
        fHandler->PrepareTEFConp("loja01");
        EXPECT_EQ(perguntas,
                  caso.ComDestino ? std::vector<std::string>{"V7"} : std::vector<std::string>{});
        std::string recebidos;
        for (const char* h : {"CNF", "NCN", "CNC"}) {
            // Joins the headers that occurred, so a single comparison also excludes the others: a
            // card both confirmed and undone would give "CNFNCN" and match no case.
            recebidos += std::string(Recebidos(h).empty() ? "" : h);
        }
        EXPECT_EQ(recebidos, caso.Liquidacao);
        ASSERT_EQ(fHandler->RecoveredCards().size(), 1u);
        EXPECT_EQ(fHandler->RecoveredCards()[0].Outcome, caso.Desfecho);
        EXPECT_EQ(fHandler->RecoveredCards()[0].SaleKey, "V7");
        bool viu = false;
        for (const auto& caixa : fInterface->Caixas) {
            viu = viu || caixa.find(caso.Viu) != std::string::npos;
            EXPECT_EQ(caixa.find("reimprimir"), std::string::npos) << caixa;
        }
        EXPECT_TRUE(viu) << ::testing::PrintToString(fInterface->Caixas);
        // The SaleFate callback refers to locals of this round, so the handler must be gone before
        // they are.
        fHandler.reset();
    }
}

// Once the NFC-e number is known, the decision to confirm is final even if the client cannot be
// reached. It is stored with the card and carried out at the next start.
TEST_F(HandlerTEF, AConfirmationTheClientDoesNotTakeIsFinishedAtTheNextStartForItsNFCe) {
    Roteiro("CRT ok nsu=000123 rede=CIELO\n");
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    ASSERT_TRUE(fHandler->Payment(10, "loja01", "1", "5", "V1").Success);
    // Time still passes in each sleep, so the wait for the client runs into its limit. The result
    // is ConfirmationPending and not an exception.
    fInterface->AoDormir = nullptr; // the client stopped
    const auto resultados = fHandler->ConfirmSalePayments("V1", 77);
    ASSERT_EQ(resultados.size(), 1u);
    EXPECT_EQ(resultados[0].Outcome, TCardOutcome::ConfirmationPending);
    EXPECT_NE(CardResultsMessage(resultados)
                  .find("A confirmação será concluída na próxima inicialização do TEF."),
              std::string::npos);
    fHandler.reset();

    Roteiro("");
    // The same screen object serves the second handler, so the hook has to be put back before the
    // restart, or that client would not answer either.
    fInterface->AoDormir = [this] { fCliente->Poll(); };
    Preparar(Configuracao("loja01", "gpTefDial"));
    bool perguntou = false;
    // The answer is deliberately the opposite of what is stored. Were it consulted, the card would
    // be undone, so the single CNF shows that the stored number 77 decides.
    fHandler->SaleFate = [&](const std::string&, int&) {
        perguntou = true;
        return TSaleFate::NotIssued;
    };
    fHandler->PrepareTEFConp("loja01");
    EXPECT_FALSE(perguntou) << "a card tied to its NFC-e number needs no journal";
    ASSERT_EQ(Recebidos("CNF").size(), 1u);
    EXPECT_TRUE(Recebidos("NCN").empty());
    ASSERT_EQ(fHandler->RecoveredCards().size(), 1u);
    EXPECT_EQ(fHandler->RecoveredCards()[0].Outcome, TCardOutcome::Confirmed);
    EXPECT_EQ(fHandler->RecoveredCards()[0].NFCeNumber, 77);
}

TEST_F(HandlerTEF, BaneseShowsItsAdministrativeMenuAndItsCardOfALostSaleIsNamedNotReversed) {
    Preparar(Configuracao("loja01", "gpBanese"), gpCliSiTef); // no exchange-file client
    // Preparar creates folders only for the provider whose client it builds, so this test makes
    // those for its own client.
    fs::create_directories(NativePath(R"(C:\bcard\req)"));
    fs::create_directories(NativePath(R"(C:\bcard\resp)"));
    FakeBaneseClient banese(NativePath(R"(C:\bcard\req\pergunta.txt)"),
                            NativePath(R"(C:\bcard\resp\resposta.txt)"),
                            NativePath(R"(C:\bcard\resp\status.txt)"));
    // Replaces the fixture's hook with one that refers to a local object, which explains why the
    // handler is reset at the end of the body and not left to TearDown.
    fInterface->AoDormir = [&banese] { banese.Poll(); };
    fHandler->PrepareTEFConp("loja01");
    // The answer is set before the payment because the client replies from within the handler's
    // wait, where the test has no turn of its own.
    banese.Responder({"00", std::string(40, 'A') + std::string(40, 'B')});
    ASSERT_TRUE(fHandler->Payment(12.34, "loja01", "01", "555", "V1").Success);

    const auto resultados = fHandler->UndoSalePayments();
    ASSERT_EQ(resultados.size(), 1u);
    EXPECT_EQ(resultados[0].Outcome, TCardOutcome::NotReversed);
    const std::string mensagem = CardResultsMessage(resultados);
    EXPECT_NE(mensagem.find("Cartões NÃO desfeitos no TEF (o cliente continua cobrado):"),
              std::string::npos)
        << mensagem;
    EXPECT_NE(mensagem.find("Motivo: O cliente Banese"), std::string::npos) << mensagem;
    EXPECT_NE(mensagem.find("Funções Administrativas TEF ou com a adquirente"), std::string::npos);
    EXPECT_EQ(mensagem.find("Cartões desfeitos"), std::string::npos);

    fInterface->Escolha = 0; // reprint the last receipt
    fRespostas.clear();
    fHandler->Administration("loja01");
    ASSERT_FALSE(fInterface->Caixas.empty());
    EXPECT_NE(std::find(fInterface->Caixas.begin(), fInterface->Caixas.end(),
                        "Funções Administrativas Banese"),
              fInterface->Caixas.end());
    // The reprint must bring back the forty As from the receipt of the payment, although the card
    // was reported as not reversed in between.
    EXPECT_TRUE(Respondeu("GERENCIAL:" + std::string(40, 'A')))
        << ::testing::PrintToString(fRespostas);
    fHandler.reset(); // before the client it polls
}

// Checks that the sale passed to Payment reaches the request: coupon 777 appears in field 504-000,
// and the amount of 50 appears as 5000, with two decimals and no separator.
TEST_F(HandlerTEF, TicketCarGetsTheSalesOwnData) {
    Preparar(Configuracao("loja01", "gpTicketCar"), gpCliSiTef); // no exchange-file client
    fs::create_directories(NativePath(R"(C:\TCS\TX)"));
    fs::create_directories(NativePath(R"(C:\TCS\RX)"));
    FakeTicketCarClient ticket(NativePath(R"(C:\TCS\TX\INTTCS.001)"),
                               NativePath(R"(C:\TCS\RX\INTTCS.001)"),
                               NativePath(R"(C:\TCS\RX\INTTCS.RET)"));
    fInterface->AoDormir = [&ticket] { ticket.Poll(); };
    fHandler->PrepareTEFConp("loja01");
    ticket.Responder({0, "", {"LINHA"}});
    ASSERT_TRUE(fHandler->Payment(50, "loja01", "01", "777", "V1").Success);
    // Stops the test here when nothing was sent, since back() on an empty list is undefined.
    ASSERT_FALSE(ticket.Recebidos().empty());
    const std::string pedido = ticket.Recebidos().back();
    for (const char* linha : {"504-000 = 777", "507-000 = 100", "510-000 = 5000", "519-000 = 50000",
                              "509-001 = VENDA"}) {
        EXPECT_NE(pedido.find(linha), std::string::npos) << linha << "\n" << pedido;
    }
    fHandler.reset(); // before the client it polls
}

// A provider whose client is never started from the point of sale, and that asks the
// operator through a menu event of its own.
class ProvedorComMenu : public TIpeTEFDClass {
public:
    explicit ProvedorComMenu(TIpeTEFD* Dono) : TIpeTEFDClass(Dono) {
        // Takes the identifier gpBanese, so the configuration can select this provider by a name
        // the handler already knows.
        SetTipo(gpBanese);
        SetName("ComMenu");
    }
    // The refusal must not break the preparation: the test below expects it to run through to its
    // last message.
    void AtivarGP() override { throw EIpeTEFDErro("ComMenu não pode ser ativado localmente"); }
    void VerificaAtivo() override {}
    void Inicializar() override {
        // Fails without the event, so a successful preparation proves that the events were bound
        // before the provider was initialized.
        if (!OnExibeMenu) {
            throw EIpeTEFDErro("Evento \"OnExibeMenu\" não programado");
        }
        fpInicializado = true;
    }
    std::function<void(const std::string&, const std::vector<std::string>&, int&)> OnExibeMenu;
};

TEST_F(HandlerTEF, AProviderThatRefusesActivationIsNotActivatedAndGetsItsMenuEvents) {
    // Both registrations are static and come before Preparar, so the handler created there already
    // finds the factory and the binding.
    TIpeTEFD::RegistrarProvedor(
        gpBanese, [](TIpeTEFD& Dono) { return std::make_unique<ProvedorComMenu>(&Dono); });
    THandleTEF::RegistrarLigacaoEventos(gpBanese, [](TIpeTEFDClass& Provedor, THandleTEF& H) {
        // The static cast is valid because the factory registered for the same identifier creates
        // exactly this type. The two registrations have to be changed together.
        static_cast<ProvedorComMenu&>(Provedor).OnExibeMenu =
            [&H](const std::string& T, const std::vector<std::string>& O, int& Item) {
                H.HandleExibeMenu(T, O, Item);
            };
    });
    Preparar(Configuracao("loja01", "gpBanese"));
    fHandler->PrepareTEFConp("loja01");
    EXPECT_EQ(fHandler->CompTEF().GPAtual(), gpBanese);
    EXPECT_TRUE(fHandler->CompTEF().Inicializado(gpBanese));
    EXPECT_EQ(fRespostas.back(), "Gerenciador Padrão Ativado");

    auto& provedor = static_cast<ProvedorComMenu&>(*fHandler->CompTEF().Provedor(gpBanese));
    fInterface->Escolha = 1;
    int item = -1;
    provedor.OnExibeMenu("Escolha a Transação", {"1:Cancelamento", "2:Reimpressão"}, item);
    EXPECT_EQ(item, 1);
    EXPECT_EQ(fInterface->Caixas.back(), "Escolha a Transação");
    // With one option the only valid index is 0. The variable still holds 1 from the call before,
    // so the handler has to write -1 itself and may not just leave it alone.
    fInterface->Escolha = 5;
    provedor.OnExibeMenu("Escolha a Transação", {"1:Cancelamento"}, item);
    EXPECT_EQ(item, -1) << "a choice outside the menu is no choice";
}

#ifdef CORVID_TEF_PROVEDORES_COM_EVENTOS
TEST_F(HandlerTEF, EveryProviderThatAsksTheOperatorHasItsEventsBound) {
    Preparar(Configuracao("loja01", "gpTefDial"));
    fHandler->PrepareTEFConp("loja01");
    TIpeTEFD& tef = fHandler->CompTEF();
    // A dynamic cast gives null when the provider is absent or of another type, and the assertion
    // below stops the test before a null pointer is used.
    auto* sitef = dynamic_cast<TIpeTEFDCliSiTef*>(tef.Provedor(gpCliSiTef));
    auto* vs = dynamic_cast<TIpeTEFDVeSPague*>(tef.Provedor(gpVeSPague));
    auto* dtef = dynamic_cast<TIpeTEFDCliDTEF*>(tef.Provedor(gpCliDTEF));
    ASSERT_TRUE(sitef && vs && dtef);
    EXPECT_TRUE(sitef->OnExibeMenu && sitef->OnObtemCampo);
    EXPECT_TRUE(vs->OnExibeMenu && vs->OnObtemCampo);
    EXPECT_TRUE(dtef->OnExibeMenu && dtef->OnObtemInformacao);

    // The same choice is read in two ways: this provider gets the menu index plus one, so index 1
    // becomes 2, while the SiTef menu further down gets the index 1 unchanged.
    fInterface->Escolha = 1;
    int item = -1;
    dtef->OnObtemInformacao(item);
    EXPECT_EQ(item, 2) << "debit";
    EXPECT_EQ(fInterface->Caixas.back(), "Tipo de cartão");
    int confirmacao = 0;
    dtef->OnObtemInformacao(confirmacao);
    EXPECT_EQ(confirmacao, 2) << "the kind of the payment, not asked again";
    bool voltar = false;
    item = -1;
    sitef->OnExibeMenu("Menu", {"1:Crédito", "2:Débito"}, item, voltar);
    EXPECT_EQ(item, 1);
}
#endif

} // namespace
