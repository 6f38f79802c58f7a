// The printing road from an XML file to a PDF, a printer or an error the operator reads.

#include "../nfe/TempDir.h"
#include "DANFESamples.h"

#include "danfe/IpeNFeDANFEFR.h"
#include "danfe/ModuleDFe.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeNotasFiscais.h"
#include "platform/Paths.h"
#include "report/Report.h"

#include <gtest/gtest.h>

#include <QPrinterInfo>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Runs the command through the shell and returns what it wrote to standard output. The exit status
// is dropped, so a command that fails without output gives the same empty string as a pipe that
// could not be opened; callers judge by the text alone.
std::string Executar(const std::string& comando) {
    std::string saida;
    // pclose as the deleter closes the pipe on every way out. unique_ptr does not call it for a
    // null pointer, so the failed popen below needs no extra care.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(comando.c_str(), "r"), pclose);
    if (!pipe)
        return saida;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        saida.append(buf.data(), n);
    return saida;
}

// command -v prints something only when the shell can find the program, so any output means it is
// installed. The shell's own complaint is discarded.
bool Existe(const char* programa) {
    return !Executar(std::string("command -v ") + programa + " 2>/dev/null").empty();
}

// The QR texts found on every page, one per line.
std::string QRCodesDoPdf(const std::string& pdf, const TempDir& pasta) {
    // pdftoppm takes this as a prefix and adds the page number and .png. The files land in the
    // test's own folder, so the pattern below finds no pages of other tests.
    const std::string prefixo = (pasta.Path() / "pagina").string();
    Executar("pdftoppm -r 150 -png '" + pdf + "' '" + prefixo + "'");
    // The asterisk stands outside the quotes so that the shell expands it, in sorted order, which
    // puts the codes in page order. --raw leaves out the symbology name before each text.
    return Executar("zbarimg --raw -q '" + pasta.Path().string() + "'/pagina*.png 2>/dev/null");
}

// Shortens each run of blanks to one, so "R$   12,00" becomes "R$ 12,00" and a search does not
// depend on how wide a gap pdftotext saw. Line breaks stay as they are.
std::string SemBrancosDuplos(std::string texto) {
    std::string r;
    for (const char c : texto)
        if (!(c == ' ' && !r.empty() && r.back() == ' '))
            r += c;
    return r;
}

// The executable folder is a process-wide setting, so TearDown clears it again for the tests that
// follow. googletest builds a new fixture for each test, which gives each one its own pasta.
class DANFEPrint : public ::testing::Test {
protected:
    void SetUp() override { SetExecutableFolder(DANFE_SOURCE_DIR); }
    void TearDown() override { SetExecutableFolder({}); }
    TempDir pasta;
};

class DANFESample : public DANFEPrint, public ::testing::WithParamInterface<const char*> {};

// Every document of the sample folder (the cancellation event alone is not one).
const char* const kDocumentos[] = {
    "br_danfe_nfce-authorized.xml",
    "br_danfe_nfce-unauthorized-prod.xml",
    "br_danfe_nfe_with_ns.xml",
    "derived_60items_sped-da_nfce112_1.xml",
    "derived_card_sped-da_nfce112_1.xml",
    "nfelib_35180834128745000152550010000476861118934859-nfe.xml",
    "sped-da_NFCeHom2.xml",
    "sped-da_NFCeProd1.xml",
    "sped-da_NFCeProd2.xml",
    "sped-da_cancelada_55_new.xml",
    "sped-da_mod55-nfe.xml",
    "sped-da_mod55-nfe_3.xml",
    "sped-da_nfce111.xml",
    "sped-da_nfce112_1.xml",
    "sped-da_nfce112_2.xml",
    "sped-da_nfe.xml",
    "sped-nfe_exemplo_xml_envia_lote_modelo_65.xml",
    "sped-nfe_nfce_com_qrcode.xml",
};

