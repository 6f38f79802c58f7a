#pragma once

#include "platform/DateTime.h"
#include "ui/Dialogs.h"

#include <QDate>
#include <QString>

#include <initializer_list>
#include <string>
#include <utility>

class QHBoxLayout;
class QLineEdit;
class QPushButton;

// Small conversions every window needs between Qt's types and ours.

QString Q(const std::string& text);
std::string Text(const QString& text);

QDate ToQDate(TDateTime value);
// The day only: the time of day is dropped.
TDateTime FromQDate(const QDate& date);

// Empties a box as the program does, not as typing would: no undo step is left behind, so
// a screen cleared after every item and sale keeps no history of what was in it.
void ClearBox(QLineEdit& box);

// Gives a control its name, so that tests find it with findChild.
template <typename W> W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// A row of buttons at the right of a dialog, each closing it with its modal result.
QHBoxLayout* ModalButtons(QDialog& dialog,
                          std::initializer_list<std::pair<QPushButton*, TModalResult>> buttons);
