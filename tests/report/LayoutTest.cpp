/*
 * Checks how a template and its rows become prepared pages: which bands run and in what order,
 * where objects end up, and what a reference inside a text yields. Each test loads a JSON template
 * into a TReport, prepares it and then reads the pages back, either as texts joined by "|" or as
 * positions in millimetres. Datasets are handed over by pointer under the name the template uses,
 * so they are declared in the test and live through the preparing. Many templates use a page
 * height of 0, which makes the page as high as its content and lets a test compare it with the sum
 * of its bands.
 */
#include "ReportTestSupport.h"

#include "platform/Clock.h"
#include "platform/MemTable.h"
#include "report/MemTableDataSet.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <map>

namespace {

// A template with one title text per reference, to read what each reference gives.
std::string TitleTemplate(const std::vector<std::pair<std::string, std::string>>& texts) {
    // The texts are stacked 4 mm apart, which keeps them in list order when the page is read back.
    // Text and format are pasted in as raw JSON, so callers write inner quotes as \" and give the
    // format as a complete object.
    std::string objects;
    double top = 0;
    for (const auto& [text, format] : texts) {
        if (!objects.empty())
            objects += ",";
        objects += R"({"type": "text", "left": 0, "top": )" + std::to_string(top) +
                   R"(, "width": 70, "height": 4, "text": ")" + text + "\"" +
                   (format.empty() ? "" : ", \"format\": " + format) + "}";
        top += 4;
    }
    // "Sobreposta" gets a value here that the test replaces through SetVariable, while "DoModelo"
    // keeps the template's own. The data band names a dataset that is not bound, so its "nunca"
    // must not appear among the texts.
    return R"({"page": {"width": 80, "height": 0, "margins": 2},
               "variables": {"DoModelo": "'do modelo'", "Sobreposta": "'antes'"},
               "bands": [{"type": "reportTitle", "height": 4, "objects": [)" +
           objects + R"(]},
               {"type": "masterData", "dataset": "Faltando", "height": 5,
                "objects": [{"type": "text", "width": 10, "height": 5, "text": "nunca"}]}]})";
}