// The expected values are read from the sample itself, so a new document needs only its name in
// kDocumentos. Key and amounts go through EmQuatros and Brasil first, because the paper shows them
// formatted differently from the XML.
TEST_P(DANFESample, PrintsKeyTotalPaymentsProtocolAndQRCode) {
    const std::string arquivo = Amostra(GetParam());
    const std::string xml = LerArquivo(arquivo);
    const std::string pdf = (pasta.Path() / "danfe.pdf").string();
    ASSERT_NO_THROW(PrintDANFEPDF(arquivo, pdf, "loja01"));

    const std::string texto = SemBrancosDuplos(Executar("pdftotext -raw '" + pdf + "' -"));
    EXPECT_NE(texto.find(EmQuatros(Chave(xml))), std::string::npos) << texto;
    EXPECT_NE(texto.find(Brasil(Primeiro(xml, "vNF"))), std::string::npos) << texto;
    // A sale may be split over several payments, so each vPag is looked for, not just the first.
    for (const std::string& vPag : Valores(xml, "vPag")) {
        EXPECT_NE(texto.find(Brasil(vPag)), std::string::npos) << vPag << "\n" << texto;
    }
    const std::string nProt = Primeiro(xml, "nProt");
    // A document that was not authorised has no protocol number, and searching for an empty text
    // would always succeed.
    if (!nProt.empty()) {
        EXPECT_NE(texto.find(nProt), std::string::npos) << texto;
    }

    const std::string qrCode = Primeiro(xml, "qrCode");
    // A plain return keeps the text checks above as a normal pass where there is no code to read
    // or no reader installed.
    if (qrCode.empty() || !Existe("zbarimg"))
        return;
    // zbarimg ends each code with a line break, so equality also demands exactly one code over all
    // pages.
    EXPECT_EQ(QRCodesDoPdf(pdf, pasta), qrCode + "\n");
}

INSTANTIATE_TEST_SUITE_P(Samples, DANFESample, ::testing::ValuesIn(kDocumentos),
                         [](const auto& caso) {
                             // googletest accepts only letters, digits and underscores here:
                             // "sped-da_nfe.xml" becomes "sped_da_nfe_xml". Two samples that
                             // differ only in punctuation would get the same name, which
                             // googletest rejects.
                             std::string nome = caso.param;
                             for (char& c : nome)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return nome;
                         });

TEST_F(DANFEPrint, TwoDocumentsInOneFileGiveOneJobWithTheQRCodeOfEach) {
    const std::string a = LerArquivo(Amostra("sped-da_nfce112_1.xml"));
    const std::string b = LerArquivo(Amostra("sped-nfe_nfce_com_qrcode.xml"));
    // Two complete documents one after the other are not one well-formed XML file, so loading must
    // split them by itself.
    const std::string arquivo = pasta.Escrever("duas.xml", a + "\n" + b);
    const std::string pdf = (pasta.Path() / "duas.pdf").string();
    ASSERT_NO_THROW(PrintDANFEPDF(arquivo, pdf, "loja01"));
    // The line break in the pattern ends the number, so 20 pages would not pass as 2.
    EXPECT_TRUE(std::regex_search(Executar("pdfinfo '" + pdf + "'"), std::regex("Pages:\\s+2\\n")));
    if (!Existe("zbarimg"))
        GTEST_SKIP() << "zbarimg is not installed";
    // Comparing the whole text checks the order too: the code of the first document must come on
    // the first page.
    EXPECT_EQ(QRCodesDoPdf(pdf, pasta),
              Primeiro(a, "qrCode") + "\n" + Primeiro(b, "qrCode") + "\n");
}

TEST_F(DANFEPrint, AFileWithoutADocumentIsAnErrorNamingTheFile) {
    const std::string nfce = LerArquivo(Amostra("sped-da_nfce112_1.xml"));
    const struct {
        const char* nome;
        std::string conteudo;
    } casos[] = {
        {"texto.xml", "isto não é um documento"},
        {"html.xml", "<html><body>404</body></html>"},
        {"vazio.xml", ""},
        {"truncado.xml", nfce.substr(0, nfce.size() / 2)},
        {"evento.xml", LerArquivo(Amostra("br_danfe_nfce-authorized-cancellation-event.xml"))},
    };
    // Every case writes to the same x.pdf, and its absence is checked in each round, so a leftover
    // is reported at the first case that made one.
    for (const auto& caso : casos) {
        const std::string arquivo = pasta.Escrever(caso.nome, caso.conteudo);
        try {
            PrintDANFEPDF(arquivo, (pasta.Path() / "x.pdf").string(), "loja01");
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << caso.nome << " printed";
        } catch (const std::exception& erro) {
            EXPECT_NE(std::string(erro.what()).find(arquivo), std::string::npos)
                << caso.nome << ": " << erro.what();
        }
        EXPECT_FALSE(std::filesystem::exists(pasta.Path() / "x.pdf")) << caso.nome;
    }
}

