/*
 * Checks the ways out of a prepared report: PDF export, printing, and the preview and print dialog
 * that an installed TReportUi supplies. The PDF tests export to a temporary folder and read the
 * file back with command-line PDF tools, so they judge the finished file and not the report's own
 * data. The tests that print or open the dialog for a CUPS queue skip themselves when that queue
 * is absent. SetReportUi installs a pointer shared by all reports, so the tests set it back to
 * null once their local object is no longer needed.
 */
#include "ReportTestSupport.h"

#include "platform/StrUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// The receipt layout: 74 x 306 mm pages with 1 mm margins and one 51 mm band per row.
const char* kReceipts = R"({"name": "CompTEF1",
  "page": {"width": 74, "height": 306, "margins": 1}, "bands": [
  {"type": "masterData", "dataset": "frxDBDataset1", "height": 51, "objects": [
    {"type": "text", "top": 1, "width": 72, "height": 12, "align": "center",
     "font": {"name": "Arial Narrow", "size": 8}, "frame": {"top": true, "bottom": true},
     "text": "COMPROVANTE NÃO FISCAL VINCULADO\nTEF CRÉDITO/DÉBITO\nVIA DO CLIENTE"},
    {"type": "text", "top": 14, "width": 72, "height": 4, "align": "center",
     "font": {"size": 6}, "text": "[Date] [Time]"},
    {"type": "text", "top": 19, "width": 72, "height": 4, "align": "center",
     "font": {"size": 7}, "text": "Número da NFC-e: [frxDBDataset1.\"NumeroNFCE\"]"},
    {"type": "text", "top": 24, "width": 72, "height": 4, "align": "center",
     "font": {"size": 7}, "format": {"kind": "money", "decimals": 2},
     "text": "Valor: [frxDBDataset1.\"Valor\"]"}]}]})";

// pdfinfo's "W x H pts" against millimetres; Qt writes whole points.
void ExpectPageSize(const std::string& size, double widthMm, double heightMm,
                    double tolerance = 0.6) {
    double width = 0, height = 0;
    // A failure here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(std::sscanf(size.c_str(), "%lf x %lf", &width, &height), 2) << size;
    // A point is 1/72 inch, so 74 mm is about 209.8 points and 306 mm about 867.4. The tolerance
    // covers rounding to a whole point.
    EXPECT_NEAR(width, widthMm / 25.4 * 72, tolerance) << size;
    EXPECT_NEAR(height, heightMm / 25.4 * 72, tolerance) << size;
}

// Row i carries number 1000 + i and value 10.5 * i, so row 7 prints as 1007 and R$ 73,50.
TReportListDataSet Payments(int rows) {
    TReportListDataSet payments({"NumeroNFCE", "Valor"});
    for (int i = 1; i <= rows; ++i)
        payments.AddRow({QString::number(1000 + i), 10.5 * i});
    return payments;
}

