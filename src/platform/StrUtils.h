#pragma once

#include <string>
#include <vector>

// Text helpers with 1-based positions that count bytes.

// Up to `count` bytes from 1-based `index`; out-of-range arguments are clamped.
std::string Copy(const std::string& text, int index, int count);
// 1-based position of `sub` in `text` from `offset`, 0 when absent.
int Pos(const std::string& sub, const std::string& text, int offset = 1);
std::string LeftStr(const std::string& text, int count);
std::string RightStr(const std::string& text, int count);

// Remove every character up to and including the blank (all control characters too).
std::string Trim(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);

// ASCII letters only.
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
bool SameText(const std::string& a, const std::string& b);
bool StartsText(const std::string& prefix, const std::string& text);
bool EndsText(const std::string& suffix, const std::string& text);

// UTF-8 text with the accented Latin letters folded as well ("ã" <-> "Ã").
std::string AnsiUpperCase(const std::string& text);
std::string AnsiLowerCase(const std::string& text);
bool AnsiSameText(const std::string& a, const std::string& b);
int AnsiCompareText(const std::string& a, const std::string& b);

std::string StringReplaceAll(const std::string& text, const std::string& from,
                             const std::string& to, bool ignoreCase = false);
std::vector<std::string> SplitString(const std::string& text, char separator);
std::string JoinStrings(const std::vector<std::string>& parts, const std::string& separator);

// Digits "0".."9" of the text, order kept.
std::string OnlyDigits(const std::string& text);
// Text between the first `open` and the next `close` after it; empty when either is absent.
std::string TextBetween(const std::string& text, const std::string& open, const std::string& close);
// Fill to `width` with `fill` on the left (PadLeft) or right; longer texts are cut to
// `width` keeping their start.
std::string PadLeft(const std::string& text, int width, char fill = ' ');
std::string PadRight(const std::string& text, int width, char fill = ' ');
std::string DupeString(const std::string& text, int count);
// Bytes outside 32..126 written as "\x" and two upper-case hexadecimal digits.
std::string EscapeNonPrintable(const std::string& text);

// UTF-8 aware length and copy, counting characters.
int Utf8Length(const std::string& text);
std::string Utf8Copy(const std::string& text, int index, int count);
