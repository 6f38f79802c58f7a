// Document files from the job service: the address, what a failed download leaves behind,
// the arguments refused before any request, and the whole road from an issued sale to its
// printed DANFE.

#include "../nfe/TempDir.h"
#include "DANFESamples.h"

#include "JobService.h"
#include "danfe/ModuleDFe.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

// Digits 3 to 6 are the year and month, 2403, and the fourteen after them are kCNPJ, so the key
// agrees with the "202403" and the company number passed with it.
const std::string kKey = "35240311222333000181650010000001051000012345";
const std::string kCNPJ = "11222333000181";

// A loopback HTTP server whose answers a test chooses; it records every request target.
class TServidor {
public:
    // The responder runs on the server's threads, not on the test's, so whatever it captures must
    // outlive this object. The constructor returns once the server is running, and a test can send
    // its first request immediately.
    explicit TServidor(std::function<TStandinReply(const httplib::Request&)> responder)
        : responder_(std::move(responder)) {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The lock covers just the list and is released before the responder runs, so a
                // slow answer does not hold up Targets() or another request.
                std::lock_guard<std::mutex> lock(mutex_);
                // The target is kept as it was sent, with its query, so tests can compare the
                // whole address.
                targets_.push_back(req.target);
            }
            const TStandinReply reply = responder_(req);
            res.status = reply.Status;
            std::string type = "application/octet-stream";
            // Of the reply's headers only the content type is passed on; without one the body goes
            // out as plain bytes.
            for (const auto& [name, value] : reply.Headers)
                if (name == "Content-Type")
                    type = value;
            res.set_content(reply.Body, type);
        });
        // Posts are answered as JSON and are not recorded: Targets() lists the GET requests.
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            const TStandinReply reply = responder_(req);
            res.status = reply.Status;
            res.set_content(reply.Body, "application/json");
        });
        // The port is chosen by the system and known before the thread starts, so Base() can be
        // called without waiting for the other thread.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~TServidor() {
        // Stopping makes the listening call return, which lets the join finish. A std::thread
        // destroyed without being joined would end the program.
        server_.stop();
        thread_.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Targets() {
        // Returns a copy made under the lock, since a request may be adding to the list at the
        // same moment.
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }

private:
    std::function<TStandinReply(const httplib::Request&)> responder_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
};

TStandinReply Resposta(int status, const std::string& body) {
    TStandinReply reply;
    reply.Status = status;
    reply.Body = body;
    return reply;
}

TEST(DocumentDownload, AddressIsBuiltFromKeyCNPJAndYearMonth) {
    TServidor servidor([](const httplib::Request&) { return Resposta(200, "<xml/>"); });
    TempDir pasta;
    const std::string arquivo = (pasta.Path() / "nfce.xml").string();
    ASSERT_TRUE(DownloadXML(servidor.Base(), kKey, arquivo, kCNPJ, "202403"));
    ASSERT_TRUE(
        DownloadPDF(servidor.Base(), kKey, (pasta.Path() / "a.pdf").string(), kCNPJ, "202403"));
    // The two addresses differ in the folder, the extension and the type parameter, and the order
    // shows that each call made exactly one request.
    EXPECT_EQ(servidor.Targets(),
              (std::vector<std::string>{
                  "/?path=dfe&file=/xml/" + kCNPJ + "/NFCe/202403/" + kKey + "-nfe.xml&type=xml",
                  "/?path=dfe&file=/pdf/" + kCNPJ + "/NFCe/202403/" + kKey + "-nfe.pdf&type=pdf"}));
    EXPECT_EQ(pasta.Ler("nfce.xml"), "<xml/>");
}

