// Template keys that keep a receipt honest: bands printed only with their content, figures
// that shrink instead of being cut, line spacing, pictures drawn as modules, and templates
// read once and copied per load.

#include "ReportTestSupport.h"

#include "report/preview/ReportPreview.h"

#include <QApplication>
#include <QPrinterInfo>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

// Each case prepares the same template with a single row. The child band's "depois" is expected
// whether or not its parent prints, so a parent held back by printIf must not take its child with
// it.
TEST(ReportContent, ABandWithPrintIfPrintsOnlyWhenItsTextHasContent) {
    // Blank strings, a numeric zero and a null value all count as no content. "NADA" does have
    // content but equals the template's printIfNot, so it is held back too, while "ALGO" passes.
    const struct {
        QVariant value;
        bool printed;
    } cases[] = {{QString("5,00"), true},
                 {3.5, true},
                 {QString(""), false},
                 {QString("  "), false},
                 {0.0, false},
                 {QVariant(), false},
                 {QString("NADA"), false},
                 {QString("ALGO"), true}};
    for (const auto& c : cases) {
        TReportListDataSet d({"V"});
        d.AddRow({c.value});
        TReport report;
        report.LoadFromText(R"({"page": {"width": 80, "height": 0, "margins": 2}, "bands": [
          {"type": "masterData", "dataset": "D", "height": 4, "printIf": "[D.V]",
           "printIfNot": "NADA", "objects": [
            {"type": "text", "width": 40, "height": 4, "text": "Rótulo"}],
           "child": {"height": 4, "objects": [{"type": "text", "width": 40, "height": 4,
                                               "text": "depois"}]}}]})");
        report.SetDataSet("D", &d);
        ASSERT_TRUE(report.PrepareReport());
        EXPECT_EQ(PageTexts(report, 0), c.printed ? "Rótulo|depois" : "depois")
            << c.value.toString().toStdString();
    }
}

// With word wrap off, the amount has to fit its 10 mm box by getting smaller. The check reads
// rendered pixels, so it covers what is really drawn and not just the prepared rectangle.
TEST(ReportContent, ShrinkingTextsStayOnOneLineInsideTheirBox) {
    TReport report;
    report.LoadFromText(R"({"page": {"width": 80, "height": 0, "margins": 2}, "bands": [
      {"type": "masterData", "height": 4, "objects": [
        {"type": "text", "name": "N", "width": 10, "height": 4, "align": "right",
         "wordWrap": false, "shrink": true, "text": "99.999.999,99"}]}]})");
    ASSERT_TRUE(report.PrepareReport());
    const QImage page = report.PreparedPages().RenderImage(0, 300);
    // Ink only inside the box (2 to 12 mm), on one line (the band's 4 mm).
    const double pxPorMm = 300 / 25.4;
    int tinta = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                // At 300 dpi a millimetre is about 11.8 pixels, so ink may lie from x = 22 to x =
                // 142 and no lower than y = 71. The extra pixel on each bound leaves room for
                // rounding.
                ++tinta;
                EXPECT_GE(x, static_cast<int>(2 * pxPorMm) - 1);
                EXPECT_LE(x, static_cast<int>(12 * pxPorMm) + 1);
                EXPECT_LE(y, static_cast<int>(6 * pxPorMm) + 1);
            }
    // On a blank page the loop above would check nothing, so some ink is required.
    EXPECT_GT(tinta, 0);
}

// Three lines have two gaps, so a spacing of 0.4 adds 0.8 to their height, while a single line has
// no gap and keeps its height.
TEST(ReportContent, LineSpacingAddsToEveryLineButTheFirst) {
    const TReportFont fonte{"Arial", 6};
    const double uma = MeasureTextHeight("A", fonte, 40, 0.5, true);
    const double tres = MeasureTextHeight("A\nB\nC", fonte, 40, 0.5, true);
    EXPECT_NEAR(MeasureTextHeight("A", fonte, 40, 0.5, true, 0.4), uma, 1e-9);
    EXPECT_NEAR(MeasureTextHeight("A\nB\nC", fonte, 40, 0.5, true, 0.4), tres + 0.8, 1e-6);
}

TEST(ReportContent, APictureOfModulesIsDrawnAsFilledSquares) {
    QImage modulos(4, 2, QImage::Format_RGB32);
    modulos.fill(Qt::white);
    for (const QPoint& p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1), QPoint(3, 1)})
        modulos.setPixel(p, qRgb(0, 0, 0));
    // Row 0 is dark at columns 0 and 1, row 1 at columns 0, 1 and 3. Equal runs in neighbouring
    // rows merge into one rectangle, which leaves no seam between them when they are filled.
    const std::vector<QRect> runs = DarkRuns(modulos);
    ASSERT_EQ(runs.size(), 2u); // the 2-wide run of both rows, stacked; the last module alone
    EXPECT_EQ(runs[0], QRect(0, 0, 2, 2));
    EXPECT_EQ(runs[1], QRect(3, 1, 1, 1));

    TReport report;
    report.LoadFromText(R"({"page": {"width": 40, "height": 0, "margins": 0}, "bands": [
      {"type": "masterData", "height": 20, "objects": [
        {"type": "picture", "name": "Q", "width": 40, "height": 20, "modules": true}]}]})");
    // The cast is unchecked and relies on "Q" being declared as a picture in the template. The
    // image has to be set before the report is prepared.
    static_cast<TReportPicture*>(report.FindObject("Q"))->SetImage(modulos);
    ASSERT_TRUE(report.PrepareReport());
    // The 40 x 20 mm picture becomes 400 x 200 pixels, so each of the 4 x 2 modules covers 100 x
    // 100 and the points below fall well inside one module.
    const QImage page = report.PreparedPages().RenderImage(0, 254); // 10 px per mm
    EXPECT_LT(qGray(page.pixel(50, 50)), 128);                      // inside the 2 x 2 block
    EXPECT_GT(qGray(page.pixel(250, 50)), 128);                     // a white module
    EXPECT_LT(qGray(page.pixel(350, 150)), 128);                    // the last dark module
    // The dark block ends at x = 200, two modules in. These two points bound that edge to three
    // pixels on either side.
    EXPECT_LT(qGray(page.pixel(197, 5)), 128);                      // the edge stays sharp
    EXPECT_GT(qGray(page.pixel(203, 5)), 128);
}

