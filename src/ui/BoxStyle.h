#pragma once

#include <QPixmap>
#include <QProxyStyle>

#include <map>
#include <tuple>

class QStyleOptionFrame;

// The application's style with the panel of a line edit (its background and frame) drawn
// once per look and then copied. Drawing the rounded, smoothed frame is most of what
// repainting a box costs; a screen that rewrites its boxes after every key repaints them
// all the time. The pixels are the base style's own.
class TBoxStyle : public QProxyStyle {
public:
    // A new instance of the application's current style is the base.
    TBoxStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    // Everything the base style's panel depends on: size, state, palette, frame width and
    // features, scale.
    using TLook = std::tuple<int, int, unsigned, qint64, int, unsigned, qreal>;

    const QPixmap& Panel(const QStyleOptionFrame& frame, qreal ratio, const QWidget* widget) const;

    mutable std::map<TLook, QPixmap> panels_;
};