TEST_F(DANFEPrint, AMissingTemplateNamesItsPath) {
    // Replaces the folder set by SetUp with one that has no report/ in it. TearDown clears it as
    // usual.
    SetExecutableFolder(pasta.Path());
    try {
        PrintDANFE(Amostra("sped-da_nfce112_1.xml"), "CorvidPDF", "loja01");
        FAIL() << "printed without a template";
    } catch (const EIpeNFeDANFEFR& erro) {
        EXPECT_EQ(std::string(erro.what()), "Caminho do arquivo de impressão do DANFE \"" +
                                                pasta.Path().string() +
                                                "/report/DANFeNFCe2.fr3\" inválido.");
    }
}

TEST_F(DANFEPrint, APrinterTheSystemDoesNotKnowIsAnError) {
    try {
        PrintDANFE(Amostra("sped-da_nfce112_1.xml"), "ImpressoraQueNaoExiste", "loja01");
        FAIL() << "printed to a printer that does not exist";
    } catch (const std::exception& erro) {
        EXPECT_NE(std::string(erro.what()).find("ImpressoraQueNaoExiste"), std::string::npos)
            << erro.what();
        // and says what to set
        EXPECT_NE(std::string(erro.what()).find("NFCePrinter"), std::string::npos) << erro.what();
    }
}

// Where cups-pdf writes the jobs of the current user (the "Out" line of its configuration).
std::filesystem::path CupsPdfFolder() {
    // Used when the configuration cannot be opened or has no "Out" line; a stream that failed to
    // open ends the loop below at once.
    std::string out = "${HOME}/PDF";
    std::ifstream conf("/etc/cups/cups-pdf.conf");
    std::string line;
    while (std::getline(conf, line))
        if (line.rfind("Out ", 0) == 0)
            out = line.substr(4);
    // Replaces every occurrence, searching from the start each time, so the new value must not
    // contain the placeholder or the loop would not end. An unset variable counts as empty.
    const auto troca = [&](const std::string& de, const char* para) {
        for (size_t p = out.find(de); p != std::string::npos; p = out.find(de))
            out.replace(p, de.size(), para ? para : "");
    };
    troca("${HOME}", std::getenv("HOME"));
    troca("${USER}", std::getenv("USER") ? std::getenv("USER") : "root");
    // A blank or carriage return at the end of the line would otherwise become part of the folder
    // name.
    while (!out.empty() && isspace(static_cast<unsigned char>(out.back())))
        out.pop_back();
    return out;
}

