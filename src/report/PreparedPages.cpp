/*
 * Measures text for page layout and paints the prepared pages. Item positions are in millimetres
 * and are converted to layout units, kLayoutDpi to the inch; Render then scales the painter from
 * those units to the device, so line breaks do not depend on output resolution. Measuring and
 * drawing share LayoutFont and LayOutLines, so a change to either affects both. Text heights and
 * font metrics are kept in process-wide caches behind mutexes. Items are painted in stored order,
 * later ones over earlier ones.
 */
#include "PreparedPages.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace {

constexpr double kMmPerInch = 25.4;

double ToLayout(double mm) {
    return mm * kLayoutDpi / kMmPerInch;
}

QRectF ToLayout(const QRectF& mm) {
    return QRectF(ToLayout(mm.x()), ToLayout(mm.y()), ToLayout(mm.width()), ToLayout(mm.height()));
}

// Breaks the text into lines of the given width (in layout units): at word boundaries, and
// inside a word only when the word alone is wider than the line (long keys and addresses).
// Measuring and painting both go through here, so they always agree. Returns the height.
double LayOutLines(QTextLayout& layout, QString text, const TReportFont& font,
                   THorizontalAlign align, double width, bool wordWrap, double spacing = 0) {
    // QTextLayout starts a new line at this separator, not at a newline character. The text came
    // by value, so the caller's string is untouched.
    text.replace('\n', QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(LayoutFont(font));
    QTextOption option;
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    switch (align) {
    case THorizontalAlign::Left:
        option.setAlignment(Qt::AlignLeft);
        break;
    case THorizontalAlign::Center:
        option.setAlignment(Qt::AlignHCenter);
        break;
    case THorizontalAlign::Right:
        option.setAlignment(Qt::AlignRight);
        break;
    case THorizontalAlign::Justify:
        option.setAlignment(Qt::AlignJustify);
        break;
    }
    layout.setTextOption(option);
    // Padding wider than its box makes the width negative, so one unit is the least a line gets.
    const double lineWidth = std::max(1.0, width);
    double height = 0;
    layout.beginLayout();
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Spacing goes between lines only: three lines of height 10 with spacing 2 measure 34.
        if (!first)
            height += spacing;
        first = false;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

void DrawFrame(QPainter& painter, const QRectF& rect, const TReportFrame& frame) {
    if (!frame.Any())
        return;
    QPen pen(frame.Color);
    // The lower bound keeps thin frames visible. A width of zero would make Qt draw a cosmetic
    // line that ignores the painter's scale.
    pen.setWidthF(std::max(1.0, ToLayout(frame.Width)));
    // Square caps extend each side by half the pen width, which closes the corners where two sides
    // meet.
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    const QRectF r = ToLayout(rect);
    if (frame.Top)
        painter.drawLine(r.topLeft(), r.topRight());
    if (frame.Bottom)
        painter.drawLine(r.bottomLeft(), r.bottomRight());
    if (frame.Left)
        painter.drawLine(r.topLeft(), r.bottomLeft());
    if (frame.Right)
        painter.drawLine(r.topRight(), r.bottomRight());
}

void DrawText(QPainter& painter, const TPreparedText& item) {
    const QRectF box = ToLayout(item.Rect);
    if (item.Fill.isValid())
        painter.fillRect(box, item.Fill);
    const double pad = ToLayout(item.Padding);
    const double inner = box.width() - 2 * pad;
    QTextLayout layout;
    const double height = LayOutLines(layout, item.Text, item.Font, item.Align, inner,
                                      item.WordWrap, ToLayout(item.LineSpacing));
    // The widest line decides the factor: 125 units of text in an inner width of 100 give 0.8. It
    // stays at 1 when everything fits or shrinking is off.
    double squeeze = 1;
    if (item.Shrink && inner > 0)
        for (int i = 0; i < layout.lineCount(); ++i)
            squeeze = std::min(squeeze, inner / std::max(1.0, layout.lineAt(i).naturalTextWidth()));
    // Text taller than the box gets a negative offset when centred or bottom-aligned, and the clip
    // below cuts off what sticks out.
    double top = box.top();
    if (item.VAlign == TVerticalAlign::Center)
        top += (box.height() - height) / 2;
    else if (item.VAlign == TVerticalAlign::Bottom)
        top += box.height() - height;
    // The saved state keeps the clip and the narrowing away from the frame, whose stroke lies half
    // outside the box, and from later items.
    painter.save();
    painter.setClipRect(box);
    painter.setPen(item.Font.Color);
    if (squeeze < 1) {
        // Laid out again at full width on the narrowed scale, so the alignment still holds.
        QTextLayout narrow;
        // With a factor of 0.8 and an inner width of 100, the lines are laid out 125 wide and come
        // back to 100 when scaled.
        LayOutLines(narrow, item.Text, item.Font, item.Align, inner / squeeze, item.WordWrap,
                    ToLayout(item.LineSpacing));
        // The move comes before the scale, so the left offset is not narrowed. Only the horizontal
        // axis shrinks, which leaves line heights alone.
        painter.translate(box.left() + pad, top);
        painter.scale(squeeze, 1);
        narrow.draw(&painter, QPointF(0, 0));
    } else {
        layout.draw(&painter, QPointF(box.left() + pad, top));
    }
    painter.restore();
    DrawFrame(painter, item.Rect, item.Frame);
}

void DrawModules(QPainter& painter, const TPreparedPicture& item) {
    const QRectF target = ToLayout(PictureTarget(item));
    // Layout units per image pixel. DrawPicture has already ruled out a null image, so neither
    // division is by zero.
    const double sx = target.width() / item.Image.width();
    const double sy = target.height() / item.Image.height();
    painter.save();
    // Run edges often fall between device pixels; smoothing them would leave grey seams between
    // neighbouring rectangles.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRect& run : DarkRuns(item.Image))
        painter.fillRect(QRectF(target.left() + run.x() * sx, target.top() + run.y() * sy,
                                run.width() * sx, run.height() * sy),
                         Qt::black);
    painter.restore();
}

void DrawPicture(QPainter& painter, const TPreparedPicture& item) {
    const QRectF box = ToLayout(item.Rect);
    // An empty box or missing image skips the picture, yet the frame below is still drawn.
    if (item.Modules && !item.Image.isNull() && box.width() > 0 && box.height() > 0) {
        DrawModules(painter, item);
    } else if (!item.Image.isNull() && box.width() > 0 && box.height() > 0) {
        const QRectF target = ToLayout(PictureTarget(item));
        // Pictures such as QR codes are one pixel per module: scale them without smoothing.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, item.Image);
    }
    DrawFrame(painter, item.Rect, item.Frame);
}

void DrawLine(QPainter& painter, const TPreparedLine& item) {
    QPen pen(item.Color);
    pen.setWidthF(std::max(1.0, ToLayout(item.Width)));
    painter.setPen(pen);
    painter.drawLine(QPointF(ToLayout(item.From.x()), ToLayout(item.From.y())),
                     QPointF(ToLayout(item.To.x()), ToLayout(item.To.y())));
}

} // namespace

QFont LayoutFont(const TReportFont& font) {
    // Output must not depend on the fonts a machine happens to have: the templates' Arial
    // faces are drawn with the metric-compatible Liberation faces.
    static const bool substituted = [] {
        // Being in a static initialiser, this runs once per process, before the first font is
        // built, even when several threads arrive together.
        QFont::insertSubstitution("Arial", "Liberation Sans");
        QFont::insertSubstitution("Arial Narrow", "Liberation Sans Narrow");
        return true;
    }();
    (void)substituted;
    QFont result(font.Name);
    // A point is 1/72 inch, so a 12-point font is kLayoutDpi / 6 pixels high. A pixel size, unlike
    // a point size, does not depend on the paint device's resolution. Qt accepts only sizes above
    // zero, hence the minimum of 1.
    result.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Size * kLayoutDpi / 72))));
    result.setBold(font.Bold);
    result.setItalic(font.Italic);
    result.setUnderline(font.Underline);
    // Hinting fits glyphs to the pixel grid and could change their widths with the scale, so that
    // measured lines no longer matched painted ones.
    result.setHintingPreference(QFont::PreferNoHinting);
    result.setKerning(false);
    return result;
}

