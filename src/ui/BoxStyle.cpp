#include "ui/BoxStyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Everything the base style's panel depends on: size, state, palette, frame width and
// scale.
QString PanelKey(const QStyleOptionFrame& frame, qreal ratio) {
    return QStringLiteral("boxpanel-%1x%2-%3-%4-%5-%6-%7")
        .arg(frame.rect.width())
        .arg(frame.rect.height())
        .arg(static_cast<uint>(frame.state))
        .arg(frame.palette.cacheKey())
        .arg(frame.lineWidth)
        .arg(static_cast<uint>(frame.features))
        .arg(ratio);
}

// The box of a combo or spin box gets its panel from its owner, drawn as a whole.
bool IsPartOfAnotherControl(const QWidget* widget) {
    const QWidget* owner = widget != nullptr ? widget->parentWidget() : nullptr;
    return qobject_cast<const QComboBox*>(owner) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(owner) != nullptr;
}

} // namespace

TBoxStyle::TBoxStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void TBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element != PE_PanelLineEdit || frame == nullptr || frame->rect.isEmpty() ||
        !painter->transform().isIdentity() || IsPartOfAnotherControl(widget)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatio();
    const QString key = PanelKey(*frame, ratio);
    QPixmap panel;
    if (!QPixmapCache::find(key, &panel)) {
        panel = QPixmap(frame->rect.size() * ratio);
        panel.setDevicePixelRatio(ratio);
        panel.fill(Qt::transparent);
        QStyleOptionFrame atOrigin(*frame);
        atOrigin.rect.moveTopLeft(QPoint(0, 0));
        QPainter onPanel(&panel);
        QProxyStyle::drawPrimitive(element, &atOrigin, &onPanel, widget);
        onPanel.end();
        QPixmapCache::insert(key, panel);
    }
    painter->drawPixmap(frame->rect.topLeft(), panel);
}
