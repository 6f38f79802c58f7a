/*
 * Rebuilds prepared pages as new print sheets by copying their items with a scale and an offset.
 * ArrangeOnSheets returns the pages unchanged when there is nothing to arrange; otherwise one of
 * three layouts computes sheet sizes and positions, and all of them go through Place, which does
 * the moving and shrinking. The source pages are not altered.
 */
#include "ReportSheets.h"

#include <algorithm>
#include <cmath>

namespace {

// Where a page's items go on a sheet: shrunk by `scale` about the page's corner, then moved.
struct TPlacement {
    double Scale = 1;
    double Left = 0;
    double Top = 0;

    // With Scale 0.5 and Left 105, an x of 40 lands at 105 + 40 * 0.5 = 125.
    QPointF Point(const QPointF& p) const { return {Left + p.x() * Scale, Top + p.y() * Scale}; }
    QRectF Rect(const QRectF& r) const {
        return {Point(r.topLeft()), QSizeF(r.width() * Scale, r.height() * Scale)};
    }
};

void Place(const TPreparedPage& page, TPlacement where, TPreparedPage& sheet) {
    // The items were laid out for LaidMargins; a margin changed since moves them.
    where.Left += (page.Margins.Left - page.LaidMargins.Left) * where.Scale;
    where.Top += (page.Margins.Top - page.LaidMargins.Top) * where.Scale;
    // Each item is copied by value, so the source page stays intact and Split can place it again
    // on the next piece. Fonts, padding and line widths shrink with the rectangles to keep the
    // proportions.
    for (TPreparedItem item : page.Items) {
        if (auto* text = std::get_if<TPreparedText>(&item)) {
            text->Rect = where.Rect(text->Rect);
            text->Font.Size *= where.Scale;
            text->Padding *= where.Scale;
            text->Frame.Width *= where.Scale;
        } else if (auto* picture = std::get_if<TPreparedPicture>(&item)) {
            picture->Rect = where.Rect(picture->Rect);
            picture->Frame.Width *= where.Scale;
        } else if (auto* line = std::get_if<TPreparedLine>(&item)) {
            line->From = where.Point(line->From);
            line->To = where.Point(line->To);
            line->Width *= where.Scale;
        }
        sheet.Items.push_back(std::move(item));
    }
}

TPreparedPage& NewSheet(TPreparedPages& sheets, double width, double height) {
    return sheets.Add(width, height, TPageMargins{});
}

void Split(const TPreparedPages& pages, int parts, TPreparedPages& sheets) {
    for (int i = 0; i < pages.Count(); ++i) {
        const TPreparedPage& page = pages.Page(i);
        // A page 297 high in 3 parts gives sheets of 99, with the items moved by 0, -99 and -198.
        const double height = page.Height / parts;
        // Every piece carries the whole page moved up; the sheet's edge cuts it.
        for (int part = 0; part < parts; ++part)
            Place(page, {1, 0, -part * height}, NewSheet(sheets, page.Width, height));
    }
}

void Join(const TPreparedPages& pages, int perSheet, TPreparedPages& sheets) {
    for (int first = 0; first < pages.Count(); first += perSheet) {
        // Five pages at two per sheet make groups of 2, 2 and 1; the last sheet is only as tall as
        // the page left.
        const int last = std::min(pages.Count(), first + perSheet);
        double width = 0;
        double height = 0;
        for (int i = first; i < last; ++i) {
            width = std::max(width, pages.Page(i).Width);
            height += pages.Page(i).Height;
        }
        TPreparedPage& sheet = NewSheet(sheets, width, height);
        double top = 0;
        for (int i = first; i < last; ++i) {
            Place(pages.Page(i), {1, 0, top}, sheet);
            top += pages.Page(i).Height;
        }
    }
}

void Scale(const TPreparedPages& pages, int perSheet, TPreparedPages& sheets) {
    // The grid is as square as possible, with columns favoured: 2 gives 2 by 1, and 5 gives 3
    // columns and 2 rows. perSheet is at least 2 here, so columns is never 0.
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(perSheet))));
    const int rows = (perSheet + columns - 1) / columns;
    const double width = pages.Page(0).Width;
    const double height = pages.Page(0).Height;
    const double cellWidth = width / columns;
    const double cellHeight = height / rows;
    for (int first = 0; first < pages.Count(); first += perSheet) {
        TPreparedPage& sheet = NewSheet(sheets, width, height);
        const int last = std::min(pages.Count(), first + perSheet);
        for (int i = first; i < last; ++i) {
            const TPreparedPage& page = pages.Page(i);
            // The smaller ratio makes the page fit its cell both ways without distortion; the 1e-6
            // floor avoids dividing by zero. A 210 by 297 page in two columns and one row gets
            // min(0.5, 1) = 0.5.
            const double scale = std::min(cellWidth / std::max(page.Width, 1e-6),
                                          cellHeight / std::max(page.Height, 1e-6));
            // Cells fill left to right, then down: in 3 columns, cell 4 is column 1 of row 1.
            const int cell = i - first;
            Place(page, {scale, (cell % columns) * cellWidth, (cell / columns) * cellHeight},
                  sheet);
        }
    }
}

} // namespace

TPreparedPages ArrangeOnSheets(const TPreparedPages& pages, TPrintMode mode, int pagesPerSheet) {
    // Scale reads the first page's size and divides by the count, so empty input and counts below
    // 2 must stop here.
    if (pagesPerSheet <= 1 || mode == TPrintMode::Default || pages.Empty())
        return pages;
    TPreparedPages sheets;
    switch (mode) {
    case TPrintMode::Split:
        Split(pages, pagesPerSheet, sheets);
        break;
    case TPrintMode::Join:
        Join(pages, pagesPerSheet, sheets);
        break;
    case TPrintMode::Scale:
        Scale(pages, pagesPerSheet, sheets);
        break;
    case TPrintMode::Default:
        break;
    }
    return sheets;
}