TEST(ReportPdf, WritesEveryPageWithItsSizeTextAndMetadata) {
    TTempFolder folder;
    // Seven rows of 51 mm do not fit the 304 mm between the margins, where five do, so the file
    // needs two pages.
    auto payments = Payments(7);
    TReport report;
    report.LoadFromText(kReceipts);
    report.SetDataSet("frxDBDataset1", &payments);
    ASSERT_TRUE(report.PrepareReport());
    // The values are matched by position: title, author, subject, keywords, creator, producer. The
    // accents, angle brackets, ampersand and quotes are there to test how the texts are encoded.
    report.PdfMetadata = {"Nota Fiscal Eletrônica",    "Corvid Sistemas", "Exportando (DANFE)",
                          "NFC-e, <recibo> & \"TEF\"", "Corvid PDV 2026", "Corvid Relatórios"};
    const std::string file = folder.Path("recibos.pdf");
    report.ExportPdf(file);

    const std::string info = PdfInfo(file);
    EXPECT_EQ(PdfInfoValue(info, "Pages"), "2");
    ExpectPageSize(PdfInfoValue(info, "Page size"), 74, 306);
    EXPECT_EQ(PdfInfoValue(info, "Title"), "Nota Fiscal Eletrônica");
    EXPECT_EQ(PdfInfoValue(info, "Author"), "Corvid Sistemas");
    EXPECT_EQ(PdfInfoValue(info, "Subject"), "Exportando (DANFE)");
    EXPECT_EQ(PdfInfoValue(info, "Keywords"), "NFC-e, <recibo> & \"TEF\"");
    EXPECT_EQ(PdfInfoValue(info, "Creator"), "Corvid PDV 2026");
    EXPECT_EQ(PdfInfoValue(info, "Producer"), "Corvid Relatórios");
    EXPECT_EQ(info.find("Syntax Error"), std::string::npos) << info;

    // The same metadata is also stored as XML, where the special characters must be escaped, while
    // the plain document information above gives them back unchanged.
    const std::string xmp = PdfInfo(file, "-meta");
    EXPECT_NE(xmp.find("<pdf:Keywords>NFC-e, &lt;recibo&gt; &amp; &quot;TEF&quot;</pdf:Keywords>"),
              std::string::npos)
        << xmp;
    EXPECT_NE(xmp.find("<rdf:li>Corvid Sistemas</rdf:li>"), std::string::npos);

    const std::string text = PdfText(file);
    EXPECT_NE(text.find("COMPROVANTE NÃO FISCAL VINCULADO"), std::string::npos) << text;
    // Row 7 falls on the second page, so its number and value show that later pages carry their
    // text as well.
    EXPECT_NE(text.find("Número da NFC-e: 1007"), std::string::npos);
    EXPECT_NE(text.find("Valor: R$ 73,50"), std::string::npos);

    const std::string fonts = RunCommand("pdffonts '" + file + "'");
    EXPECT_NE(fonts.find("LiberationSansNarrow"), std::string::npos) << fonts;
    // The trailing space matters: without it, "LiberationSansNarrow" would match too and the
    // regular face would not be checked.
    EXPECT_NE(fonts.find("LiberationSans "), std::string::npos) << fonts;
}

TEST(ReportPdf, EndlessPagesHaveTheirOwnHeight) {
    TTempFolder folder;
    TReport report;
    report.LoadFromText(R"({"page": {"width": 80, "height": 0, "margins": 2}, "bands": [
      {"type": "reportTitle", "height": 96, "objects": [
        {"type": "text", "width": 76, "height": 5, "text": "Cupom"}]}]})");
    ASSERT_TRUE(report.PrepareReport());
    report.LoadFromText(R"({"page": {"width": 80, "height": 0, "margins": 2}, "bands": [
      {"type": "reportTitle", "height": 46, "objects": [
        {"type": "text", "width": 76, "height": 5, "text": "Segundo"}]}]})");
    // Loading another template keeps the pages already prepared, and false appends to them, so one
    // file holds two pages of different height.
    ASSERT_TRUE(report.PrepareReport(false));
    const std::string file = folder.Path("cupons.pdf");
    report.ExportPdf(file);
    const std::string info = PdfInfo(file, "-f 1 -l 2");
    // The page range makes pdfinfo print one size line per page, with the number padded, hence the
    // four spaces in the label. The heights are the bands plus 2 mm margins above and below: 100
    // and 50.
    ExpectPageSize(PdfInfoValue(info, "Page    1 size"), 80, 100);
    ExpectPageSize(PdfInfoValue(info, "Page    2 size"), 80, 50);
}

TEST(ReportPdf, FailuresRaiseInsteadOfLeavingNoFile) {
    TReport report;
    report.LoadFromText(kReceipts);
    EXPECT_THROW(report.ExportPdf("/tmp/nunca.pdf"), EReportError); // nothing prepared
    // Preparing works without a dataset, so the next export fails because of its folder and not
    // for lack of pages.
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_THROW(report.ExportPdf("/nao/existe/pasta/saida.pdf"), EReportError);
}

TEST(ReportPrint, UnknownPrinterRaisesInsteadOfPrintingElsewhere) {
    TReport report;
    report.LoadFromText(kReceipts);
    ASSERT_TRUE(report.PrepareReport());
    // A name that matches no printer must raise an error that quotes it, and must not fall back to
    // the default printer.
    report.PrintOptions.PrinterName = "Impressora Que Nao Existe";
    try {
        report.Print();
        FAIL() << "printed";
    } catch (const EReportError& e) {
        EXPECT_STREQ(e.what(), "Impressora \"Impressora Que Nao Existe\" não encontrada.");
    }
}

