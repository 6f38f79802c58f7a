#pragma once

#include <QProxyStyle>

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
};
