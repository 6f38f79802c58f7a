/*
 * Prepares small reports from JSON templates and checks the resulting pages by their texts or by
 * the colour of single pixels. The first tests hook the handler that runs before each band and
 * object is printed, and use it to hide objects, set pictures or raise an error. The later ones
 * cover picture sources, scaling, lines, frames and margins. The order is the same throughout:
 * load the template, attach datasets and pictures, prepare, then read the prepared pages, which no
 * longer depend on the report's objects.
 */
#include "ReportTestSupport.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <map>

namespace {

// A page height of 0 lets the page grow with its content. The title carries a child band, so
// hiding the title and printing the child can be told apart.
const char* kReceipt = R"({"page": {"width": 80, "height": 0, "margins": 0}, "bands": [
  {"type": "reportTitle", "name": "ReportTitle1", "height": 10, "objects": [
    {"type": "picture", "name": "ImgLogo", "left": 0, "top": 0, "width": 10, "height": 10},
    {"type": "text", "name": "Memo1", "left": 20, "width": 40, "height": 5, "text": "Loja"}],
   "child": {"name": "ChildContingencia", "height": 5, "objects": [
    {"type": "text", "name": "Memo25", "width": 40, "height": 5, "text": "Contingencia"}]}},
  {"type": "masterData", "name": "MasterData1", "dataset": "Itens", "height": 5, "objects": [
    {"type": "text", "name": "Produto", "width": 40, "height": 5, "text": "[Itens.Nome]"},
    {"type": "text", "name": "ValorTributos", "left": 40, "width": 30, "height": 5,
     "text": "trib [Itens.Trib]"}]},
  {"type": "reportSummary", "name": "Summary1", "height": 30, "objects": [
    {"type": "picture", "name": "ImgQrCode", "left": 0, "top": 0, "width": 30,
     "height": 30}]}]})";

QImage Solid(QColor color) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// One row has a zero Trib and one a positive value, so a condition on it gives both outcomes
// within a single report.
TReportListDataSet Itens() {
    TReportListDataSet itens({"Nome", "Trib"});
    itens.AddRow({QString("Arroz"), 0.0});
    itens.AddRow({QString("Feijao"), 1.5});
    return itens;
}