// The cups-pdf queue that tests/report/cups-setup.sh adds.
std::string TestPrinter() {
    // A variable that is set but empty counts as not set.
    const char* queue = std::getenv("CORVID_TEST_PRINTER");
    return queue && *queue ? queue : "CorvidPDF";
}

// Stands in for the windows. It records what the report passes in and answers as the test has
// scripted; by default it cancels and leaves the copies alone.
class TScriptedUi : public TReportUi {
public:
    void Preview(TReport& report) override { previewed.push_back(report.PreparedPages().Count()); }
    bool PrintDialog(QPrinter& printer) override {
        // Recorded before the count is changed, so the list shows what the report had put into the
        // printer and not the operator's choice.
        dialogCopies.push_back(printer.copyCount());
        if (copiesChosen > 0)
            printer.setCopyCount(copiesChosen);
        return answer;
    }
    bool answer = false;
    int copiesChosen = 0;
    std::vector<int> previewed;
    std::vector<int> dialogCopies;
};

TEST(ReportPrint, TheDialogSeesTheCopiesAndCancellingPrintsNothing) {
    const std::string queue = TestPrinter();
    if (QPrinterInfo::printerInfo(QString::fromStdString(queue)).isNull())
        GTEST_SKIP() << "no CUPS queue \"" << queue << "\" (the report_cups_setup test adds it)";
    TScriptedUi ui;
    SetReportUi(&ui);
    TReport report;
    report.LoadFromText(kReceipts);
    ASSERT_TRUE(report.PrepareReport());
    // By position: printer name, copies, whether to show the dialog, and job title.
    report.PrintOptions = {queue, 3, true, "Cancelado"};
    EXPECT_FALSE(report.Print());
    SetReportUi(nullptr);
    EXPECT_EQ(ui.dialogCopies, std::vector<int>{3});
}

TEST(ReportPreview, GoesThroughTheInstalledWindowAndRaisesWithoutOne) {
    TReport report;
    report.LoadFromText(kReceipts);
    ASSERT_TRUE(report.PrepareReport());
    // With nothing installed, both the preview and a print that wants the dialog have to raise an
    // error, since neither can reach the user.
    SetReportUi(nullptr);
    EXPECT_THROW(report.ShowPreview(), EReportError);
    report.PrintOptions.ShowDialog = true;
    EXPECT_THROW(report.Print(), EReportError);
    TScriptedUi ui;
    SetReportUi(&ui);
    report.ShowPreview();
    SetReportUi(nullptr);
    EXPECT_EQ(ui.previewed, std::vector<int>{1});
}

// Where cups-pdf writes the jobs of the current user (the "Out" line of its configuration).
std::filesystem::path CupsPdfFolder() {
    // Used when the configuration cannot be read or has no "Out" line. Commented-out lines do not
    // match below because the word must start the line, and if there are several, the last one
    // counts.
    std::string out = "${HOME}/PDF";
    std::ifstream conf("/etc/cups/cups-pdf.conf");
    std::string line;
    while (std::getline(conf, line))
        if (line.rfind("Out ", 0) == 0)
            out = Trim(line.substr(4));
    const char* home = std::getenv("HOME");
    out = StringReplaceAll(out, "${HOME}", home ? home : "");
    const char* user = std::getenv("USER");
    out = StringReplaceAll(out, "${USER}", user ? user : "root");
    return out;
}

