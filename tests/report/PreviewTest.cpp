/*
 * Drives the report preview window through its named buttons and label, and checks page
 * navigation, zoom, PDF export and modal showing. The fixture prepares a report of three pages
 * before each test, and a window is then built over that report. The exported file is read back
 * with the PDF helpers of the test support, so the checks reach the real output. The modal test
 * needs a timer armed before the preview opens, because the opening call blocks.
 */
#include "ReportTestSupport.h"

#include "report/preview/ReportPreview.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class ReportPreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 3; ++i)
            rows.AddRow({QString("Pagina %1").arg(i)});
        // The page leaves 50 - 2 * 5 = 40 mm of height, so a second 35 mm band does not fit and
        // the three rows make three pages.
        report.LoadFromText(R"({"page": {"width": 100, "height": 50, "margins": 5}, "bands": [
          {"type": "masterData", "dataset": "D", "height": 35, "objects": [
            {"type": "text", "width": 90, "height": 10, "font": {"size": 20},
             "text": "[D.T]"}]}]})");
        report.SetDataSet("D", &rows);
        ASSERT_TRUE(report.PrepareReport());
        ASSERT_EQ(report.PreparedPages().Count(), 3);
    }

    void Click(TReportPreviewWindow& window, const char* name) {
        auto* button = window.findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    QString PageLabel(TReportPreviewWindow& window) {
        return window.findChild<QLabel*>("lPagina")->text();
    }

    // Declared before the report, which is handed its address, so the rows are destroyed after it.
    TReportListDataSet rows{{"T"}};
    TReport report;
};

TEST_F(ReportPreviewWindow, NavigatesThePreparedPagesWithinTheirBounds) {
    TReportPreviewWindow window(report);
    EXPECT_EQ(window.CurrentPage(), 0);
    EXPECT_EQ(PageLabel(window), "1 / 3");
    EXPECT_FALSE(window.findChild<QToolButton*>("btPrior")->isEnabled());
    Click(window, "btNext");
    EXPECT_EQ(window.CurrentPage(), 1);
    Click(window, "btLast");
    EXPECT_EQ(window.CurrentPage(), 2);
    EXPECT_EQ(PageLabel(window), "3 / 3");
    EXPECT_FALSE(window.findChild<QToolButton*>("btNext")->isEnabled());
    // A disabled QToolButton ignores click(), so the slot is called directly to prove that it
    // keeps the last page by itself.
    window.btNextClick();
    EXPECT_EQ(window.CurrentPage(), 2);
    Click(window, "btFirst");
    EXPECT_EQ(window.CurrentPage(), 0);
    window.btPriorClick();
    EXPECT_EQ(window.CurrentPage(), 0);
}

TEST_F(ReportPreviewWindow, ZoomScalesThePageAndStaysWithinItsLimits) {
    TReportPreviewWindow window(report);
    QWidget* page = window.findChild<QScrollArea*>("scPaginas")->widget();
    const double dpi = page->logicalDpiX();
    // Page millimetres become pixels through 25.4 mm per inch: at 96 dpi, 100 mm gives 377.95,
    // rounded to 378.
    EXPECT_EQ(page->width(), std::lround(100 * dpi / 25.4));
    Click(window, "btZoomIn");
    EXPECT_DOUBLE_EQ(window.Zoom(), 1.25);
    EXPECT_EQ(page->width(), std::lround(100 * dpi * 1.25 / 25.4));
    for (int i = 0; i < 20; ++i)
        window.btZoomInClick();
    EXPECT_DOUBLE_EQ(window.Zoom(), 4);
    for (int i = 0; i < 40; ++i)
        window.btZoomOutClick();
    EXPECT_DOUBLE_EQ(window.Zoom(), 0.25);

    window.SetZoom(1);
    // Rendering the page widget into an image shows whether text was really drawn; a blank page
    // would give no dark pixels.
    const QImage shown = page->grab().toImage();
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            dark += qGray(shown.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(dark, 50); // the page's text is painted
}

TEST_F(ReportPreviewWindow, ExportsThePreparedPagesToTheChosenPdf) {
    TTempFolder folder;
    const std::string file = folder.Path("previa.pdf");
    TReportPreviewWindow window(report);
    window.AskPdfFileName = [] { return QString(); }; // cancelled: nothing written
    Click(window, "btPdf");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
    window.AskPdfFileName = [&] { return QString::fromStdString(file); };
    Click(window, "btPdf");
    EXPECT_EQ(PdfInfoValue(PdfInfo(file), "Pages"), "3");
    EXPECT_NE(PdfText(file).find("Pagina 2"), std::string::npos);

    std::vector<QString> errors;
    window.ShowError = [&](const QString& message) { errors.push_back(message); };
    // The folder does not exist, so the write fails and the message must carry the path the user
    // chose.
    window.AskPdfFileName = [] { return QString("/nao/existe/pasta/previa.pdf"); };
    Click(window, "btPdf");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains("/nao/existe/pasta/previa.pdf"));
}

// Closes the modal window once it is up, so the test never waits on it.
void CloseModalWhenShown(QString& seenPage, int attempts = 200) {
    // Polls every 10 ms from inside the modal window's own event loop, for about two seconds in
    // all. The string is captured by reference and must outlive the last timer.
    QTimer::singleShot(10, [&seenPage, attempts] {
        auto* window = dynamic_cast<TReportPreviewWindow*>(QApplication::activeModalWidget());
        if (!window) {
            if (attempts > 0)
                CloseModalWhenShown(seenPage, attempts - 1);
            return;
        }
        seenPage = window->findChild<QLabel*>("lPagina")->text();
        window->findChild<QToolButton*>("btClose")->click();
    });
}

TEST_F(ReportPreviewWindow, ShowPreviewOpensTheInstalledWindowModally) {
    InstallReportPreview();
    QString seenPage;
    CloseModalWhenShown(seenPage);
    report.ShowPreview();
    SetReportUi(nullptr);
    // The string stays empty if the timer found no preview window, so this also proves that one
    // was shown modally.
    EXPECT_EQ(seenPage, "1 / 3");
}

} // namespace
