/*
 * Cuts, searches, compares, pads and re-cases text, each function returning a fresh value and
 * keeping no state. Positions are converted between the 1-based form of the callers and the
 * 0-based offsets of std::string, with 0 meaning not found. Case is handled on two levels: the
 * plain functions change single ASCII bytes, while the Ansi ones decode the UTF-8 text, fold each
 * code point and encode it again. The Utf8 functions at the end count characters by their lead
 * bytes without decoding them.
 */
#include "StrUtils.h"

#include "Utf8.h"

#include <algorithm>
#include <cstdio>

std::string Copy(const std::string& text, int index, int count) {
    if (index < 1)
        index = 1;
    // Past this check index - 1 lies inside the text, so substr cannot throw, and it cuts a count
    // that is too long: Copy("abcd", 3, 10) gives "cd".
    if (count <= 0 || index > static_cast<int>(text.size()))
        return {};
    return text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

int Pos(const std::string& sub, const std::string& text, int offset) {
    if (sub.empty() || offset < 1 || offset > static_cast<int>(text.size()))
        return 0;
    const size_t found = text.find(sub, static_cast<size_t>(offset - 1));
    // The result counts from the start of the text, not from offset: Pos("b", "abcb", 3) is 4.
    return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

std::string LeftStr(const std::string& text, int count) {
    return Copy(text, 1, count);
}

std::string RightStr(const std::string& text, int count) {
    if (count <= 0)
        return {};
    // Limiting n to the text size keeps the subtraction below from wrapping around.
    const size_t n = std::min(text.size(), static_cast<size_t>(count));
    return text.substr(text.size() - n);
}

namespace {
bool IsTrimmed(char c) {
    // Where char is signed, bytes of accented UTF-8 letters would be negative and be trimmed as
    // blanks without the cast.
    return static_cast<unsigned char>(c) <= ' ';
}
} // namespace

std::string Trim(const std::string& text) {
    return TrimLeft(TrimRight(text));
}

std::string TrimLeft(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsTrimmed(text[i]))
        ++i;
    return text.substr(i);
}

std::string TrimRight(const std::string& text) {
    size_t n = text.size();
    while (n > 0 && IsTrimmed(text[n - 1]))
        --n;
    return text.substr(0, n);
}

// Bytes are replaced one for one, so offsets in the result also fit the original text;
// StringReplaceAll depends on that.
std::string UpperCase(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

std::string LowerCase(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

namespace {
char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
} // namespace

bool SameText(const std::string& a, const std::string& b) {
    // The sizes must be compared first, since this form of std::equal reads as many characters
    // from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(x) == AsciiUpper(y);
           });
}

bool StartsText(const std::string& prefix, const std::string& text) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(const std::string& suffix, const std::string& text) {
    return text.size() >= suffix.size() &&
           SameText(text.substr(text.size() - suffix.size()), suffix);
}

namespace {

// In the Latin-1 range capitals lie 32 below their small letters, so 0xE3 (ã) becomes 0xC3 (Ã).
// 0xF7 is the division sign and stays, and the capital of 0xFF (ÿ) lies outside the range, at
// 0x178.
uint32_t FoldUpper(uint32_t cp) {
    if (cp >= 'a' && cp <= 'z')
        return cp - 32;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
        return cp - 32;
    if (cp == 0xFF)
        return 0x178;
    return cp;
}

// Reverses FoldUpper; here 0xD7, the multiplication sign, is the code point to leave alone.
uint32_t FoldLower(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z')
        return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
        return cp + 32;
    if (cp == 0x178)
        return 0xFF;
    return cp;
}

// Bytes that are not valid UTF-8 are copied unchanged, so damaged text or text in another encoding
// passes through without loss. The loop relies on NextUtf8CodePoint moving i forward, also when it
// reports an invalid sequence.
template <typename Fold> std::string MapCodePoints(const std::string& text, Fold fold) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        bool valid;
        const uint32_t cp = NextUtf8CodePoint(text, i, valid);
        if (valid)
            AppendUtf8(out, fold(cp));
        else
            out.append(text, start, i - start);
    }
    return out;
}

} // namespace