namespace {

// One line of a font: its height and the metrics that tell whether a text fits on it, made
// once per font.
struct TOneLine {
    double Height = 0;
    std::unique_ptr<QFontMetricsF> Metrics;
};

// The returned reference outlives the lock: map entries stay in place when others are added, and
// nothing here erases one. Colour is left out of the key because it does not change the metrics.
const TOneLine& OneLineOf(const TReportFont& font) {
    static std::map<std::tuple<QString, double, bool, bool, bool>, TOneLine> cache;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_tuple(font.Name, font.Size, font.Bold, font.Italic, font.Underline);
    auto it = cache.find(key);
    if (it == cache.end()) {
        TOneLine line;
        QTextLayout layout;
        // The huge width and the lack of wrapping ensure a single line, whose height then stands
        // for one-line texts in this font.
        line.Height = LayOutLines(layout, "X", font, THorizontalAlign::Left, 1e9, false);
        line.Metrics = std::make_unique<QFontMetricsF>(LayoutFont(font));
        it = cache.emplace(key, std::move(line)).first;
    }
    return it->second;
}

} // namespace

namespace {

// Heights already measured: a store prints the same names and addresses again and again.
class THeightCache {
public:
    using Key = std::tuple<QString, QString, double, bool, bool, double, bool, double>;
    // Returns a copy, so a later clear cannot invalidate the result. Find and Add lock separately:
    // two threads may miss the same key and both measure it, and the first height added stays.
    std::optional<double> Find(const Key& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = heights_.find(key);
        return it == heights_.end() ? std::nullopt : std::optional<double>(it->second);
    }
    void Add(const Key& key, double height) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Emptying the whole map bounds its memory without tracking use; the cost is measuring
        // some texts again.
        if (heights_.size() >= 20000)
            heights_.clear();
        heights_.emplace(key, height);
    }

private:
    std::mutex mutex_;
    std::map<Key, double> heights_;
};

