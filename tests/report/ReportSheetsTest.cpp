// How the prepared pages go onto the sheets of a print, by print mode and pages per sheet.

#include "ReportTestSupport.h"

#include "report/ReportSheets.h"

#include "platform/StrUtils.h"

#include <QPrinterInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Pages of 80 x 100 mm with margins of 5, each holding one text "pN" at (0, 10) and a line.
TPreparedPages Paginas(int quantas) {
    TPreparedPages pages;
    for (int i = 0; i < quantas; ++i) {
        // Item coordinates start at the margins, so the line added below, 70 mm long, spans the 80
        // - 2 * 5 mm between them.
        TPreparedPage& page = pages.Add(80, 100, {5, 5, 5, 5});
        TPreparedText text;
        text.Rect = QRectF(0, 10, 40, 6);
        text.Text = QString("p%1").arg(i + 1);
        text.Font.Size = 10;
        page.Items.emplace_back(text);
        page.Items.emplace_back(TPreparedLine{QPointF(0, 0), QPointF(70, 0), 0.2, Qt::black, {}});
    }
    return pages;
}

// Counts text items and skips the lines between them, so n is a zero-based position among texts.
// The reference points into the page, so the pages must be held in a variable while it is used.
// Asking beyond the last text throws, which fails the test.
const TPreparedText& Texto(const TPreparedPage& page, int n) {
    int visto = 0;
    for (const TPreparedItem& item : page.Items)
        if (const auto* text = std::get_if<TPreparedText>(&item))
            if (visto++ == n)
                return *text;
    throw std::out_of_range("no such text");
}

