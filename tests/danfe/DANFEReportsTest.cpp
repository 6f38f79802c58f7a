// The printer's three reports (a document, its events, an inutilization): templates, the
// checks before preparing, their PDF files, and the print settings that reach the output.

#include "../nfe/TempDir.h"
#include "DANFESamples.h"

#include "danfe/IpeNFeDANFEFR.h"
#include "nfe/IpeNFe.h"
#include "nfe/IpeNFeNotasFiscais.h"
#include "report/Report.h"
#include "report/ReportProgress.h"
#include "report/ReportSheets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace {

// The key of the document in the sample that SetUp loads. The document report must print it as its
// Id, and the event and the PDF names below are built on it.
const std::string kChave = "41200323285089000185650010000013051817822496";

// An endless page with one text box per row of the dataset.
std::string Modelo(const std::string& dataset, const std::string& campo) {
    // The text box holds a bracketed expression that the report fills from the dataset:
    // Modelo("Eventos", "xJust") gives "[Eventos.xJust]". With one box per row, the first text of
    // the first page is the field's value in the first row.
    return R"({"page": {"width": 80, "height": 0}, "bands": [{"type": "masterData", "dataset": ")" +
           dataset +
           R"(", "height": 5, "objects": [{"type": "text", "width": 70, "height": 5, "text": "[)" +
           dataset + "." + campo + R"(]"}]}]})";
}

// Records what the operator would see of the progress window.
class TProgressoGravado : public TReportProgress {
public:
    // The recorder registers itself for as long as it lives, and the destructor clears the
    // registration, so that a later report cannot call an object that is gone.
    TProgressoGravado() { SetReportProgress(this); }
    ~TProgressoGravado() override { SetReportProgress(nullptr); }
    void Begin(const QString& caption) override { Passos.push_back(caption.toStdString()); }
    void Step(int done, int total) override {
        Passos.push_back(std::to_string(done) + "/" + std::to_string(total));
    }
    void End() override { Passos.push_back("fim"); }
    std::vector<std::string> Passos;
};

// Links a printer to a component holding one document, one cancellation event and one
// inutilization, so any of the three reports can be prepared at once. Tests take away or add data
// from there.
class DANFEReports : public ::testing::Test {
protected:
    void SetUp() override {
        nfe.SetDANFE(&danfe);
        // The progress window is off by default here; the progress test turns it on itself.
        danfe.MostrarStatus = false;
        nfe.NotasFiscais().LoadFromFile(Amostra("sped-da_nfce112_1.xml"));
        TInfEventoCollectionItem evento;
        // The event's PDF takes its name from this Id without the leading "ID": 110111, the key
        // and 01, followed by "-procEventoNFe.pdf".
        evento.Id = "ID110111" + kChave + "01";
        evento.Chave = kChave;
        evento.tpEvento = teCancelamento;
        evento.xJust = "Erro na digitação do valor";
        nfe.EventoNFe().Evento.push_back(evento);
        TInutNFe& inut = nfe.InutNFe();
        inut.Id = "ID41232850890001856500100000130600000131";
        inut.CNPJ = "23285089000185";
        // The report prints the state's letters instead of the number: 41 comes out as "PR".
        inut.cUF = 41;
        inut.Justificativa = "Falha de sistema na numeração";
    }
    // Unlinks the two while both are alive. Members are destroyed in reverse order, so danfe goes
    // before nfe, which would otherwise still point to it.
    void TearDown() override { nfe.SetDANFE(nullptr); }

    TIpeNFe nfe;
    TIpeNFeDANFEFR danfe;
    TempDir pasta;
};

