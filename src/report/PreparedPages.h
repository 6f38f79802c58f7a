#pragma once

#include "ReportTemplate.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <variant>
#include <vector>

class QPainter;

// What preparation leaves on a page: finished texts, pictures and lines with their place on
// the page in millimetres. Nothing here refers back to the template, so later changes to the
// template or its datasets do not change pages already prepared.
struct TPreparedText {
    QRectF Rect;
    QString Text;
    TReportFont Font;
    THorizontalAlign Align = THorizontalAlign::Left;
    TVerticalAlign VAlign = TVerticalAlign::Top;
    bool WordWrap = true;
    bool Shrink = false;    // a line wider than the box is drawn narrower to fit
    double LineSpacing = 0; // extra space between lines, millimetres
    double Padding = 0;
    TReportFrame Frame;
    QColor Fill;
    std::string Name;
    QString PageTemplate; // the text before page numbers were put in; empty when it has none
};

struct TPreparedPicture {
    QRectF Rect;
    QImage Image;
    bool KeepAspect = true;
    bool Center = true;
    bool Modules = false; // dark pixels drawn as filled squares
    TReportFrame Frame;
    std::string Name;
};

struct TPreparedLine {
    QPointF From;
    QPointF To;
    double Width = 0.2;
    QColor Color = Qt::black;
    std::string Name;
};

using TPreparedItem = std::variant<TPreparedText, TPreparedPicture, TPreparedLine>;

struct TPageMargins {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};

struct TPreparedPage {
    double Width = 0; // millimetres
    double Height = 0;
    std::vector<TPreparedItem> Items; // placed for LaidMargins
    TPageMargins LaidMargins;         // the template's margins the items were placed with
    // May be changed after preparation: the content moves by the change of the left and
    // top margins (the page keeps its size).
    TPageMargins Margins;
};

class TPreparedPages {
public:
    int Count() const { return static_cast<int>(pages_.size()); }
    bool Empty() const { return pages_.empty(); }
    const TPreparedPage& Page(int index) const { return pages_.at(index); }
    TPreparedPage& Page(int index) { return pages_.at(index); }
    TPreparedPage& Add(double width, double height, const TPageMargins& margins);
    void Clear() { pages_.clear(); }

    // Every text of a page, in the order placed, for look-ups and tests.
    std::vector<QString> Texts(int index) const;

    // Paints a page with its top left corner at the painter's origin; `dotsPerInch` is the
    // resolution of the painter's device, so one millimetre is dotsPerInch / 25.4 units.
    void Render(int index, QPainter& painter, double dotsPerInch) const;
    // The page as a white image at the given resolution.
    QImage RenderImage(int index, double dotsPerInch) const;

private:
    std::vector<TPreparedPage> pages_;
};

// Fonts are laid out in units of 1/1200 inch on every device, so that a text measured
// while preparing wraps the same way on screen, in the PDF and on paper.
constexpr double kLayoutDpi = 1200;
QFont LayoutFont(const TReportFont& font);
// Height in millimetres that the text needs in a box of the given width (padding included).
double MeasureTextHeight(const QString& text, const TReportFont& font, double widthMm,
                         double paddingMm, bool wordWrap, double lineSpacingMm = 0);
// The rectangles, in the picture's own pixels, that cover its dark pixels: runs of dark
// pixels in a row, stacked where the rows below repeat them.
std::vector<QRect> DarkRuns(const QImage& image);
// Where a picture is drawn inside its box.
QRectF PictureTarget(const TPreparedPicture& picture);