std::string AnsiUpperCase(const std::string& text) {
    return MapCodePoints(text, FoldUpper);
}
std::string AnsiLowerCase(const std::string& text) {
    return MapCodePoints(text, FoldLower);
}
namespace {
bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
} // namespace

bool AnsiSameText(const std::string& a, const std::string& b) {
    // Most texts compared are codes and names in plain ASCII: no copies for those.
    if (IsAscii(a) && IsAscii(b))
        return SameText(a, b);
    return AnsiUpperCase(a) == AnsiUpperCase(b);
}
// Orders by the bytes of the folded texts, not by the rules of a language: "É" sorts after "Z".
int AnsiCompareText(const std::string& a, const std::string& b) {
    return AnsiUpperCase(a).compare(AnsiUpperCase(b));
}

std::string StringReplaceAll(const std::string& text, const std::string& from,
                             const std::string& to, bool ignoreCase) {
    // An empty search text would be found at every position without moving start, and the loop
    // would never end.
    if (from.empty())
        return text;
    // The search runs on folded copies but the output is taken from text, so the parts between
    // matches keep their case. Only ASCII letters are matched without regard to case.
    const std::string haystack = ignoreCase ? UpperCase(text) : text;
    const std::string needle = ignoreCase ? UpperCase(from) : from;
    std::string out;
    size_t start = 0;
    // The search resumes behind the match in the source, so inserted text is not searched again
    // and matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
    for (size_t found; (found = haystack.find(needle, start)) != std::string::npos;
         start = found + from.size()) {
        out.append(text, start, found - start);
        out += to;
    }
    out.append(text, start, std::string::npos);
    return out;
}

std::vector<std::string> SplitString(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t found; (found = text.find(separator, start)) != std::string::npos;
         start = found + 1)
        parts.push_back(text.substr(start, found - start));
    // The rest is added even when empty, so an empty text gives one empty part and "a;;b;" gives
    // "a", "", "b" and "".
    parts.push_back(text.substr(start));
    return parts;
}

std::string JoinStrings(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string OnlyDigits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

std::string TextBetween(const std::string& text, const std::string& open,
                        const std::string& close) {
    const size_t begin = text.find(open);
    if (begin == std::string::npos)
        return {};
    // Searching behind the opening mark lets both marks be the same: with "|" twice, "a|b|c" gives
    // "b".
    const size_t from = begin + open.size();
    const size_t end = text.find(close, from);
    if (end == std::string::npos)
        return {};
    return text.substr(from, end - from);
}

std::string PadLeft(const std::string& text, int width, char fill) {
    if (width <= 0)
        return {};
    const size_t w = static_cast<size_t>(width);
    // Also keeps w - text.size() from wrapping. With width 3 and fill '0', "7" becomes "007" and
    // "12345" becomes "123".
    if (text.size() >= w)
        return text.substr(0, w);
    return std::string(w - text.size(), fill) + text;
}

// The width counts bytes, so "ã" at width 3 gets a single fill character, and a cut can fall
// inside a character.
std::string PadRight(const std::string& text, int width, char fill) {
    if (width <= 0)
        return {};
    const size_t w = static_cast<size_t>(width);
    if (text.size() >= w)
        return text.substr(0, w);
    return text + std::string(w - text.size(), fill);
}

std::string DupeString(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

std::string EscapeNonPrintable(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Without the unsigned value, a byte such as 0xE3 could be widened as a negative number
        // and print more than two digits.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b <= 126) {
            out += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    return out;
}

int Utf8Length(const std::string& text) {
    int n = 0;
    // Bytes of the form 10xxxxxx continue a character and are skipped, so the two bytes of "ã"
    // count once.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string Utf8Copy(const std::string& text, int index, int count) {
    if (index < 1)
        index = 1;
    if (count <= 0)
        return {};
    size_t start = std::string::npos;
    size_t end = text.size();
    int ch = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        ++ch;
        if (ch == index)
            start = i;
        // The end is the lead byte of the first character not wanted, so no character is split.
        // For "ação" with index 2 and count 2, start is byte 1 and end is byte 5, which gives
        // "çã".
        if (ch == index + count) {
            end = i;
            break;
        }
    }
    // start is still unset when index lies beyond the last character.
    return start == std::string::npos ? std::string() : text.substr(start, end - start);
}