TEST(ReportLayout, ReferencesGiveFieldsVariablesDateAndTimeAndNothingForUnboundNames) {
    // A fixed clock makes the [Date] and [Time] texts predictable.
    SetClock([] { return EncodeDateTime(2019, 3, 5, 10, 11, 12, 0); });
    TReportListDataSet itens({"Nome", "Valor", "Qtd", "Data", "Bytes", "Dia", "Vazia"});
    itens.AddRow({QString("A"), 1.0, 1, QDateTime(), QByteArray("x")});
    itens.AddRow({QString("Bé"), 1234.5, qlonglong(3), QDateTime(QDate(2019, 3, 5), QTime(0, 0)),
                  QByteArray("Olá"), EncodeDateTime(2019, 3, 6, 7, 8, 0, 0), QDateTime()});
    // Rows count from 0, so this selects the "Bé" row. A title has no data band to move through
    // the rows, so its references read whichever row is current.
    itens.SetCurrentRow(1);

    TReport report;
    report.LoadFromText(TitleTemplate({
        {R"([Itens.\"Nome\"])", ""},
        {R"([itens.\"nome\"] [Itens.Qtd])", ""},
        {R"(<[Nada.\"Campo\"]>)", ""},
        {R"(x[Desconhecida]y)", ""},
        {R"([PossuiNFe] [DoModelo] [Sobreposta])", ""},
        {R"(Valor: [Itens.\"Valor\"])", R"({"kind": "money", "decimals": 2})"},
        {R"([Itens.\"Valor\"])", R"({"kind": "number", "pattern": "###,##0.000"})"},
        {R"([Itens.\"Data\"])", R"({"kind": "date", "pattern": "dd/mm/yy"})"},
        {R"([Itens.\"Data\"] [Itens.\"Bytes\"])", ""},
        {R"([Date] [Time])", ""},
        {R"([Itens.Dia])", R"({"kind": "date", "pattern": "dd/mm/yyyy hh:nn"})"},
        {R"(<[Itens.Vazia]>)", ""},
        {R"([Page#] de [TotalPages#])", ""},
        {R"(sem [fecho)", ""},
    }));
    // Bound in capitals while the template writes both "Itens" and "itens", so dataset names have
    // to match without regard to case. The second reference does the same for the field name.
    report.SetDataSet("ITENS", &itens);
    // One value is given with quotes and one without. Both print bare, as "S" and "depois", so the
    // outer quotes do not belong to the text.
    report.SetVariable("PossuiNFe", "'S'");
    report.SetVariable("Sobreposta", "depois");
    ASSERT_TRUE(report.PrepareReport());
    ResetClock();

    // Unbound names and the null date leave nothing between their neighbours, while an unclosed
    // bracket stays as plain text. A format applies to the value alone: 1234.5 becomes "R$
    // 1.234,50" behind an untouched "Valor: ". Without a format, a date at midnight prints without
    // its time.
    EXPECT_EQ(PageTexts(report, 0), "Bé|Bé 3|<>|xy|S do modelo depois|Valor: R$ 1.234,50|"
                                    "1.234,500|05/03/19|05/03/2019 Olá|05/03/2019 10:11:12|"
                                    "06/03/2019 07:08|<>|1 de 1|sem [fecho");
    // Preparing must leave the dataset on the row the caller had chosen.
    EXPECT_EQ(itens.CurrentRow(), 1);
}

// The rows go in unsorted and one has a different status, so both the index order and a filter
// change what a reader sees. The index is only defined here; a test has to select it.
std::unique_ptr<TMemTable> People() {
    auto table = std::make_unique<TMemTable>();
    table->AddField("Nome", TFieldType::ftString, 20);
    table->AddField("Status", TFieldType::ftString, 10);
    table->AddIndex("PorNome", "Nome");
    for (const auto& [nome, status] : std::vector<std::pair<std::string, std::string>>{
             {"Carlos", "A"}, {"Ana", "A"}, {"Bia", "C"}, {"Davi", "A"}}) {
        table->Append();
        table->FieldByName("Nome").SetAsString(nome);
        table->FieldByName("Status").SetAsString(status);
        table->Post();
    }
    return table;
}

// Without margins and with 5 mm bands, the page height divided by 5 gives the number of rows
// printed.
const char* kOneLinePerRow = R"({"page": {"width": 80, "height": 0, "margins": 0},
  "bands": [{"type": "masterData", "name": "MasterData1", "dataset": "Pessoas", "height": 5,
             "objects": [{"type": "text", "width": 40, "height": 5,
                          "text": "[Pessoas.\"Nome\"]"}]}]})";

TEST(ReportLayout, DataBandRunsOncePerVisibleRowInTheTablesOrderAndKeepsItsCurrentRow) {
    auto table = People();
    table->SetIndexName("PorNome");
    table->SetFilter("status='A'");
    table->SetFiltered(true);
    // A record other than the first, so a run that left the table at its start would be noticed by
    // the RecNo check below.
    table->SetRecNo(2);
    TMemTableDataSet pessoas(*table);

    TReport report;
    report.LoadFromText(kOneLinePerRow);
    report.SetDataSet("Pessoas", &pessoas);
    ASSERT_TRUE(report.PrepareReport());
    // The filter drops Bia, and the index puts the rest in name order instead of Carlos, Ana,
    // Davi.
    EXPECT_EQ(PageTexts(report, 0), "Ana|Carlos|Davi");
    EXPECT_EQ(table->RecNo(), 2);
    // Three rows of 5 mm each.
    EXPECT_DOUBLE_EQ(report.PreparedPages().Page(0).Height, 15);
}

// The same report is prepared first with no dataset bound and then with an empty one. Neither is
// an error: preparing succeeds and the page has no text.
TEST(ReportLayout, DataBandOverAnEmptyOrUnboundDatasetPrintsNothing) {
    TMemTable empty;
    empty.AddField("Nome", TFieldType::ftString, 20);
    TMemTableDataSet pessoas(empty);
    TReport report;
    report.LoadFromText(kOneLinePerRow);
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(PageTexts(report, 0), "");
    report.SetDataSet("Pessoas", &pessoas);
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(PageTexts(report, 0), "");
}

// The text is not escaped, so quotes in it must already be written for JSON.
std::string TextObject(const std::string& text) {
    return R"({"type": "text", "width": 40, "height": 4, "text": ")" + text + "\"}";
}