struct TRelatorio {
    const char* nome;
    // A pointer to member, so one loop can assign the template property of whichever report the
    // row describes, as danfe.*r.modelo.
    std::string TIpeNFeDANFEFR::*modelo;
    std::string dataset, campo, esperado; // the first text of the prepared report
    std::string oQue;                     // in the messages
    std::function<bool(TIpeNFeDANFEFR&)> preparar;
    std::function<void(TIpeNFeDANFEFR&)> pdf;
    // The title is only the beginning of the expected one; the test compares that many characters.
    std::string arquivoPdf, tituloPdf;
};

// One row per report. The titles stop just before the first accented letter, because their length
// is counted in bytes here and in UTF-16 units in the QString; for plain ASCII the two agree.
std::vector<TRelatorio> Relatorios() {
    return {
        {"document", &TIpeNFeDANFEFR::FastFile, "Identificacao", "Id", kChave, "do DANFE",
         [](TIpeNFeDANFEFR& d) { return d.PrepareReport(nullptr); },
         [](TIpeNFeDANFEFR& d) { d.ImprimirDANFEPDF(nullptr); }, kChave + "-nfe.pdf",
         "Nota Fiscal Eletr"},
        {"event", &TIpeNFeDANFEFR::FastFileEvento, "Eventos", "xJust", "Erro na digitação do valor",
         "do EVENTO", [](TIpeNFeDANFEFR& d) { return d.PrepareReportEvento(); },
         [](TIpeNFeDANFEFR& d) { d.ImprimirEVENTOPDF(nullptr); },
         "110111" + kChave + "01-procEventoNFe.pdf", "Eventos Nota Fiscal Eletr"},
        {"inutilization", &TIpeNFeDANFEFR::FastFileInutilizacao, "Inutilizacao", "cUF", "PR",
         "de INUTILIZAÇÃO", [](TIpeNFeDANFEFR& d) { return d.PrepareReportInutilizacao(); },
         [](TIpeNFeDANFEFR& d) { d.ImprimirINUTILIZACAOPDF(nullptr); },
         "41232850890001856500100000130600000131-procInutNFe.pdf", "Inutiliza"},
    };
}