TEST(ReportSheets, PrintModesAndPagesPerSheet) {
    struct Folha {
        double largura, altura;
        std::vector<std::string> textos;
    };
    // Default ignores the count of 3, and counts of 1 and 0 leave the pages as they are. Join
    // stacks heights, so three pages by two give 80 x 200 and then 80 x 100 for the page left
    // over. Scale keeps the page size, and Split cuts 100 mm into two sheets of 50 mm that both
    // hold the text.
    const struct {
        const char* nome;
        TPrintMode modo;
        int porFolha;
        int paginas;
        std::vector<Folha> folhas;
    } casos[] = {
        {"default", TPrintMode::Default, 3, 2, {{80, 100, {"p1"}}, {80, 100, {"p2"}}}},
        {"one per sheet", TPrintMode::Join, 1, 2, {{80, 100, {"p1"}}, {80, 100, {"p2"}}}},
        {"none per sheet", TPrintMode::Scale, 0, 2, {{80, 100, {"p1"}}, {80, 100, {"p2"}}}},
        {"join", TPrintMode::Join, 2, 3, {{80, 200, {"p1", "p2"}}, {80, 100, {"p3"}}}},
        {"scale", TPrintMode::Scale, 4, 3, {{80, 100, {"p1", "p2", "p3"}}}},
        {"split", TPrintMode::Split, 2, 1, {{80, 50, {"p1"}}, {80, 50, {"p1"}}}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const TPreparedPages folhas =
            ArrangeOnSheets(Paginas(caso.paginas), caso.modo, caso.porFolha);
        // Stops the test on a wrong sheet count, since the loop indexes the expected sheets by the
        // actual count.
        ASSERT_EQ(folhas.Count(), static_cast<int>(caso.folhas.size()));
        for (int i = 0; i < folhas.Count(); ++i) {
            EXPECT_DOUBLE_EQ(folhas.Page(i).Width, caso.folhas[i].largura) << i;
            EXPECT_DOUBLE_EQ(folhas.Page(i).Height, caso.folhas[i].altura) << i;
            std::vector<std::string> textos;
            for (const QString& t : folhas.Texts(i))
                textos.push_back(t.toStdString());
            EXPECT_EQ(textos, caso.folhas[i].textos) << i;
        }
    }
}

TEST(ReportSheets, PagesArePlacedWhereTheyPrint) {
    // Join: the second page starts where the first ends; a changed margin moves its content.
    TPreparedPages paginas = Paginas(2);
    // The left margin grows from 5 to 8, so the second page's text must land at x = 8 - 5 = 3 and
    // at y = 100 + 10 = 110 on the joined sheet.
    paginas.Page(1).Margins.Left = 8;
    const TPreparedPages juntas = ArrangeOnSheets(paginas, TPrintMode::Join, 2);
    EXPECT_EQ(Texto(juntas.Page(0), 0).Rect, QRectF(0, 10, 40, 6));
    EXPECT_EQ(Texto(juntas.Page(0), 1).Rect, QRectF(3, 110, 40, 6));
    // The shift is already in the item's coordinates, so the sheet itself must show no margin
    // difference that would move the content again.
    EXPECT_DOUBLE_EQ(juntas.Page(0).Margins.Left - juntas.Page(0).LaidMargins.Left, 0);

    // Scale: four pages in a grid of two by two, each at half its size.
    const TPreparedPages grade = ArrangeOnSheets(Paginas(4), TPrintMode::Scale, 4);
    // Each cell is 40 x 50 mm. The text at (0, 10) sized 40 x 6 becomes (0, 5) sized 20 x 3, and
    // the fourth page adds (40, 50) to that, giving (40, 55).
    ASSERT_EQ(grade.Count(), 1);
    EXPECT_EQ(Texto(grade.Page(0), 0).Rect, QRectF(0, 5, 20, 3));
    EXPECT_EQ(Texto(grade.Page(0), 1).Rect, QRectF(40, 5, 20, 3));
    EXPECT_EQ(Texto(grade.Page(0), 3).Rect, QRectF(40, 55, 20, 3));
    EXPECT_DOUBLE_EQ(Texto(grade.Page(0), 3).Font.Size, 5);

    // Split: the second sheet shows the lower half of the page.
    const TPreparedPages partes = ArrangeOnSheets(Paginas(1), TPrintMode::Split, 2);
    // Half the page is 50 mm, so the text at y = 10 moves to 10 - 50 = -40. It stays in the item
    // list but lies above the visible part of the second sheet.
    EXPECT_EQ(Texto(partes.Page(1), 0).Rect, QRectF(0, -40, 40, 6));
}

// Where cups-pdf writes the jobs of the current user, and the job once it is whole.
std::filesystem::path ArquivoImpresso(const std::string& prefixo) {
    // Used when the configuration cannot be read or has no line starting with "Out "; if several
    // do, the last one wins.
    std::string pasta = "${HOME}/PDF";
    std::ifstream conf("/etc/cups/cups-pdf.conf");
    for (std::string linha; std::getline(conf, linha);)
        if (linha.rfind("Out ", 0) == 0)
            pasta = Trim(linha.substr(4));
    const char* home = std::getenv("HOME");
    const char* user = std::getenv("USER");
    pasta = StringReplaceAll(StringReplaceAll(pasta, "${HOME}", home ? home : ""), "${USER}",
                             user ? user : "root");
    // Printing finishes in the background, so the folder is polled up to 300 times with pauses of
    // 100 ms, about 30 seconds. An empty path reports that nothing arrived.
    for (int tentativa = 0; tentativa < 300; ++tentativa) {
        std::error_code erro;
        // With the error code, a folder that does not exist yet gives an empty listing instead of
        // an exception, and the next round tries again.
        for (const auto& entrada : std::filesystem::directory_iterator(pasta, erro)) {
            const std::string nome = entrada.path().filename().string();
            std::ifstream in(entrada.path(), std::ios::binary);
            // The whole file is read because the end marker decides: a PDF still being written
            // lacks %%EOF and is left for a later round.
            const std::string conteudo((std::istreambuf_iterator<char>(in)), {});
            if (nome.rfind(prefixo, 0) == 0 && nome.ends_with(".pdf") &&
                conteudo.find("%%EOF") != std::string::npos)
                return entrada.path();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// The real output: three pages of 80 x 100 mm joined print as one sheet of 80 x 300 mm.
TEST(ReportSheets, JoinedPagesPrintAsOneSheet) {
    const char* fila = std::getenv("CORVID_TEST_PRINTER");
    // An environment variable that is set but empty counts as unset.
    const std::string impressora = fila && *fila ? fila : "CorvidPDF";
    if (QPrinterInfo::printerInfo(QString::fromStdString(impressora)).isNull())
        GTEST_SKIP() << "CUPS has no queue " << impressora
                     << " (the report_cups_setup test adds it)";
    TReportListDataSet linhas({"Nome"});
    for (const char* nome : {"um", "dois", "tres"})
        linhas.AddRow({QString(nome)});
    TReport relatorio;
    // The 80 mm band fits once in the 90 mm between the margins, so three rows make the three
    // pages to be joined.
    relatorio.LoadFromText(R"({"page": {"width": 80, "height": 100, "margins": 5}, "bands": [
        {"type": "masterData", "dataset": "Linhas", "height": 80, "objects": [
        {"type": "text", "width": 60, "height": 6, "text": "[Linhas.Nome]"}]}]})");
    relatorio.SetDataSet("Linhas", &linhas);
    ASSERT_TRUE(relatorio.PrepareReport());
    ASSERT_EQ(relatorio.PreparedPages().Count(), 3);
    // The clock reading makes the job title distinct, so a file left by an earlier run is not
    // taken for this one.
    const std::string job =
        "folhas" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    relatorio.PrintOptions = {impressora,       1, false, QString::fromStdString(job),
                              TPrintMode::Join, 3};
    ASSERT_TRUE(relatorio.Print());

    const auto arquivo = ArquivoImpresso(job);
    ASSERT_FALSE(arquivo.empty()) << "cups-pdf wrote nothing";
    const std::string info = PdfInfo(arquivo.string());
    EXPECT_EQ(PdfInfoValue(info, "Pages"), "1") << info;
    double largura = 0, altura = 0;
    ASSERT_EQ(std::sscanf(PdfInfoValue(info, "Page size").c_str(), "%lf x %lf", &largura, &altura),
              2);
    // Millimetres become points at 72 per inch: 80 mm is about 226.8 and 300 mm about 850.4, with
    // one point allowed for rounding.
    EXPECT_NEAR(largura, 80 / 25.4 * 72, 1.0);
    EXPECT_NEAR(altura, 300 / 25.4 * 72, 1.0);
    std::filesystem::remove(arquivo);
}

} // namespace
