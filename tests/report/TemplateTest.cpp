/*
 * Checks how a report takes in its JSON template: from text, from a file, and when either is
 * unusable. A small valid template is shared by the tests and serves both as the subject of the
 * loading checks and as the earlier state that a failed load must leave in place. The last test
 * checks which installed fonts stand behind the Arial names.
 */
#include "ReportTestSupport.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

// A page height of 0 makes the page endless, and the single "margins" number applies to the sides.
// The variable holds an expression, hence the inner quotes around its text.
const char* kSmall = R"({
  "name": "Pequeno",
  "page": {"width": 80, "height": 0, "margins": 2},
  "variables": {"Titulo": "'Relatório'"},
  "bands": [
    {"type": "reportTitle", "name": "ReportTitle1", "height": 8,
     "objects": [{"type": "text", "name": "Memo1", "left": 0, "top": 0, "width": 76,
                  "height": 6, "text": "[Titulo]", "font": {"name": "Arial", "size": 12,
                  "bold": true}, "align": "center", "frame": "all"}]},
    {"type": "masterData", "name": "MasterData1", "dataset": "Itens", "height": 5,
     "objects": [{"type": "picture", "name": "ImgQrCode", "left": 0, "top": 0, "width": 5,
                  "height": 5},
                 {"type": "line", "name": "Line1", "left": 0, "top": 4.9, "width": 76}]}
  ]
})";

TEST(ReportTemplate, LoadsFromTextAndFindsNamedObjectsIgnoringCase) {
    TReport report;
    report.LoadFromText(kSmall);
    EXPECT_TRUE(report.FileName().empty());
    const TReportTemplate& t = report.Template();
    EXPECT_EQ(t.Name, "Pequeno");
    EXPECT_TRUE(t.Page.Endless());
    EXPECT_DOUBLE_EQ(t.Page.MarginLeft, 2);
    // The title band does not count as a section; the single section comes from the masterData
    // band.
    ASSERT_EQ(t.Sections.size(), 1u);
    EXPECT_EQ(t.Sections[0].DataSet, "Itens");

    // Lookup ignores case and returns a base pointer, so the cast also checks that the JSON type
    // produced the right class.
    auto* title = dynamic_cast<TReportBand*>(report.FindObject("reporttitle1"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Kind, TBandKind::ReportTitle);
    auto* memo = dynamic_cast<TReportText*>(report.FindObject("MEMO1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->Font.Bold);
    EXPECT_EQ(memo->Align, THorizontalAlign::Center);
    EXPECT_TRUE(memo->Frame.Left && memo->Frame.Top && memo->Frame.Right && memo->Frame.Bottom);
    EXPECT_NE(dynamic_cast<TReportPicture*>(report.FindObject("ImgQrCode")), nullptr);
    EXPECT_NE(dynamic_cast<TReportLine*>(report.FindObject("Line1")), nullptr);
    EXPECT_EQ(report.FindObject("NaoExiste"), nullptr);
    // The result has no inner quotes, so the variable's expression was evaluated and not just
    // copied.
    EXPECT_EQ(report.Variable("titulo"), "Relatório");
}

TEST(ReportTemplate, LoadsFromFileAndRemembersItsName) {
    TTempFolder folder;
    const std::string file = folder.Path("pequeno.json");
    WriteFile(file, kSmall);
    TReport report;
    report.LoadFromFile(file);
    EXPECT_EQ(report.FileName(), file);
    EXPECT_NE(report.FindObject("Memo1"), nullptr);
}

TEST(ReportTemplate, MissingFileRaisesWithThePath) {
    TReport report;
    try {
        report.LoadFromFile("/nao/existe/modelo.json");
        // FAIL returns from the test when the load raises nothing, so the catch block below is not
        // mistaken for a pass.
        FAIL() << "no error";
    } catch (const EReportError& e) {
        EXPECT_NE(std::string(e.what()).find("/nao/existe/modelo.json"), std::string::npos);
    }
    EXPECT_FALSE(report.Loaded());
}

TEST(ReportTemplate, InvalidTemplatesRaiseWithTheReasonAndKeepThePreviousOne) {
    // The reason is a fragment searched for inside the message, so the wording around it may
    // change. Where an object has a name, the fragment includes it, because the message must lead
    // the author of a template to the faulty object.
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"{", "JSON ilegível"},
        {R"({"bandz": []})", "chave desconhecida \"bandz\""},
        {R"({"bands": [{"type": "cabecalho"}]})", "tipo de banda \"cabecalho\""},
        {R"({"bands": [{"type": "reportTitle"}, {"type": "reportTitle"}]})", "mais de uma banda"},
        {R"({"bands": [{"type": "masterData", "objects": [{"type": "circle"}]}]})",
         "tipo de objeto \"circle\""},
        {R"({"bands": [{"type": "pageHeader", "objects": [{"type": "text", "name": "M",
            "align": "middle"}]}]})",
         "\"align\" em objeto \"M\""},
        {R"({"bands": [{"type": "pageHeader", "objects": [{"type": "text", "name": "M",
            "heigth": 3}]}]})",
         "chave desconhecida \"heigth\" em objeto \"M\""},
        {R"({"bands": [{"type": "masterData", "groups": [{"header": {}}]}]})",
         "\"condition\" é obrigatória"},
        {R"({"page": {"width": -1}})", "tamanho de página"},
        {R"({"bands": [{"type": "pageFooter", "height": "5"}]})", "deve ser um número"},
        {R"({"page": {"width": 1e999}})", "JSON ilegível"}, // too large for a number
    };
    for (const Case& c : cases) {
        TReport report;
        // Each case starts from a valid template, so finding Memo1 after the error proves that the
        // failed load did not replace or empty it.
        report.LoadFromText(kSmall);
        try {
            report.LoadFromText(c.text);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EReportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << e.what() << " for " << c.text;
        }
        EXPECT_NE(report.FindObject("Memo1"), nullptr) << c.text;
    }
}

TEST(ReportTemplate, PreparingWithoutTemplateRaises) {
    TReport report;
    EXPECT_THROW(report.PrepareReport(), EReportError);
}

TEST(ReportFonts, ArialAndArialNarrowAreLiberationFonts) {
    TReport report;
    // QFontInfo reports the font the system really resolved, not the family asked for, so this
    // fails on a machine without the Liberation fonts.
    EXPECT_EQ(QFontInfo(LayoutFont(TReportFont{"Arial", 8})).family(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(LayoutFont(TReportFont{"Arial Narrow", 8})).family(),
              "Liberation Sans Narrow");
}

} // namespace