// Turns the printer's own exception into its text, so that a refusal can be compared with one
// line. Another kind of exception passes through and fails the test, and an operation that
// succeeds gives "no error", which matches none of the expected messages.
std::string Mensagem(const std::function<void()>& operacao) {
    try {
        operacao();
    } catch (const EIpeNFeDANFEFR& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(DANFEReports, TemplatesAndPdfFilesOfTheThreeReports) {
    danfe.SetPathPDF((pasta.Path() / "pdf").string());
    for (const TRelatorio& r : Relatorios()) {
        SCOPED_TRACE(r.nome);
        const std::string falta = (pasta.Path() / "falta.fr3").string();
        // A template made only of blanks counts as not assigned, while a path to a file that does
        // not exist is quoted back in the message.
        const struct {
            std::string modelo, mensagem;
        } erros[] = {
            {" \t", "Caminho do arquivo de impressão " + r.oQue + " não assinalado."},
            {falta, "Caminho do arquivo de impressão " + r.oQue + " \"" + falta + "\" inválido."},
        };
        for (const auto& erro : erros) {
            danfe.*r.modelo = erro.modelo;
            EXPECT_EQ(Mensagem([&] { r.preparar(danfe); }), erro.mensagem);
        }

        // The template as a file, then as the text itself.
        const std::string texto = Modelo(r.dataset, r.campo);
        // Both forms go through the same property, and the printer has to tell a path from a
        // template's text. The extension in capitals must be accepted too.
        for (const std::string& modelo : {pasta.Escrever("modelo.FR3", texto), texto}) {
            danfe.*r.modelo = modelo;
            // The assertions are fatal because the lines after them read the first text of the
            // first page, which must exist.
            ASSERT_TRUE(r.preparar(danfe));
            ASSERT_FALSE(danfe.frxReport().PreparedPages().Texts(0).empty());
            EXPECT_EQ(danfe.frxReport().PreparedPages().Texts(0).front().toStdString(), r.esperado);
        }

        // Uses the template left by the loop above, the one given as text. The test does not
        // create the "pdf" folder, so finding the file there also shows that the printer made it.
        r.pdf(danfe);
        const std::string esperado = (pasta.Path() / "pdf" / r.arquivoPdf).string();
        EXPECT_EQ(danfe.ArquivoPDF(), esperado);
        ASSERT_TRUE(std::filesystem::exists(esperado));
        EXPECT_NE(LerArquivo(esperado).find("%PDF-"), std::string::npos);
        EXPECT_EQ(danfe.frxReport()
                      .PdfMetadata.Title.left(static_cast<int>(r.tituloPdf.size()))
                      .toStdString(),
                  r.tituloPdf);
    }
}

TEST_F(DANFEReports, EventAndInutilizationMustBeAssigned) {
    // Both templates are usable, so the messages can only come from the missing data.
    danfe.FastFileEvento = Modelo("Eventos", "xJust");
    danfe.FastFileInutilizacao = Modelo("Inutilizacao", "ID");
    nfe.EventoNFe().Evento.clear();
    nfe.InutNFe() = TInutNFe();
    EXPECT_EQ(Mensagem([&] { danfe.PrepareReportEvento(); }), "Evento não foi assinalado.");
    EXPECT_EQ(Mensagem([&] { danfe.ImprimirEVENTOPDF(nullptr); }), "Evento não foi assinalado.");
    EXPECT_EQ(Mensagem([&] { danfe.PrepareReportInutilizacao(); }),
              "INUTILIZAÇÃO não foi assinalada.");
    EXPECT_EQ(Mensagem([&] { danfe.ImprimirINUTILIZACAO(nullptr); }),
              "INUTILIZAÇÃO não foi assinalada.");

    // The event and the inutilization are still empty, yet the message changes: the missing
    // component is reported before the missing data.
    nfe.SetDANFE(nullptr);
    EXPECT_EQ(Mensagem([&] { danfe.PrepareReportEvento(); }), "Propriedade IpeNFe não assinalada.");
    EXPECT_EQ(Mensagem([&] { danfe.PrepareReportInutilizacao(); }),
              "Propriedade IpeNFe não assinalada.");
}

TEST_F(DANFEReports, TheEventReportTakesThePdfSettings) {
    danfe.FastFileEvento = Modelo("Eventos", "xJust");
    danfe.IncorporarFontesPdf = false;
    danfe.IncorporarBackgroundPdf = false;
    ASSERT_TRUE(danfe.PrepareReportEvento());
    EXPECT_FALSE(danfe.dmDanfe().FIncorporarFontesPdf);
    EXPECT_FALSE(danfe.dmDanfe().FIncorporarBackgroundPdf);
    // The second preparation must pick up the new value, which shows that the settings are copied
    // each time and not just the first.
    danfe.IncorporarFontesPdf = true;
    ASSERT_TRUE(danfe.PrepareReportEvento());
    EXPECT_TRUE(danfe.dmDanfe().FIncorporarFontesPdf);
}

TEST_F(DANFEReports, TheProgressWindowShowsWhileEachReportIsPrepared) {
    TProgressoGravado progresso;
    danfe.FastFile = Modelo("Identificacao", "Id");
    danfe.FastFileEvento = Modelo("Eventos", "xJust");
    danfe.FastFileInutilizacao = Modelo("Inutilizacao", "ID");
    // Loading adds to the document already there, so the report now has two documents and two
    // steps.
    nfe.NotasFiscais().LoadFromFile(Amostra("sped-nfe_nfce_com_qrcode.xml"));
    const std::string titulo = "Preparando o relatório...";

    ASSERT_TRUE(danfe.PrepareReport(nullptr));
    EXPECT_TRUE(progresso.Passos.empty()) << "MostrarStatus is off";

    danfe.MostrarStatus = true;
    ASSERT_TRUE(danfe.PrepareReport(nullptr));
    // The window opens once for the whole report, advances once per document and closes at the
    // end.
    EXPECT_EQ(progresso.Passos, (std::vector<std::string>{titulo, "1/2", "2/2", "fim"}));
    EXPECT_EQ(danfe.frxReport().PreparedPages().Count(), 2);

    progresso.Passos.clear();
    ASSERT_TRUE(danfe.PrepareReportEvento());
    ASSERT_TRUE(danfe.PrepareReportInutilizacao());
    // The event and the inutilization have one record each, so each opens its own window with a
    // single step.
    EXPECT_EQ(progresso.Passos,
              (std::vector<std::string>{titulo, "1/1", "fim", titulo, "1/1", "fim"}));

    // The inutilization keeps the setting of the preparation before it.
    progresso.Passos.clear();
    danfe.MostrarStatus = false;
    ASSERT_TRUE(danfe.PrepareReportEvento());
    danfe.MostrarStatus = true;
    ASSERT_TRUE(danfe.PrepareReportInutilizacao());
    EXPECT_TRUE(progresso.Passos.empty());

    // A failure closes the window too.
    danfe.MostrarStatus = true;
    // Leaves the setting on for the inutilization, which takes it from here. The steps of this run
    // are then cleared, so whatever is recorded below belongs to the refused report.
    ASSERT_TRUE(danfe.PrepareReportEvento());
    progresso.Passos.clear();
    danfe.FastFileInutilizacao = R"({"bands": [{"type": "masterData", "dataset": "Inutilizacao",
        "height": 5, "objects": [{"type": "text", "width": 70, "height": 5, "text": "x"}]}]})";
    nfe.InutNFe() = TInutNFe();
    EXPECT_THROW(danfe.PrepareReportInutilizacao(), EIpeNFeDANFEFR);
    EXPECT_TRUE(progresso.Passos.empty()) << "the checks come before the window";
}

