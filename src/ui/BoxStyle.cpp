/*
 * Renders a line edit's panel into a pixmap once per look and copies it on later paints.
 * drawPrimitive decides which panels can be copied and leaves everything else to the base style;
 * Panel finds the pixmap by its look or renders and keeps it.
 */
#include "ui/BoxStyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Looks kept at most; a window resized again and again does not pile them up.
constexpr size_t MaxLooks = 64;

// The box of a combo or spin box gets its panel from its owner, drawn as a whole.
bool IsPartOfAnotherControl(const QWidget* widget) {
    const QWidget* owner = widget != nullptr ? widget->parentWidget() : nullptr;
    return qobject_cast<const QComboBox*>(owner) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(owner) != nullptr;
}

} // namespace

// QProxyStyle takes ownership of its base, so it gets a fresh instance made by name and not the
// application's own style object.
TBoxStyle::TBoxStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void TBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element != PE_PanelLineEdit || frame == nullptr || frame->rect.isEmpty() ||
        !painter->transform().isIdentity() || IsPartOfAnotherControl(widget)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->drawPixmap(frame->rect.topLeft(),
                        Panel(*frame, painter->device()->devicePixelRatio(), widget));
}

const QPixmap& TBoxStyle::Panel(const QStyleOptionFrame& frame, qreal ratio,
                                const QWidget* widget) const {
    const TLook look{frame.rect.width(),
                     frame.rect.height(),
                     unsigned(frame.state),
                     frame.palette.cacheKey(),
                     frame.lineWidth,
                     unsigned(frame.features),
                     ratio};
    if (const auto kept = panels_.find(look); kept != panels_.end())
        return kept->second;
    // This ends the life of every pixmap handed out before, so a reference from Panel is good only
    // until the next call.
    if (panels_.size() >= MaxLooks)
        panels_.clear();
    // Sized in device pixels: a 100 by 24 box at ratio 1.5 gets 150 by 36, and the ratio set next
    // makes it paint as 100 by 24.
    QPixmap panel(frame.rect.size() * ratio);
    panel.setDevicePixelRatio(ratio);
    panel.fill(Qt::transparent);
    // Drawn at the origin, one pixmap serves boxes at any position, which is why the key holds no
    // position.
    QStyleOptionFrame atOrigin(frame);
    atOrigin.rect.moveTopLeft(QPoint(0, 0));
    QPainter onPanel(&panel);
    QProxyStyle::drawPrimitive(PE_PanelLineEdit, &atOrigin, &onPanel, widget);
    onPanel.end();
    return panels_.emplace(look, panel).first->second;
}
