#pragma once

// Window test support: showing a window as the operator gets it, typing into the control that
// has the focus, clicking with press and release, and checking that a laid-out window shows
// every control whole.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <string>
#include <vector>

namespace WidgetTesting {

// Shows the window, makes it the active one and lets its layouts settle.
inline void ShowActiveWindow(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
}

// Shows the window at a size and lets its layouts settle.
inline void ShowAtSize(QWidget& window, const QSize& size) {
    window.resize(size);
    ShowActiveWindow(window);
    window.resize(size);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// The objectName of the control that has the keyboard focus ("" for none).
inline std::string FocusedName() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName().toStdString() : std::string();
}

// Types the text into the focused control, as the keyboard would.
inline void TypeText(const QString& text) {
    if (QWidget* focus = QApplication::focusWidget())
        QTest::keyClicks(focus, text);
}

// Presses and releases a key in the focused control.
inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (QWidget* focus = QApplication::focusWidget())
        QTest::keyClick(focus, key, modifiers);
}

// A left click (press and release) in the middle of the control.
inline void MouseClick(QWidget* control) {
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

// ---------------------------------------------------------------- layout check

inline bool IsControl(const QWidget* widget) {
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

// A control that is a working part of another control (a combo's edit, a grid's header).
inline bool IsPartOfAControl(const QWidget* widget, const QWidget* top) {
    for (const QWidget* up = widget->parentWidget(); up && up != top; up = up->parentWidget())
        if (IsControl(up))
            return true;
    return false;
}

inline std::string NameOf(const QWidget* widget) {
    std::string name = widget->objectName().toStdString();
    if (name.empty())
        name = widget->metaObject()->className();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        name += " \"" + label->text().toStdString() + "\"";
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        name += " \"" + button->text().toStdString() + "\"";
    return name;
}

// The controls of the window that the operator sees.
inline std::vector<QWidget*> VisibleControls(QWidget& top) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : top.findChildren<QWidget*>())
        if (widget->window() == &top && widget->isVisible() && IsControl(widget) &&
            !IsPartOfAControl(widget, &top))
            controls.push_back(widget);
    return controls;
}

inline QRect RectIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Why the control's text is not shown whole; empty when it is.
inline std::string Elision(const QWidget* widget) {
    const QSize size = widget->size();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty() || label->wordWrap())
            return {};
        const QSize needed = label->minimumSizeHint();
        if (size.width() < needed.width() || size.height() < needed.height())
            return "text cut";
    } else if (const auto* check = qobject_cast<const QCheckBox*>(widget)) {
        if (size.width() < check->sizeHint().width())
            return "text cut";
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QString text = button->text();
        text.remove('&');
        if (button->fontMetrics().horizontalAdvance(text) + 6 > size.width())
            return "text cut";
    } else if (qobject_cast<const QAbstractSpinBox*>(widget) ||
               qobject_cast<const QComboBox*>(widget)) {
        if (size.width() < widget->sizeHint().width())
            return "contents cut";
    }
    return {};
}

// Every fault of the window as laid out now: two visible controls that overlap, a control
// that its window or a container cuts, a text that does not fit its control.
inline std::vector<std::string> LayoutFaults(QWidget& top) {
    std::vector<std::string> faults;
    const std::vector<QWidget*> controls = VisibleControls(top);
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (RectIn(controls[i], &top).intersects(RectIn(controls[j], &top)))
                faults.push_back(NameOf(controls[i]) + " overlaps " + NameOf(controls[j]));
        for (const QWidget* up = controls[i]->parentWidget(); up; up = up->parentWidget()) {
            if (!up->rect().contains(RectIn(controls[i], up)))
                faults.push_back(NameOf(controls[i]) + " cut by " + NameOf(up));
            if (up == &top)
                break;
        }
        if (const std::string elision = Elision(controls[i]); !elision.empty())
            faults.push_back(NameOf(controls[i]) + ": " + elision);
    }
    return faults;
}

} // namespace WidgetTesting
