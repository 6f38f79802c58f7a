#pragma once

class QWidget;

// The edit habit of the plug-in's windows, kept once for the whole application: an edit box
// of one of them that gets the focus from the keyboard or from the program has its text
// selected, so that what the operator types replaces it. A click places the caret as usual,
// and a window that becomes active again leaves its boxes' selections as they were.
//
// The filter sees every edit box of the application, the host's too; it acts only on the
// boxes inside a widget marked with MarkOwnWindow, so the host's boxes keep their own habits.
//
// It is installed with the application, or at once when the plug-in is loaded into a
// running one; calling it again changes nothing.
void InstallAutoSelect();

// Marks a window (or a widget the plug-in places into a host window) as the plug-in's own.
void MarkOwnWindow(QWidget& window);
// Whether the widget is inside a widget marked as the plug-in's own.
bool InOwnWindow(const QWidget& widget);