// Anything but success counts as a failure, a redirect included. The body of the error answer must
// not end up in the file.
TEST(DocumentDownload, AFailedDownloadAnswersFalseAndLeavesTheFileAsItWas) {
    const struct {
        const char* nome;
        int status;
    } casos[] = {{"not found", 404}, {"server error", 500}, {"redirect", 302}};
    for (const auto& caso : casos) {
        TServidor servidor([&](const httplib::Request&) {
            return Resposta(caso.status, "{\"stat\":404,\"motive\":\"Arquivo não encontrado\"}");
        });
        TempDir pasta;
        const std::string arquivo = pasta.Escrever("nfce.xml", "documento anterior");
        EXPECT_FALSE(DownloadXML(servidor.Base(), kKey, arquivo, kCNPJ, "202403")) << caso.nome;
        EXPECT_EQ(pasta.Ler("nfce.xml"), "documento anterior") << caso.nome;
        // The old document is the only entry in the folder, so no partial or temporary file was
        // left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pasta.Path()), {}), 1)
            << caso.nome;
    }
}

TEST(DocumentDownload, AServiceThatCannotBeReachedAnswersFalseAndWritesNothing) {
    std::string base;
    {
        // The server stops at the end of this block, which leaves an address with nobody listening
        // on it.
        TServidor servidor([](const httplib::Request&) { return Resposta(200, ""); });
        base = servidor.Base();
    }
    TempDir pasta;
    const std::string arquivo = (pasta.Path() / "nfce.xml").string();
    EXPECT_FALSE(DownloadXML(base, kKey, arquivo, kCNPJ, "202403"));
    EXPECT_FALSE(std::filesystem::exists(arquivo));
}

// Success depends on the status and not on the size of the body: the old content gives way to an
// empty file.
TEST(DocumentDownload, AnEmptySuccessfulBodyWritesAnEmptyFile) {
    TServidor servidor([](const httplib::Request&) { return Resposta(200, ""); });
    TempDir pasta;
    const std::string arquivo = pasta.Escrever("a.pdf", "antigo");
    EXPECT_TRUE(DownloadPDF(servidor.Base(), kKey, arquivo, kCNPJ, "202403"));
    EXPECT_EQ(pasta.Ler("a.pdf"), "");
}

TEST(DocumentDownload, ArgumentsThatCouldSteerThePathAreRefusedBeforeAnyRequest) {
    TServidor servidor([](const httplib::Request&) { return Resposta(200, "x"); });
    TempDir pasta;
    const std::string arquivo = (pasta.Path() / "nfce.xml").string();
    // Several cases have the right length, so counting characters is not enough:
    // "../../etc/passwd" replaces the first 16 characters of the key and "&x=1" the last 4, both
    // leaving 44, and "2024-3" has six like a valid year and month.
    const struct {
        std::string chave, cnpj, anoMes;
    } casos[] = {
        {kKey.substr(0, 43), kCNPJ, "202403"},
        {kKey + "0", kCNPJ, "202403"},
        {"../../etc/passwd" + kKey.substr(16), kCNPJ, "202403"},
        {kKey.substr(0, 40) + "&x=1", kCNPJ, "202403"},
        {kKey, "11.222.333/0001-81", "202403"},
        {kKey, "", "202403"},
        {kKey, "1122&type=pdf", "202403"},
        {kKey, kCNPJ, "2024-3"},
        {kKey, kCNPJ, "20243"},
        {kKey, kCNPJ, "../../x"},
    };
    for (const auto& caso : casos) {
        EXPECT_THROW(DownloadXML(servidor.Base(), caso.chave, arquivo, caso.cnpj, caso.anoMes),
                     std::exception)
            << caso.chave << " " << caso.cnpj << " " << caso.anoMes;
        EXPECT_THROW(DownloadPDF(servidor.Base(), caso.chave, arquivo, caso.cnpj, caso.anoMes),
                     std::exception);
    }
    // The server was up and would have answered 200, so an empty list shows that the refusal came
    // before the request.
    EXPECT_TRUE(servidor.Targets().empty());
    EXPECT_FALSE(std::filesystem::exists(arquivo));
}

// The stand-in job service issues a sale and serves its files.
class IssuedSale : public ::testing::Test {
protected:
    // The server's handler calls jobs, so jobs is declared first: it exists before the server
    // starts and is destroyed after the server's thread has ended.
    IssuedSale()
        : jobs(Json::object()), servidor([this](const httplib::Request& req) {
              return jobs.Handle(req.method, req.target, req.body);
          }) {}