TEST(ReportBeforePrint, RunsForEveryBandAndForEveryObjectOfAPrintedBand) {
    auto itens = Itens();
    TReport report;
    report.LoadFromText(kReceipt);
    report.SetDataSet("Itens", &itens);
    std::map<std::string, int> calls;
    // The handler runs for a band before its objects, so a band hidden here keeps its objects from
    // being called at all. That is why ImgLogo and Memo1 are missing from the expected counts,
    // while the objects of MasterData1 appear twice, once per row.
    report.OnBeforePrint = [&](TReportComponent& sender) {
        ++calls[sender.Name];
        if (sender.Name == "ReportTitle1")
            sender.Visible = false; // its objects are not printed, its child still is
    };
    ASSERT_TRUE(report.PrepareReport());
    const std::map<std::string, int> expected = {
        {"ReportTitle1", 1}, {"ChildContingencia", 1}, {"Memo25", 1},   {"MasterData1", 2},
        {"Produto", 2},      {"ValorTributos", 2},     {"Summary1", 1}, {"ImgQrCode", 1}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(PageTexts(report, 0), "Contingencia|Arroz|trib 0|Feijao|trib 1,5");
    // The child, two rows of 5 and the summary; the hidden title takes no height.
    EXPECT_DOUBLE_EQ(report.PreparedPages().Page(0).Height, 5 + 10 + 30);
}

TEST(ReportBeforePrint, ShowsAndHidesNamedObjectsByTheCurrentRow) {
    auto itens = Itens();
    TReport report;
    report.LoadFromText(kReceipt);
    report.SetDataSet("Itens", &itens);
    report.OnBeforePrint = [&](TReportComponent& sender) {
        // Visible is assigned on every row, for both outcomes, so the second row shows again what
        // the first one hid. The band's call comes before its objects are printed, and the dataset
        // already stands on the row being printed.
        if (&sender == report.FindObject("MasterData1"))
            report.FindObject("valortributos")->Visible = itens.Value("Trib").toDouble() > 0;
        // The title is called before its child band, so Memo25 is hidden in time.
        if (sender.Name == "ReportTitle1")
            report.FindObject("Memo25")->Visible = false;
    };
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(PageTexts(report, 0), "Loja|Arroz|Feijao|trib 1,5");
}

TEST(ReportBeforePrint, AnErrorInTheHandlerReachesTheCallerAndKeepsTheEarlierPages) {
    auto itens = Itens();
    TReport report;
    report.LoadFromText(kReceipt);
    report.SetDataSet("Itens", &itens);
    // A row other than the first, so the test can tell whether preparing puts the dataset back.
    // Printing still begins at the first row.
    itens.SetCurrentRow(1);
    ASSERT_TRUE(report.PrepareReport());
    report.OnBeforePrint = [](TReportComponent& sender) {
        if (sender.Name == "ValorTributos")
            throw EReportError("falhou");
    };
    // With true the old pages would be replaced, with false added to; in both cases the failed run
    // must leave the one earlier page as it was.
    for (bool clear : {true, false})
        EXPECT_THROW(report.PrepareReport(clear), EReportError);
    ASSERT_EQ(report.PreparedPages().Count(), 1);
    EXPECT_EQ(PageTexts(report, 0), "Loja|Contingencia|Arroz|trib 0|Feijao|trib 1,5");
    // The position is restored even when the handler raises in the middle of the rows.
    EXPECT_EQ(itens.CurrentRow(), 1);
}

// An inch is 25.4 mm, and the fraction is cut: 15 mm at 96 dpi is 56.69, so pixel 56. The point
// must lie inside the image.
QRgb PixelAtMm(const QImage& image, double xMm, double yMm, double dpi) {
    return image.pixel(static_cast<int>(xMm * dpi / 25.4), static_cast<int>(yMm * dpi / 25.4));
}

TEST(ReportBeforePrint, PicturesSetByCodeAreFrozenIntoEachDocumentsPages) {
    auto itens = Itens();
    TReport report;
    report.LoadFromText(kReceipt);
    report.SetDataSet("Itens", &itens);
    QColor qrColor = Qt::red;
    // The colour is captured by reference, so each run uses the value it has at that moment. The
    // cast relies on the template declaring ImgQrCode as a picture.
    report.OnBeforePrint = [&](TReportComponent& sender) {
        if (sender.Name == "ImgQrCode")
            static_cast<TReportPicture&>(sender).SetImage(Solid(qrColor));
    };
    ASSERT_TRUE(report.PrepareReport());
    qrColor = Qt::blue;
    // Passing false adds the second document after the first instead of replacing it.
    ASSERT_TRUE(report.PrepareReport(false));
    // Set after both runs, so green on either page would mean that the pages share the picture
    // with the report object.
    static_cast<TReportPicture*>(report.FindObject("ImgQrCode"))->SetImage(Solid(Qt::green));
    ASSERT_EQ(report.PreparedPages().Count(), 2);

    // The summary band starts 25 mm down (title, child, two rows): its picture's middle.
    const double dpi = 96;
    EXPECT_EQ(PixelAtMm(report.PreparedPages().RenderImage(0, dpi), 15, 40, dpi),
              QColor(Qt::red).rgb());
    EXPECT_EQ(PixelAtMm(report.PreparedPages().RenderImage(1, dpi), 15, 40, dpi),
              QColor(Qt::blue).rgb());
}

// Encodes in memory, because the dataset field supplies a picture as the bytes of an image file.
QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(ReportPictures, ComeFromAFieldPerRowOrFromAFileBesideTheTemplate) {
    TTempFolder folder;
    // The template names this file without a folder, and it is looked for beside the template. So
    // the report has to be loaded from a file here, not from text.
    Solid(Qt::green).save(QString::fromStdString(folder.Path("logo.png")));
    const std::string file = folder.Path("modelo.json");
    WriteFile(file, R"({"page": {"width": 40, "height": 0, "margins": 0}, "bands": [
      {"type": "reportTitle", "height": 10, "objects": [
        {"type": "picture", "name": "ImgLogo", "width": 10, "height": 10, "file": "logo.png"}]},
      {"type": "masterData", "dataset": "Fotos", "height": 10, "objects": [
        {"type": "picture", "name": "Foto", "width": 10, "height": 10,
         "field": "Fotos.\"Imagem\""}]}]})");
    TReportListDataSet fotos({"Imagem"});
    fotos.AddRow({Png(Solid(Qt::red))});
    fotos.AddRow({QVariant()}); // no picture: nothing printed, no error
    fotos.AddRow({Png(Solid(Qt::blue))});

    TReport report;
    report.LoadFromFile(file);
    report.SetDataSet("Fotos", &fotos);
    ASSERT_TRUE(report.PrepareReport());
    const double dpi = 96;
    const QImage page = report.PreparedPages().RenderImage(0, dpi);
    // Each band is 10 mm high, so 5, 15, 25 and 35 mm are the middles of the title and the three
    // rows. The row without a picture stays white but keeps its height, or blue would appear at 25
    // mm.
    EXPECT_EQ(PixelAtMm(page, 5, 5, dpi), QColor(Qt::green).rgb());
    EXPECT_EQ(PixelAtMm(page, 5, 15, dpi), QColor(Qt::red).rgb());
    EXPECT_EQ(PixelAtMm(page, 5, 25, dpi), QColor(Qt::white).rgb());
    EXPECT_EQ(PixelAtMm(page, 5, 35, dpi), QColor(Qt::blue).rgb());
}

