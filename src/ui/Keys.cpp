/*
 * Translates a Qt key event into the program's key codes, with 0 for keys it does not cover.
 */
#include "ui/Keys.h"

#include <QKeyEvent>

int KeyCodeOf(const QKeyEvent& event) {
    const int key = event.key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return Key::Enter;
    if (key == Qt::Key_Escape)
        return Key::Escape;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return Key::F1 + (key - Qt::Key_F1);
    // Qt's codes for these equal their ASCII digits and capitals.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    return 0;
}