// The summary is listed first although it prints last, so a band's place comes from its type and
// not from its position in the list. The first group is the outer one, and the two conditions show
// that a field may be written with or without brackets.
const char* kGroups = R"({"page": {"width": 100, "height": 0, "margins": 0}, "bands": [
  {"type": "reportSummary", "height": 4, "objects": [{"type": "text", "width": 40,
   "height": 4, "text": "Sum"}]},
  {"type": "masterData", "dataset": "D", "height": 4,
   "objects": [{"type": "text", "width": 40, "height": 4, "text": "[D.\"Nome\"]"}],
   "child": {"height": 4, "objects": [{"type": "text", "width": 40, "height": 4, "text": "ch"}]},
   "header": {"height": 4, "objects": [{"type": "text", "width": 40, "height": 4, "text": "H"}]},
   "footer": {"height": 4, "objects": [{"type": "text", "width": 40, "height": 4, "text": "F"}]},
   "groups": [
     {"condition": "D.\"Status\"",
      "header": {"height": 4, "objects": [{"type": "text", "width": 40, "height": 4,
                 "text": "S:[D.Status]"}]},
      "footer": {"height": 4, "objects": [{"type": "text", "width": 40, "height": 4,
                 "text": "fS"}]}},
     {"condition": "[D.\"Caixa\"]",
      "header": {"height": 4, "objects": [{"type": "text", "width": 40, "height": 4,
                 "text": "C:[D.Caixa]"}]},
      "footer": {"height": 4, "objects": [{"type": "text", "width": 40, "height": 4,
                 "text": "fC"}]}}]}]})";

TEST(ReportLayout, NestedGroupsHeadersFootersChildAndSummaryFollowTheRows) {
    TReportListDataSet d({"Status", "Caixa", "Nome"});
    const std::vector<std::vector<QString>> rows = {
        {"A", "1", "x"}, {"A", "1", "y"}, {"A", "2", "z"}, {"C", "1", "w"}};
    for (const auto& row : rows)
        d.AddRow({row[0], row[1], row[2]});
    TReport report;
    report.LoadFromText(kGroups);
    report.SetDataSet("D", &d);
    ASSERT_TRUE(report.PrepareReport());
    // From y to z only Caixa changes, so just the inner group closes and opens again. From z to w
    // Status changes, so the footers run from the inside out (fC, fS) and both headers follow from
    // the outside in. H and F enclose the whole run, and the child follows each row.
    EXPECT_EQ(PageTexts(report, 0),
              "H|S:A|C:1|x|ch|y|ch|fC|C:2|z|ch|fC|fS|S:C|C:1|w|ch|fC|fS|F|Sum");
}

