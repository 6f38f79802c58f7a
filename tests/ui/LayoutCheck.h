/*
 * Collects the layout faults of a window as readable strings; an empty list means that none were
 * found. LayoutFaults lets pending events run, gathers the controls once, then compares each with
 * its parent's rectangle, hands it to CheckText and pairs it with the controls after it.
 * Rectangles are compared in window coordinates, and a fault starts with the control's name so
 * that tests can match whole strings. The window must already be shown, because scroll bars and
 * headers are tested with isVisible(), which is false in a hidden window.
 */
#pragma once

// The layout of a shown window as the operator sees it: every visible control has room,
// lies inside its container, overlaps no other control, and shows its text whole (labels,
// buttons, grid column titles). Window tests call it at the smallest size a window is given.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QWidget>

#include <string>
#include <vector>

namespace layout_check {

// Decides what is checked at all: plain containers such as a bare QWidget or a group box are left
// out, since they are meant to lie under other controls. Any scroll area counts, which covers item
// views and text editors.
inline bool IsControl(const QWidget* widget) {
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractScrollArea*>(widget);
}

// An objectName wins because it stays the same when captions change; next comes the quoted text of
// a label or button, and last the class name, which several controls may share.
inline std::string NameOf(const QWidget* widget) {
    std::string name = widget->objectName().toStdString();
    if (name.empty()) {
        if (auto* label = qobject_cast<const QLabel*>(widget))
            name = "\"" + label->text().toStdString() + "\"";
        else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
            name = "\"" + button->text().toStdString() + "\"";
        else
            name = widget->metaObject()->className();
    }
    return name;
}

// mapTo needs the window to be an ancestor of the widget, which holds for whatever findChildren
// returns.
inline QRect RectIn(const QWidget& window, const QWidget* widget) {
    return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
}

// The visible controls of the window; the parts of a control (a combo box's edit, a grid's
// scroll bars) are not controls of their own.
inline std::vector<QWidget*> Controls(QWidget& window) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show along with the window, so one on a hidden
        // page is skipped. Child widgets that are windows themselves are skipped too, as they do
        // not take up room in this one.
        if (!IsControl(widget) || !widget->isVisibleTo(&window) || widget->isWindow())
            continue;
        bool part = false;
        // The whole parent chain is walked, since a part may sit several levels down, as in scroll
        // area, viewport, child. It follows that controls placed inside a QScrollArea are not
        // checked one by one.
        for (QWidget* up = widget->parentWidget(); up && up != &window; up = up->parentWidget())
            part = part || IsControl(up);
        if (!part)
            controls.push_back(widget);
    }
    return controls;
}

// A value of the column, in any row, needs more room than the column has.
inline bool CutsValues(const QAbstractItemView& view, int column, int width) {
    const QAbstractItemModel* model = view.model();
    QStyleOptionViewItem option;
    option.initFrom(&view);
    // initFrom takes over the palette, state and font metrics but not the font, so the font is set
    // separately for the delegate's size hint.
    option.font = view.font();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, column);
        // The delegate's hint is used rather than the raw text width because it includes the
        // margins and the display format the cell is drawn with. The first value that is too wide
        // settles the answer.
        if (view.itemDelegateForIndex(index)->sizeHint(option, index).width() > width)
            return true;
    }
    return false;
}

inline void CheckText(const QWidget* control, std::vector<std::string>& faults) {
    const QSize needed = control->minimumSizeHint();
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        // A wrapping label may be narrower than its text and continue on the next line, so its
        // width is not judged here; the height check below still applies to it.
        if (!label->text().isEmpty() && !label->wordWrap() &&
            label->width() < label->sizeHint().width())
            faults.push_back(NameOf(control) + " cuts its text short");
    } else if (qobject_cast<const QAbstractButton*>(control)) {
        if (control->width() < needed.width())
            faults.push_back(NameOf(control) + " cuts its text short");
    }
    // Applies to every kind of control, so one that is both too narrow and too low is reported
    // twice, with different texts.
    if (control->height() < needed.height() || control->width() <= 0)
        faults.push_back(NameOf(control) + " has too little room");
    auto* view = qobject_cast<const QAbstractItemView*>(control);
    if (view && view->horizontalScrollBar()->isVisible())
        faults.push_back(NameOf(control) + " shows its columns only by scrolling");
    auto* header = view ? view->findChild<QHeaderView*>() : nullptr;
    // Column checks need a horizontal header that is on screen; without one there are no titles to
    // compare.
    if (!header || header->orientation() != Qt::Horizontal || !header->isVisible())
        return;
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const std::string title =
            header->model()->headerData(section, Qt::Horizontal).toString().toStdString();
        if (header->sectionSize(section) < header->sectionSizeHint(section))
            faults.push_back(NameOf(control) + " cuts the column title \"" + title + "\"");
        // The position is relative to the viewport, so the right edge decides: a section at 180
        // that is 50 wide ends at 230 and is reported in a viewport 200 wide.
        if (header->sectionViewportPosition(section) + header->sectionSize(section) >
            header->viewport()->width())
            faults.push_back(NameOf(control) + " does not show the column \"" + title + "\"");
        if (CutsValues(*view, section, header->sectionSize(section)))
            faults.push_back(NameOf(control) + " cuts values of the column \"" + title + "\"");
    }
}

} // namespace layout_check

inline std::vector<std::string> LayoutFaults(QWidget& window) {
    using namespace layout_check;
    // As the operator sees it: after the pending layouts and column sizes were applied.
    QCoreApplication::processEvents();
    std::vector<std::string> faults;
    const std::vector<QWidget*> controls = Controls(window);
    for (size_t i = 0; i < controls.size(); ++i) {
        const QWidget* control = controls[i];
        const QRect rect = RectIn(window, control);
        const QWidget* container = control->parentWidget();
        // The window's own rect() already starts at 0,0 in window coordinates; another container
        // has to be mapped first, or its rectangle would be compared in a different system.
        const QRect inside = container == &window ? window.rect() : RectIn(window, container);
        if (!inside.contains(rect))
            faults.push_back(NameOf(control) + " goes beyond its container");
        CheckText(control, faults);
        // Starting at i + 1 reports each pair once, named in the order of the list, and never
        // compares a control with itself.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            // Controls that merely touch share no pixel and give an empty intersection, so
            // neighbours without spacing are allowed.
            const QRect common = rect.intersected(RectIn(window, controls[j]));
            if (common.width() > 0 && common.height() > 0)
                faults.push_back(NameOf(control) + " overlaps " + NameOf(controls[j]));
        }
    }
    return faults;
}
