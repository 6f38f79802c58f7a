/*
 * An application-wide event filter selects the text of a QLineEdit when it gains focus, provided
 * the box or a widget on its parent chain carries the mark property. The chain is searched at each
 * focus event, so a window may be marked before or after the filter is installed.
 */
#include "ui/AutoSelect.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QVariant>

namespace {

const char* const FilterName = "AutoSelect";
const char* const OwnWindowMark = "corvidOwnWindow";

class TAutoSelect : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn)
            return false;
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit || !InOwnWindow(*edit))
            return false;
        // Tab and program focus fall to the default and select.
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            break;
        default:
            edit->selectAll();
            break;
        }
        return false;
    }
};

} // namespace

void InstallAutoSelect() {
    QCoreApplication* application = QCoreApplication::instance();
    // The filter is a named child of the application, by which a second call finds it and stops.
    if (!application || application->findChild<QObject*>(FilterName, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new TAutoSelect(application);
    filter->setObjectName(FilterName);
    application->installEventFilter(filter);
}

void MarkOwnWindow(QWidget& window) {
    window.setProperty(OwnWindowMark, true);
}

bool InOwnWindow(const QWidget& widget) {
    for (const QWidget* w = &widget; w; w = w->parentWidget())
        if (w->property(OwnWindowMark).toBool())
            return true;
    return false;
}