TEST(ReportPictures, ScaleWithoutSmoothingAndKeepTheirAspect) {
    // A 2 x 2 checkerboard, as a QR bitmap is one pixel per module.
    QImage board(2, 2, QImage::Format_RGB32);
    board.setPixel(0, 0, qRgb(0, 0, 0));
    board.setPixel(1, 0, qRgb(255, 255, 255));
    board.setPixel(0, 1, qRgb(255, 255, 255));
    board.setPixel(1, 1, qRgb(0, 0, 0));
    TReport report;
    report.LoadFromText(R"({"page": {"width": 40, "height": 0, "margins": 0}, "bands": [
      {"type": "reportTitle", "height": 20, "objects": [
        {"type": "picture", "name": "ImgQrCode", "width": 40, "height": 20}]}]})");
    static_cast<TReportPicture*>(report.FindObject("ImgQrCode"))->SetImage(board);
    ASSERT_TRUE(report.PrepareReport());
    const double dpi = 254; // 10 dots per millimetre
    const QImage page = report.PreparedPages().RenderImage(0, dpi);
    // 20 x 20 mm square centred in the 40 x 20 box: from x 10 to 30 mm.
    EXPECT_EQ(PixelAtMm(page, 5, 5, dpi), qRgb(255, 255, 255));
    EXPECT_EQ(PixelAtMm(page, 12, 2, dpi), qRgb(0, 0, 0));
    // Each module becomes 10 mm wide, so the four modules meet at x 20, y 10. These two points lie
    // 0.4 mm apart, 4 dots, on either side of the edge; smoothing would turn them grey.
    EXPECT_EQ(PixelAtMm(page, 19.8, 9.8, dpi), qRgb(0, 0, 0));
    EXPECT_EQ(PixelAtMm(page, 20.2, 9.8, dpi), qRgb(255, 255, 255));
    EXPECT_EQ(PixelAtMm(page, 28, 18, dpi), qRgb(0, 0, 0));
}

TEST(ReportRender, LinesFramesAndTextsLandWhereTheTemplatePutsThem) {
    TReport report;
    report.LoadFromText(R"({"page": {"width": 60, "height": 40, "margins": 0}, "bands": [
      {"type": "reportTitle", "height": 40, "objects": [
        {"type": "line", "left": 0, "top": 5, "width": 60, "lineWidth": 0.5},
        {"type": "text", "left": 10, "top": 10, "width": 40, "height": 10,
         "frame": {"all": true, "width": 0.5}, "text": ""},
        {"type": "text", "left": 0, "top": 25, "width": 60, "height": 10, "align": "right",
         "font": {"size": 20, "bold": true}, "text": "WWW"}]}]})");
    ASSERT_TRUE(report.PrepareReport());
    const double dpi = 254;
    const QImage page = report.PreparedPages().RenderImage(0, dpi);
    // A threshold rather than an exact colour, so that softened edges of lines and letters do not
    // decide the result.
    auto dark = [&](double x, double y) { return qGray(PixelAtMm(page, x, y, dpi)) < 128; };
    EXPECT_TRUE(dark(30, 5));
    EXPECT_FALSE(dark(30, 7));
    // The text of this object is empty, yet its frame is drawn.
    EXPECT_TRUE(dark(10, 15));  // left side of the frame
    EXPECT_TRUE(dark(30, 20));  // its bottom
    EXPECT_FALSE(dark(30, 15)); // inside
    int darkLeft = 0, darkRight = 0;
    // Samples the text box every half millimetre and counts dark points on each side of its
    // middle, x 30.
    for (double x = 0.5; x < 60; x += 0.5)
        for (double y = 25.5; y < 35; y += 0.5)
            (x < 30 ? darkLeft : darkRight) += dark(x, y) ? 1 : 0;
    EXPECT_EQ(darkLeft, 0); // right aligned
    // Without this, a page with no text at all would pass the check on the left half.
    EXPECT_GT(darkRight, 20);
}

TEST(ReportRender, ChangedMarginsOfAPreparedPageMoveItsContent) {
    TReport report;
    report.LoadFromText(R"({"page": {"width": 60, "height": 40, "margins": 5}, "bands": [
      {"type": "reportTitle", "height": 10, "objects": [
        {"type": "picture", "name": "Bloco", "width": 10, "height": 10}]}]})");
    static_cast<TReportPicture*>(report.FindObject("Bloco"))->SetImage(Solid(Qt::black));
    ASSERT_TRUE(report.PrepareReport());
    // A reference into the prepared pages, so the changes below reach the next rendering without
    // preparing again.
    TPreparedPage& page = report.PreparedPages().Page(0);
    EXPECT_DOUBLE_EQ(page.Margins.Left, 5);
    const double dpi = 254;
    // One millimetre inside the block, whose corner lies at the 5 mm margins.
    EXPECT_EQ(PixelAtMm(report.PreparedPages().RenderImage(0, dpi), 6, 6, dpi), qRgb(0, 0, 0));
    page.Margins.Left = 20;
    page.Margins.Top = 15;
    const QImage moved = report.PreparedPages().RenderImage(0, dpi);
    // The block now starts at 20, 15, so its old place is blank and the same inner point is found
    // at 21, 16.
    EXPECT_EQ(PixelAtMm(moved, 6, 6, dpi), qRgb(255, 255, 255));
    EXPECT_EQ(PixelAtMm(moved, 21, 16, dpi), qRgb(0, 0, 0));
    // Larger margins shift the content; the sheet keeps its size.
    EXPECT_DOUBLE_EQ(page.Width, 60);
}

} // namespace