// The receipt layout: fixed 74 x 306 mm pages, 1 mm margins, one 51 mm band per row.
std::string FixedPageTemplate() {
    return R"({"page": {"width": 74, "height": 306, "margins": 1}, "bands": [
      {"type": "reportTitle", "height": 10, "objects": [)" +
           TextObject("Titulo") + R"(]},
      {"type": "pageHeader", "height": 4, "objects": [)" +
           TextObject("Cabecalho") + R"(]},
      {"type": "pageFooter", "height": 5, "objects": [)" +
           TextObject("Page [Page#] of [TotalPages#]") + R"(]},
      {"type": "masterData", "dataset": "D", "height": 51, "objects": [)" +
           TextObject("[D.N]") + R"(]}]})";
}

// Of the 304 mm between the margins, the first page loses 10 to the title, 4 to the header and 5
// to the footer. The remaining 285 mm hold five bands of 51 mm, so rows 6 and 7 go to the next
// page, which repeats the header but not the title.
TEST(ReportLayout, FixedPagesBreakWhenTheNextBandDoesNotFitAndNumberThePages) {
    TReportListDataSet d({"N"});
    for (int i = 1; i <= 7; ++i)
        d.AddRow({i});
    TReport report;
    report.LoadFromText(FixedPageTemplate());
    report.SetDataSet("D", &d);
    ASSERT_TRUE(report.PrepareReport());

    const TPreparedPages& pages = report.PreparedPages();
    ASSERT_EQ(pages.Count(), 2);
    // The first page already shows the total of 2, which is known only once the last row has been
    // placed.
    EXPECT_EQ(PageTexts(report, 0), "Titulo|Cabecalho|1|2|3|4|5|Page 1 of 2");
    EXPECT_EQ(PageTexts(report, 1), "Cabecalho|6|7|Page 2 of 2");
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(pages.Page(i).Width, 74);
        EXPECT_DOUBLE_EQ(pages.Page(i).Height, 306);
    }
    // Title 10 mm and header 4 mm below the 1 mm margin; the footer sits on the bottom margin.
    const auto& items = pages.Page(0).Items;
    EXPECT_DOUBLE_EQ(std::get<TPreparedText>(items[2]).Rect.top(), 15);
    // The second row starts one band lower, at 15 + 51. The footer is the last item and starts at
    // 306 - 1 - 5 = 300, whatever space the rows leave free.
    EXPECT_DOUBLE_EQ(std::get<TPreparedText>(items[3]).Rect.top(), 66);
    EXPECT_DOUBLE_EQ(std::get<TPreparedText>(items[7]).Rect.top(), 300);
    EXPECT_DOUBLE_EQ(std::get<TPreparedText>(items[7]).Rect.left(), 1);
}

TEST(ReportLayout, AppendingKeepsEarlierPagesAndNumbersTheWholeSet) {
    TReportListDataSet d({"N"});
    d.AddRow({1});
    TReport report;
    report.LoadFromText(FixedPageTemplate());
    report.SetDataSet("D", &d);
    ASSERT_TRUE(report.PrepareReport());
    // Passing false adds to the pages already prepared. The new run prints its title again, and
    // the first page's total changes from 1 to 2. The call without an argument further down starts
    // over with an empty set.
    ASSERT_TRUE(report.PrepareReport(false));
    ASSERT_EQ(report.PreparedPages().Count(), 2);
    EXPECT_EQ(PageTexts(report, 0), "Titulo|Cabecalho|1|Page 1 of 2");
    EXPECT_EQ(PageTexts(report, 1), "Titulo|Cabecalho|1|Page 2 of 2");
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(report.PreparedPages().Count(), 1);
}

// The 4 mm texts sit in a 5 mm band, which leaves 1 mm below them. "Fixo" has more text than fits
// its box but no grow, so it must keep its height while its neighbour stretches.
std::string GrowTemplate(const std::string& longText) {
    return R"({"page": {"width": 80, "height": 0, "margins": {"left": 3, "top": 2,
               "right": 3, "bottom": 4}}, "bands": [
      {"type": "masterData", "name": "Itens", "height": 5, "objects": [
        {"type": "text", "name": "Descricao", "width": 30, "height": 4, "grow": true,
         "font": {"name": "Arial", "size": 8}, "text": ")" +
           longText + R"("},
        {"type": "text", "name": "Fixo", "left": 40, "width": 30, "height": 4,
         "text": "fixo fixo fixo fixo fixo fixo fixo fixo fixo fixo"}]},
      {"type": "reportSummary", "height": 6, "objects": [)" +
           TextObject("Fim") + "]}]}";
}

TEST(ReportLayout, EndlessPageIsAsHighAsItsContentAndGrowingTextsStretchTheirBand) {
    TReport report;
    report.LoadFromText(GrowTemplate("curto"));
    ASSERT_TRUE(report.PrepareReport());
    // Top margin, data band, summary and bottom margin add up to 17 mm, as the short text needs no
    // growth.
    EXPECT_DOUBLE_EQ(report.PreparedPages().Page(0).Height, 2 + 5 + 6 + 4);

    const std::string longText = "Produto com uma descrição bem comprida que ocupa várias "
                                 "linhas no cupom de oitenta milímetros";
    report.LoadFromText(GrowTemplate(longText));
    ASSERT_TRUE(report.PrepareReport());
    const TPreparedPage& page = report.PreparedPages().Page(0);
    const auto& grown = std::get<TPreparedText>(page.Items[0]);
    const auto& fixed = std::get<TPreparedText>(page.Items[1]);
    const auto& summary = std::get<TPreparedText>(page.Items[2]);
    // Measured with the font and width the template gives the growing text, so the prepared height
    // can be compared exactly.
    const double needed =
        MeasureTextHeight(QString::fromStdString(longText), TReportFont{"Arial", 8}, 30, 0.5, true);
    EXPECT_GT(needed, 8); // several lines
    EXPECT_DOUBLE_EQ(grown.Rect.height(), needed);
    EXPECT_DOUBLE_EQ(fixed.Rect.height(), 4);
    // The band keeps the 1 mm it had below its lowest object.
    EXPECT_DOUBLE_EQ(summary.Rect.top(), 2 + needed + 1);
    EXPECT_DOUBLE_EQ(page.Height, 2 + needed + 1 + 6 + 4);
    EXPECT_DOUBLE_EQ(grown.Rect.left(), 3);
}

// Only what lies under the growing text moves. "Quantidade" shares its columns and the line spans
// them, so both go down by the growth; "Lateral" has the same top as "Quantidade" but starts at 40
// mm, to the right of the text, and stays.
TEST(ReportLayout, ObjectsBelowAGrowingTextMoveDownWithIt) {
    TReport report;
    report.LoadFromText(R"({"page": {"width": 80, "height": 0, "margins": 0}, "bands": [
      {"type": "masterData", "height": 10, "objects": [
        {"type": "text", "name": "Descricao", "width": 30, "height": 4, "grow": true,
         "text": "um dois tres quatro cinco seis sete oito nove dez onze doze treze"},
        {"type": "text", "name": "Quantidade", "top": 4, "width": 30, "height": 4, "text": "2 UN"},
        {"type": "text", "name": "Lateral", "left": 40, "top": 4, "width": 30, "height": 4,
         "text": "ao lado"},
        {"type": "line", "name": "Linha", "top": 9, "width": 70}]},
      {"type": "reportSummary", "height": 5}]})");
    ASSERT_TRUE(report.PrepareReport());
    const TPreparedPage& page = report.PreparedPages().Page(0);
    const double growth = std::get<TPreparedText>(page.Items[0]).Rect.height() - 4;
    // Growth has to be clearly there, or the moved and unmoved positions below would hardly
    // differ.
    ASSERT_GT(growth, 4);
    EXPECT_DOUBLE_EQ(std::get<TPreparedText>(page.Items[1]).Rect.top(), 4 + growth);
    EXPECT_DOUBLE_EQ(std::get<TPreparedText>(page.Items[2]).Rect.top(), 4);
    EXPECT_DOUBLE_EQ(std::get<TPreparedLine>(page.Items[3]).From.y(), 9 + growth);
    EXPECT_DOUBLE_EQ(page.Height, 10 + growth + 5);
}

TEST(ReportLayout, AWordWiderThanItsBoxBreaksInsideAndStaysInTheBox) {
    // The 44 digits contain no space, so wrapping at words alone would leave them on one line
    // running out of the 20 mm box.
    const std::string key = "35190312345678000190650010000012341000012345";
    TReport report;
    report.LoadFromText(R"({"page": {"width": 60, "height": 0, "margins": 0}, "bands": [
      {"type": "reportTitle", "height": 5, "objects": [
        {"type": "text", "width": 20, "height": 4, "grow": true, "font": {"size": 10},
         "text": ")" + key +
                        R"("}]}]})");
    ASSERT_TRUE(report.PrepareReport());
    const TPreparedPage& page = report.PreparedPages().Page(0);
    const double oneLine = MeasureTextHeight("3", TReportFont{"Arial", 10}, 20, 0.5, true);
    EXPECT_GE(std::get<TPreparedText>(page.Items[0]).Rect.height(), 3 * oneLine);

    // This gives 10 pixels per millimetre. With no margin, the right edge of the box falls at x =
    // 200.
    const double dpi = 254;
    const QImage image = report.PreparedPages().RenderImage(0, dpi);
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            (x < 20 * dpi / 25.4 ? inside : outside) += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    // Enough ink inside the box shows that the text was drawn and not just kept from spilling
    // over.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

TEST(ReportLayout, DataLineBreaksOfAnyKindBecomeOneLineBreak) {
    TReportListDataSet d({"T"});
    // Holds CR, CR LF, LF CR and LF in turn. Each pair has to count as one break, or an empty line
    // would appear between b and c or between c and d.
    d.AddRow({QString("a\rb\r\nc\n\rd\ne")});
    TReport report;
    report.LoadFromText(R"({"bands": [{"type": "masterData", "dataset": "D", "height": 5,
        "objects": [{"type": "text", "width": 40, "height": 5, "text": "[D.T]"}]}]})");
    report.SetDataSet("D", &d);
    report.PrepareReport();
    EXPECT_EQ(PageTexts(report, 0), "a\nb\nc\nd\ne");
}

} // namespace