std::filesystem::path WaitForPrintedFile(const std::filesystem::path& folder,
                                         const std::string& prefix) {
    // The printer is an outside program: poll its output folder for a while.
    for (int attempt = 0; attempt < 300; ++attempt) {
        // With an error code, a folder that does not exist yet gives an empty listing instead of
        // an exception, and the next attempt looks again.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            // The length check comes first because the subtraction below would wrap around for
            // names shorter than four characters.
            if (name.rfind(prefix, 0) == 0 && name.size() > 4 &&
                name.substr(name.size() - 4) == ".pdf") {
                // cups-pdf writes the file and then leaves it; wait until its end is there.
                std::ifstream in(entry.path(), std::ios::binary);
                std::string content((std::istreambuf_iterator<char>(in)), {});
                if (content.find("%%EOF") != std::string::npos)
                    return entry.path();
            }
        }
        // With 300 attempts this waits for about 30 seconds in all.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // An empty path means that nothing arrived in time; callers check for it before using the
    // file.
    return {};
}

TEST(ReportPrint, PrintsThroughCupsToThePdfQueueWithTheCopies) {
    const std::string queue = TestPrinter();
    if (QPrinterInfo::printerInfo(QString::fromStdString(queue)).isNull())
        GTEST_SKIP() << "CUPS has no queue \"" << queue
                     << "\": the scheduler or cups-pdf is not available on this machine";
    auto payments = Payments(2);
    TReport report;
    report.LoadFromText(kReceipts);
    report.SetDataSet("frxDBDataset1", &payments);
    ASSERT_TRUE(report.PrepareReport());
    // The clock count makes the title differ from run to run. The output file is looked up by this
    // prefix, so a file left by an earlier job is not taken for this one.
    const std::string job =
        "corvid" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    report.PrintOptions = {queue, 2, false, QString::fromStdString(job)};
    ASSERT_TRUE(report.Print());

    const auto file = WaitForPrintedFile(CupsPdfFolder(), job);
    ASSERT_FALSE(file.empty()) << "cups-pdf wrote nothing in " << CupsPdfFolder();
    const std::string info = PdfInfo(file.string());
    EXPECT_EQ(PdfInfoValue(info, "Pages"), "2") << info; // one page, two copies
    ExpectPageSize(PdfInfoValue(info, "Page size"), 74, 306, 1.0);
    // cups-pdf rewrites the job through Ghostscript, which drops the text's character map:
    // the glyphs are there (six lines per receipt, two receipts on the page) but not
    // readable as text.
    const std::string firstPage =
        RunCommand("pdftotext -layout -f 1 -l 1 '" + file.string() + "' - 2>/dev/null");
    int lines = 0;
    // Blank lines from the page layout are left out, so only lines with glyphs count.
    for (const std::string& line : SplitString(firstPage, '\n'))
        lines += Trim(line).empty() ? 0 : 1;
    EXPECT_EQ(lines, 12) << firstPage;
    // Removed so that test output does not pile up in the user's folder.
    std::filesystem::remove(file);
}

TEST(ReportPrint, TheCopiesChosenInTheDialogArePrinted) {
    const std::string queue = TestPrinter();
    if (QPrinterInfo::printerInfo(QString::fromStdString(queue)).isNull())
        GTEST_SKIP() << "CUPS has no queue \"" << queue
                     << "\": the scheduler or cups-pdf is not available on this machine";
    auto payments = Payments(1);
    TScriptedUi ui;
    ui.answer = true;
    // The report asks for one copy and the operator changes it to three, so the printed file shows
    // which of the two numbers was used.
    ui.copiesChosen = 3;
    SetReportUi(&ui);
    TReport report;
    report.LoadFromText(kReceipts);
    report.SetDataSet("frxDBDataset1", &payments);
    ASSERT_TRUE(report.PrepareReport());
    const std::string job =
        "corvid" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    report.PrintOptions = {queue, 1, true, QString::fromStdString(job)};
    const bool printed = report.Print();
    // Done before the assertion, which may leave the test early and would otherwise keep a pointer
    // to the destroyed ui installed.
    SetReportUi(nullptr);
    ASSERT_TRUE(printed);
    EXPECT_EQ(ui.dialogCopies, std::vector<int>{1});

    const auto file = WaitForPrintedFile(CupsPdfFolder(), job);
    ASSERT_FALSE(file.empty()) << "cups-pdf wrote nothing in " << CupsPdfFolder();
    // One receipt page printed three times.
    EXPECT_EQ(PdfInfoValue(PdfInfo(file.string()), "Pages"), "3");
    std::filesystem::remove(file);
}

} // namespace
