// How the prepared pages go onto the sheets of a print, by print mode and pages per sheet.

#include "report/ReportSheets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pages of 80 x 100 mm with margins of 5, each holding one text "pN" at (0, 10) and a line.
TPreparedPages Paginas(int quantas) {
    TPreparedPages pages;
    for (int i = 0; i < quantas; ++i) {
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
    paginas.Page(1).Margins.Left = 8;
    const TPreparedPages juntas = ArrangeOnSheets(paginas, TPrintMode::Join, 2);
    EXPECT_EQ(Texto(juntas.Page(0), 0).Rect, QRectF(0, 10, 40, 6));
    EXPECT_EQ(Texto(juntas.Page(0), 1).Rect, QRectF(3, 110, 40, 6));
    EXPECT_DOUBLE_EQ(juntas.Page(0).Margins.Left - juntas.Page(0).LaidMargins.Left, 0);

    // Scale: four pages in a grid of two by two, each at half its size.
    const TPreparedPages grade = ArrangeOnSheets(Paginas(4), TPrintMode::Scale, 4);
    ASSERT_EQ(grade.Count(), 1);
    EXPECT_EQ(Texto(grade.Page(0), 0).Rect, QRectF(0, 5, 20, 3));
    EXPECT_EQ(Texto(grade.Page(0), 1).Rect, QRectF(40, 5, 20, 3));
    EXPECT_EQ(Texto(grade.Page(0), 3).Rect, QRectF(40, 55, 20, 3));
    EXPECT_DOUBLE_EQ(Texto(grade.Page(0), 3).Font.Size, 5);

    // Split: the second sheet shows the lower half of the page.
    const TPreparedPages partes = ArrangeOnSheets(Paginas(1), TPrintMode::Split, 2);
    EXPECT_EQ(Texto(partes.Page(1), 0).Rect, QRectF(0, -40, 40, 6));
}

} // namespace