double Measure(const QString& text, const TReportFont& font, double widthMm, double paddingMm,
               bool wordWrap, double lineSpacingMm) {
    // A text of one line that clearly fits needs no layout: most texts of a receipt.
    if (!text.isEmpty() && !text.contains('\n')) {
        const TOneLine& line = OneLineOf(font);
        // The two percent margin sends borderline texts to the real layout, whose line breaking
        // has the final say. With 100 usable units, a text 97 wide takes this shortcut and one 99
        // wide does not.
        if (line.Metrics->horizontalAdvance(text) < 0.98 * ToLayout(widthMm - 2 * paddingMm))
            return line.Height * kMmPerInch / kLayoutDpi;
    }
    // Empty, multi-line and nearly full-width texts arrive here. Left alignment serves for all of
    // them, as alignment does not change the height.
    QTextLayout layout;
    const double height =
        LayOutLines(layout, text, font, THorizontalAlign::Left, ToLayout(widthMm - 2 * paddingMm),
                    wordWrap, ToLayout(lineSpacingMm));
    return height * kMmPerInch / kLayoutDpi;
}

} // namespace

double MeasureTextHeight(const QString& text, const TReportFont& font, double widthMm,
                         double paddingMm, bool wordWrap, double lineSpacingMm) {
    static THeightCache cache;
    // The key holds the width left after padding, so 50 mm with padding 2 and 48 mm with padding 1
    // share the entry for 46 mm. Anything new that affects the height must join the key, or stale
    // heights would be returned.
    const THeightCache::Key key(text, font.Name, font.Size, font.Bold, font.Italic,
                                widthMm - 2 * paddingMm, wordWrap, lineSpacingMm);
    if (const std::optional<double> known = cache.Find(key))
        return *known;
    const double height = Measure(text, font, widthMm, paddingMm, wordWrap, lineSpacingMm);
    cache.Add(key, height);
    return height;
}