// Waits for a job that CUPS prints in the background: 300 tries with 100 ms between them, about 30
// seconds. An empty path means that nothing arrived in time.
std::filesystem::path ArquivoImpresso(const std::string& prefixo) {
    for (int tentativa = 0; tentativa < 300; ++tentativa) {
        // With an error code, a folder that does not exist yet gives an empty loop instead of an
        // exception, and the next try looks again.
        std::error_code erro;
        for (const auto& entrada : std::filesystem::directory_iterator(CupsPdfFolder(), erro)) {
            const std::string nome = entrada.path().filename().string();
            // A PDF ends with %%EOF, so a file still being written is passed over until it is
            // complete.
            if (nome.rfind(prefixo, 0) == 0 && nome.ends_with(".pdf") &&
                LerArquivo(entrada.path().string()).find("%%EOF") != std::string::npos)
                return entrada.path();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

TEST_F(DANFEPrint, PrintsThroughCupsToTheNamedPrinterWithTheCopies) {
    const std::string fila = "CorvidPDF";
    if (QPrinterInfo::printerInfo(QString::fromStdString(fila)).isNull())
        GTEST_SKIP() << "CUPS has no queue " << fila << " (the report_cups_setup test adds it)";
    TIpeNFe nfe;
    TIpeNFeDANFEFR danfe;
    nfe.SetDANFE(&danfe);
    danfe.FastFile = std::string(DANFE_SOURCE_DIR) + "/report/DANFeNFCe2.fr3";
    danfe.MostrarPreview = false;
    danfe.Impressora = fila;
    danfe.NumCopias = 2;
    // The clock count makes the prefix differ from that of files left in the folder by earlier
    // runs.
    danfe.NomeDocumento =
        "danfe" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    nfe.NotasFiscais().LoadFromFile(Amostra("sped-da_nfce112_1.xml"));
    nfe.NotasFiscais().Imprimir();
    // danfe is declared after nfe and so destroyed before it; detaching it first leaves nfe with
    // no pointer to a dead object.
    nfe.SetDANFE(nullptr);

    const auto arquivo = ArquivoImpresso(danfe.NomeDocumento);
    ASSERT_FALSE(arquivo.empty()) << "cups-pdf wrote nothing in " << CupsPdfFolder();
    // The receipt takes one page, so two copies show up as two pages.
    EXPECT_TRUE(std::regex_search(Executar("pdfinfo '" + arquivo.string() + "'"),
                                  std::regex("Pages:\\s+2\\n")));
    // This file lies in the user's cups-pdf folder, outside pasta, so the test removes it itself.
    std::filesystem::remove(arquivo);
}

TEST_F(DANFEPrint, PrinterSettingsTemplatesAndPdfFileName) {
    TIpeNFe nfe;
    TIpeNFeDANFEFR danfe;
    nfe.SetDANFE(&danfe);
    nfe.NotasFiscais().LoadFromFile(Amostra("sped-da_nfce112_1.xml"));

    // A name made only of blanks counts as not given. The second one ends in upper case .FR3 and
    // must still be taken as a file name, not as template text.
    const struct {
        std::string fastFile;
        std::string mensagem;
    } erros[] = {
        {"  ", "Caminho do arquivo de impressão do DANFE não assinalado."},
        {(pasta.Path() / "falta.FR3").string(), "Caminho do arquivo de impressão do DANFE \"" +
                                                    (pasta.Path() / "falta.FR3").string() +
                                                    "\" inválido."},
    };
    for (const auto& erro : erros) {
        danfe.FastFile = erro.fastFile;
        try {
            danfe.PrepareReport(nullptr);
            ADD_FAILURE() << erro.fastFile;
        } catch (const EIpeNFeDANFEFR& e) {
            EXPECT_EQ(std::string(e.what()), erro.mensagem);
        }
    }
    // A text that is not a file name is the template itself.
    danfe.FastFile = R"({"page": {"width": 80, "height": 0}, "bands": [{"type": "masterData",
        "dataset": "Parametros", "height": 5, "objects": [{"type": "text", "width": 70,
        "height": 5, "text": "[Parametros.DescricaoViaEstabelec]"}]}]})";
    danfe.ViaConsumidor = false;
    ASSERT_TRUE(danfe.PrepareReport(nullptr));
    EXPECT_EQ(danfe.frxReport().PreparedPages().Texts(0).at(0).toStdString(),
              "Via Estabelecimento");

    // The custom percentage belongs to ptPersonalizado: 12 is kept while that choice holds and
    // reads as 0 after the change to ptValorNF.
    danfe.SetTributosPercentual(ptPersonalizado);
    danfe.SetTributosPercentualPersonalizado(12);
    EXPECT_DOUBLE_EQ(danfe.TributosPercentualPersonalizado(), 12);
    danfe.SetTributosPercentual(ptValorNF);
    EXPECT_DOUBLE_EQ(danfe.TributosPercentualPersonalizado(), 0);

    // The inline template above is still set, so the real one has to be put back before printing.
    danfe.FastFile = std::string(DANFE_SOURCE_DIR) + "/report/DANFeNFCe2.fr3";
    // Neither pdf nor novo exists yet; printing has to create both levels.
    danfe.SetPathPDF((pasta.Path() / "pdf" / "novo").string());
    danfe.ImprimirDANFEPDF(nullptr);
    const std::string esperado =
        (pasta.Path() / "pdf" / "novo" / "41200323285089000185650010000013051817822496-nfe.pdf")
            .string();
    EXPECT_EQ(danfe.ArquivoPDF(), esperado);
    EXPECT_TRUE(std::filesystem::exists(esperado));
    // The text stops before the accented letter, so the match does not depend on how pdfinfo
    // encodes it.
    EXPECT_NE(Executar("pdfinfo '" + esperado + "'").find("Nota Fiscal Eletr"), std::string::npos);
    EXPECT_THROW(danfe.ImprimirDANFECancelado(nullptr), std::exception);
    nfe.SetDANFE(nullptr);
}

} // namespace
