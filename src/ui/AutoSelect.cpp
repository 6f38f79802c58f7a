#include "ui/AutoSelect.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

namespace {

const char* const FilterName = "AutoSelect";

class TAutoSelect : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn)
            return false;
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit)
            return false;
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
    if (!application || application->findChild<QObject*>(FilterName, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new TAutoSelect(application);
    filter->setObjectName(FilterName);
    application->installEventFilter(filter);
}