TEST(ReportContent, ATemplateFileIsReadOnceAndEveryLoadGetsItsOwnCopy) {
    TTempFolder folder;
    const std::string file = folder.Path("modelo.json");
    // The text goes into the JSON unescaped, so it must not contain quotes or backslashes.
    const auto modelo = [](const char* texto) {
        return std::string(R"({"page": {"width": 80, "height": 0, "margins": 2}, "bands": [
          {"type": "masterData", "name": "B", "height": 4, "objects": [
            {"type": "text", "width": 40, "height": 4, "text": ")") +
               texto + "\"}]}]}";
    };
    WriteFile(file, modelo("um"));
    TReport a, b;
    a.LoadFromFile(file);
    // Changed before the second load, so a band shared between the two reports would show up as
    // hidden in b.
    a.FindObject("B")->Visible = false;
    b.LoadFromFile(file);
    EXPECT_TRUE(b.FindObject("B")->Visible); // what one report changes is its own
    ASSERT_TRUE(b.PrepareReport());
    EXPECT_EQ(PageTexts(b, 0), "um");

    // A file changed on disk is read again.
    WriteFile(file, modelo("dois, mais longo"));
    // The new text is longer than the first, so the file's size differs even if both writes get
    // the same timestamp.
    TReport c;
    c.LoadFromFile(file);
    ASSERT_TRUE(c.PrepareReport());
    EXPECT_EQ(PageTexts(c, 0), "dois, mais longo");
    // Once the file is gone, loading must fail, although the same path was loaded just before.
    std::filesystem::remove(file);
    EXPECT_THROW(c.LoadFromFile(file), EReportError);
}

TEST(ReportContent, ThePreviewOpensInsideTheAvailableScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    TReportListDataSet d({"T"});
    d.AddRow({QString("x")});
    TReport report;
    report.LoadFromText(R"({"page": {"width": 80, "height": 200}, "bands": [
      {"type": "masterData", "dataset": "D", "height": 5, "objects": [
        {"type": "text", "width": 60, "height": 5, "text": "[D.T]"}]}]})");
    report.SetDataSet("D", &d);
    ASSERT_TRUE(report.PrepareReport());
    TReportPreviewWindow window(report);
    window.show();
    const QRect room = screen->availableGeometry(); // 800 x 600 on the offscreen platform
    EXPECT_TRUE(room.contains(window.geometry())) << room.width() << "x" << room.height();
    auto* print = window.findChild<QToolButton*>("btPrint");
    ASSERT_NE(print, nullptr);
    // The button's position is relative to its parent widget, so it is mapped to global
    // coordinates before it is compared with the screen area.
    const QRect button(print->mapToGlobal(QPoint(0, 0)), print->size());
    EXPECT_TRUE(room.contains(button));
}

// Without a default printer the preview's print still offers the choice of a printer.
TEST(ReportContent, WithoutADefaultPrinterThePrintDialogStillOpens) {
    if (QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "no printer on this machine";
    // Counts how often the dialog is asked for and answers as if the operator had cancelled, so no
    // job is sent.
    struct Dialog : TReportUi {
        void Preview(TReport&) override {}
        bool PrintDialog(QPrinter&) override {
            ++shown;
            return false;
        }
        int shown = 0;
    } ui;
    // Kept so that it can be put back at the end, because ui lives only as long as this test.
    TReportUi* before = ReportUi();
    SetReportUi(&ui);
    // CUPS takes the default printer's name from this variable, so a name without a queue is meant
    // to leave the system without a default.
    qputenv("PRINTER", "ImpressoraQueNaoExiste");
    TReport report;
    report.LoadFromText(R"({"bands": [{"type": "masterData", "height": 5, "objects": [
      {"type": "text", "width": 60, "height": 5, "text": "x"}]}]})");
    ASSERT_TRUE(report.PrepareReport());
    report.PrintOptions.ShowDialog = true;
    const bool noDefault = QPrinterInfo::defaultPrinter().isNull();
    EXPECT_FALSE(report.Print()); // the operator cancelled the dialog
    EXPECT_EQ(ui.shown, 1);
    report.PrintOptions.ShowDialog = false;
    // Runs only if Qt really reports no default printer. Otherwise this Print call, which shows no
    // dialog, would send a job to a real one.
    if (noDefault) {
        try {
            report.Print();
            ADD_FAILURE() << "printed without a default printer";
        } catch (const EReportError& e) {
            EXPECT_NE(std::string(e.what()).find("Defina a impressora padrão do sistema"),
                      std::string::npos)
                << e.what();
        }
    }
    qunsetenv("PRINTER");
    SetReportUi(before);
}

} // namespace