// Covers the dark pixels with rectangles in image coordinates. A 2 by 2 black square gives a run
// of width 2 on the first row, which the second row lengthens to height 2, so one rectangle
// results.
std::vector<QRect> DarkRuns(const QImage& image) {
    std::vector<QRect> runs;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // A run right under one of the same place and width lengthens it: fewer rectangles.
    std::map<std::pair<int, int>, size_t> above, current;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        // After the swap this map holds runs from two rows up, which must not mix with the new
        // row's.
        current.clear();
        int x = 0;
        while (x < gray.width()) {
            // Gray levels below 128 count as dark, the rest as background.
            if (row[x] >= 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < gray.width() && row[x] < 128)
                ++x;
            // Start and width must both match the row above; a run that is wider or shifted begins
            // a new rectangle.
            const std::pair<int, int> place(start, x - start);
            if (const auto it = above.find(place); it != above.end()) {
                runs[it->second].setHeight(runs[it->second].height() + 1);
                current.emplace(place, it->second);
            } else {
                current.emplace(place, runs.size());
                runs.emplace_back(start, y, x - start, 1);
            }
        }
        // Only runs of the row just scanned can grow on the next one, so a light row between two
        // equal runs keeps them apart.
        std::swap(above, current);
    }
    return runs;
}

// Works in millimetres, the pixel size giving only the proportions. An image of 200 by 100 in a 40
// by 40 box becomes 40 by 20, at the top left or, when centred, 10 lower.
QRectF PictureTarget(const TPreparedPicture& picture) {
    const QRectF& box = picture.Rect;
    if (!picture.KeepAspect || picture.Image.isNull())
        return box;
    QRectF target(box.topLeft(),
                  QSizeF(picture.Image.size()).scaled(box.size(), Qt::KeepAspectRatio));
    if (picture.Center)
        target.moveCenter(box.center());
    return target;
}

TPreparedPage& TPreparedPages::Add(double width, double height, const TPageMargins& margins) {
    // Both sets of margins start out equal, so Render shifts nothing until one of them changes.
    pages_.push_back(TPreparedPage{width, height, {}, margins, margins});
    return pages_.back();
}

std::vector<QString> TPreparedPages::Texts(int index) const {
    std::vector<QString> texts;
    for (const TPreparedItem& item : Page(index).Items)
        if (const auto* text = std::get_if<TPreparedText>(&item))
            texts.push_back(text->Text);
    return texts;
}

void TPreparedPages::Render(int index, QPainter& painter, double dotsPerInch) const {
    painter.save();
    // Scaling comes first, so the shift below and all item coordinates are in layout units.
    painter.scale(dotsPerInch / kLayoutDpi, dotsPerInch / kLayoutDpi);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const TPreparedPage& page = Page(index);
    // Changed margins move the finished page as a whole, without a new layout: a left margin
    // raised from 10 to 15 mm shifts everything 5 mm to the right.
    painter.translate(ToLayout(page.Margins.Left - page.LaidMargins.Left),
                      ToLayout(page.Margins.Top - page.LaidMargins.Top));
    for (const TPreparedItem& item : Page(index).Items) {
        if (const auto* text = std::get_if<TPreparedText>(&item))
            DrawText(painter, *text);
        else if (const auto* picture = std::get_if<TPreparedPicture>(&item))
            DrawPicture(painter, *picture);
        else if (const auto* line = std::get_if<TPreparedLine>(&item))
            DrawLine(painter, *line);
    }
    painter.restore();
}

QImage TPreparedPages::RenderImage(int index, double dotsPerInch) const {
    const TPreparedPage& page = Page(index);
    // A page 210 mm wide at 300 dots per inch becomes 2480 pixels; very small pages still get one
    // pixel.
    const int width =
        std::max(1, static_cast<int>(std::lround(page.Width * dotsPerInch / kMmPerInch)));
    const int height =
        std::max(1, static_cast<int>(std::lround(page.Height * dotsPerInch / kMmPerInch)));
    QImage image(width, height, QImage::Format_RGB32);
    // Records the resolution in the image, 11811 dots per metre for 300 per inch. Render takes its
    // scale from the argument instead.
    const int dotsPerMeter = static_cast<int>(std::lround(dotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage has undefined content, so the paper colour must be filled in before painting.
    image.fill(Qt::white);
    QPainter painter(&image);
    Render(index, painter, dotsPerInch);
    // Ends painting before the image is returned; the painter itself lives until the function
    // exits.
    painter.end();
    return image;
}