    void SetUp() override {
        // This setting lives outside the fixture, so TearDown clears it for the tests that follow.
        SetExecutableFolder(DANFE_SOURCE_DIR);
        // Two units at 12.50 and one at 4.90 make the total of 29.90 that the printed DANFE must
        // show. The payments add up to 30.00.
        Json param = {
            {"number", 105},
            {"issuer",
             {{"corporateCode", kCNPJ},
              {"iE", "111222333444"},
              {"name", "Comercial Exemplo Ltda"},
              {"trade", "Exemplo"},
              {"street", "Avenida Paulista"},
              {"number", "1000"},
              {"neighborhood", "Bela Vista"},
              {"codeCity", 3550308},
              {"city", "São Paulo"},
              {"state", "SP"},
              {"zipCode", 1310100},
              {"cRT", 1}}},
            {"customer", {{"corporateCode", "12345678909"}, {"name", "MARIA DA SILVA"}}},
            {"products", Json::array({{{"id", 7},
                                       {"name", "Café torrado 500 g"},
                                       {"nCM", "09012100"},
                                       {"cFOP", "5102"},
                                       {"unity", "UN"},
                                       {"ammount", 2},
                                       {"price", 12.5}},
                                      {{"id", 9},
                                       {"name", "Açúcar 1 kg"},
                                       {"nCM", "17019900"},
                                       {"cFOP", "5102"},
                                       {"unity", "UN"},
                                       {"ammount", 1},
                                       {"price", 4.9}}})},
            {"payment", Json::array({{{"payment", "fpPagamentoInstantaneo"}, {"value", 10.0}},
                                     {{"payment", "fpCartaoCredito"},
                                      {"value", 20.0},
                                      {"int", "tiPagIntegrado"},
                                      {"cNPJ", "01027058000191"},
                                      {"band", "bcMasterCard"},
                                      {"aut", "123456"}}})},
            {"obs", "Obrigado;Volte sempre"}};
        // The parameters travel as a JSON text inside the request, not as a nested object, hence
        // the dump() within it.
        Json request = {
            {"module", {{"name", "nfce"}, {"proc", "CreateNFCe"}, {"param", param.dump()}}}};
        const TStandinReply reply = jobs.Handle("POST", "/", request.dump());
        const Json answer = Json::parse(reply.Body);
        // A refused sale stops SetUp here, and the test body does not run with an empty key.
        ASSERT_EQ(answer["stat"], 100);
        chave = answer["key"];
        protocolo = answer["protocol"];
        // Takes the month from the key the service issued, so the folder is right whenever the
        // test runs: a key starting with 352403 gives "202403".
        anoMes = "20" + chave.substr(2, 4);
    }
    void TearDown() override { SetExecutableFolder({}); }

    TJobService jobs;
    TServidor servidor;
    TempDir pasta;
    std::string chave, protocolo, anoMes;
};