// With two one-page documents, joining or scaling two pages to a sheet gives one sheet, and
// splitting each page over two gives four. Default mode ignores the pages per sheet, and joining
// with 0 leaves one page on each sheet.
TEST_F(DANFEReports, PrintModeAndPagesPerSheetReachThePrintedSheets) {
    danfe.FastFile = Modelo("Identificacao", "Id");
    nfe.NotasFiscais().LoadFromFile(Amostra("sped-nfe_nfce_com_qrcode.xml"));
    const struct {
        TfrxPrintMode modo;
        int porFolha;
        int folhas;
    } casos[] = {
        {pmDefault, 0, 2}, {pmDefault, 2, 2}, {pmJoin, 0, 2},
        {pmJoin, 2, 1},    {pmScale, 2, 1},   {pmSplit, 2, 4},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.modo) + " " + std::to_string(caso.porFolha));
        danfe.PrintMode = caso.modo;
        danfe.PrintOnSheet = caso.porFolha;
        ASSERT_TRUE(danfe.PrepareReport(nullptr));
        const TReport& relatorio = danfe.frxReport();
        // The sheets are arranged from the report's own print options, not from the values of the
        // case, so a setting that the printer failed to pass on would change the count.
        const TPreparedPages folhas =
            ArrangeOnSheets(relatorio.PreparedPages(), relatorio.PrintOptions.PrintMode,
                            relatorio.PrintOptions.PagesPerSheet);
        EXPECT_EQ(folhas.Count(), caso.folhas);
        // Each page has one text box, so counting the texts that are not empty counts the copies
        // of the documents.
        std::vector<QString> textos;
        for (int i = 0; i < folhas.Count(); ++i)
            for (const QString& t : folhas.Texts(i))
                if (!t.isEmpty())
                    textos.push_back(t);
        // Every document is on the sheets; a split page is on both its sheets.
        EXPECT_EQ(textos.size(), caso.modo == pmSplit ? 4u : 2u);
    }
}

} // namespace
