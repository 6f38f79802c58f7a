#pragma once

#include "platform/DateTime.h"

#include <QDate>
#include <QString>

#include <string>

// Small conversions every window needs between Qt's types and ours.

QString Q(const std::string& text);
std::string Text(const QString& text);

QDate ToQDate(TDateTime value);
// The day only: the time of day is dropped.
TDateTime FromQDate(const QDate& date);

// Gives a control its name, so that tests find it with findChild.
template <typename W> W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}