TEST_F(IssuedSale, ServesTheXmlAndAPdfOfTheDocumentAndNothingElse) {
    const std::string xml = (pasta.Path() / "nfce.xml").string();
    const std::string pdf = (pasta.Path() / "nfce.pdf").string();
    ASSERT_TRUE(DownloadXML(servidor.Base(), chave, xml, kCNPJ, anoMes));
    ASSERT_TRUE(DownloadPDF(servidor.Base(), chave, pdf, kCNPJ, anoMes));
    const std::string texto = LerArquivo(xml);
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // text begins with the XML declaration.
    EXPECT_EQ(texto.rfind("<?xml", 0), 0u);
    EXPECT_NE(texto.find("<nfeProc"), std::string::npos);
    EXPECT_EQ(Primeiro(texto, "nProt"), protocolo);
    EXPECT_EQ(Primeiro(texto, "chNFe"), chave);
    EXPECT_EQ(Primeiro(texto, "qrCode")
                  .find("https://www.homologacao.nfce.fazenda.sp.gov.br/"
                        "qrcode?p=" +
                        chave + "|2|2|"),
              0u);
    EXPECT_FALSE(Primeiro(texto, "urlChave").empty());
    EXPECT_EQ(LerArquivo(pdf).rfind("%PDF-", 0), 0u);

    const std::string outro = (pasta.Path() / "outro.xml").string();
    // These arguments are well formed, so they pass the checks made before the request and it is
    // the service that answers that it has no such file.
    EXPECT_FALSE(DownloadXML(servidor.Base(), chave, outro, "99888777000166", anoMes));
    EXPECT_FALSE(DownloadXML(servidor.Base(), chave, outro, kCNPJ, "201901"));
    EXPECT_FALSE(DownloadXML(servidor.Base(), chave.substr(0, 43) + "0", outro, kCNPJ, anoMes));
    // Asks the service directly, because the download functions always pair the folder with its
    // own type and could not send this mixture.
    EXPECT_EQ(jobs.Handle("GET",
                          "/?path=dfe&file=/xml/" + kCNPJ + "/NFCe/" + anoMes + "/" + chave +
                              "-nfe.xml&type=pdf",
                          "")
                  .Status,
              404);
    EXPECT_EQ(jobs.Handle("GET", "/outra", "").Status, 404);
    EXPECT_FALSE(std::filesystem::exists(outro));
}

TEST_F(IssuedSale, PrintsItsDANFEWithTheQRCodeTheServiceWrote) {
    const std::string xml = (pasta.Path() / "nfce.xml").string();
    ASSERT_TRUE(DownloadXML(servidor.Base(), chave, xml, kCNPJ, anoMes));
    // Fixes the clock so that the year printed in the system line is known.
    SetClock([] { return EncodeDateTime(2026, 12, 27, 10, 0, 0, 0); });
    // The system line is shared by the whole program, so it is saved and put back. Its text checks
    // that %d becomes the year while the lone percent sign and the %s are printed as they are.
    const std::string antes = SistemaDANFE;
    SistemaDANFE = "100% Corvid %d %s";
    const std::string pdf = (pasta.Path() / "danfe.pdf").string();
    PrintDANFEPDF(xml, pdf, "loja01");
    SistemaDANFE = antes;
    ResetClock();

    std::array<char, 4096> buf{};
    std::string texto;
    // The dash sends the extracted text to standard output, and the pointer closes the pipe when
    // it goes out of scope. Without the tool the text stays empty and the checks below fail.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("pdftotext -raw '" + pdf + "' -").c_str(), "r"), pclose);
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0;)
        texto.append(buf.data(), n);
    // The key is printed in groups of four, so it must be looked for in that form.
    EXPECT_NE(texto.find(EmQuatros(chave)), std::string::npos) << texto;
    EXPECT_NE(texto.find(protocolo), std::string::npos) << texto;
    EXPECT_NE(texto.find("Pagamento Instantâneo (PIX)"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Cartão de Crédito"), std::string::npos) << texto;
    EXPECT_NE(texto.find("29,90"), std::string::npos) << texto;
    EXPECT_NE(texto.find("100% Corvid 2026 %s"), std::string::npos) << texto;

    const std::string pagina = (pasta.Path() / "pagina").string();
    // Draws the page at 200 dots per inch and reads the code back from the picture. The drawing
    // tool adds "-1" to the name for the first page, and the reader runs only if the drawing
    // succeeded.
    const std::string comando = "pdftoppm -r 200 -png '" + pdf + "' '" + pagina +
                                "' && zbarimg --raw -q '" + pagina + "'-1.png 2>/dev/null";
    std::string qr;
    std::unique_ptr<FILE, int (*)(FILE*)> zbar(popen(comando.c_str(), "r"), pclose);
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), zbar.get())) > 0;)
        qr.append(buf.data(), n);
    // The reader ends each code with a line break, so equality also means that the page has
    // exactly one code, with the text of the XML unchanged.
    EXPECT_EQ(qr, Primeiro(LerArquivo(xml), "qrCode") + "\n");
}

} // namespace
