#pragma once

// The key codes the windows' handlers compare (Enter 13, Escape 27, F1 112 ... F12 123), so a
// handler reads `Key == Key::Enter` and a test sends the same value.

class QKeyEvent;

namespace Key {
constexpr int Backspace = 8;
constexpr int Enter = 13;
constexpr int Escape = 27;
constexpr int F1 = 112;
constexpr int F2 = 113;
constexpr int F3 = 114;
constexpr int F4 = 115;
constexpr int F5 = 116;
constexpr int F6 = 117;
constexpr int F7 = 118;
constexpr int F8 = 119;
constexpr int F9 = 120;
constexpr int F10 = 121;
constexpr int F11 = 122;
constexpr int F12 = 123;

constexpr bool IsFunctionKey(int code) {
    return code >= F1 && code <= F12;
}
} // namespace Key

// The key code of a key press: Key::Enter, Key::Escape, Key::F1 to Key::F12, the letter or
// digit's upper-case character code, 0 for other keys.
int KeyCodeOf(const QKeyEvent& event);
