/*
 * Formats numbers through masks and reads numbers from text, using separators passed in as
 * settings. For masked output a double becomes a string of decimal digits; the mask is split into
 * sections, one is chosen by sign and zero, and the digits are rounded and laid out by it.
 * Rounding thus works on decimal digits and not on the binary value. Parsing brings the text into
 * a plain form and hands it to std::from_chars, which ignores the locale. The Try functions do the
 * work, and the others add an exception or a fallback value.
 */
#include "FormatSettings.h"

#include "DecimalFormat.h"
#include "Exceptions.h"
#include "StrUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

TFormatSettings TFormatSettings::Brazilian() {
    // The default member values of the type serve as the Brazilian settings, so changing a default
    // changes these too. Invariant starts from the same defaults and replaces four fields.
    return TFormatSettings{};
}

TFormatSettings TFormatSettings::Invariant() {
    TFormatSettings s;
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    s.ShortDateFormat = "mm/dd/yyyy";
    s.CurrencyString = "\xC2\xA4";
    return s;
}

TFormatSettings& FormatSettings() {
    // One object for the whole process, created on first use and handed out by reference. A change
    // made through it affects later calls that rely on the default settings argument.
    static TFormatSettings settings = TFormatSettings::Brazilian();
    return settings;
}

DecimalDigits DecimalDigits::FromDouble(double value) {
    DecimalDigits d;
    // Negative zero counts as positive, so it does not print a minus sign.
    d.negative = std::signbit(value) && value != 0;
    char buf[40];
    // One digit before the point and 14 after it make 15 significant digits. 12.345 gives
    // 1.23450000000000e+01, hence digits 123450000000000 and pointPos 1 + 1 = 2.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // buf: d.dddddddddddddde[+-]xx
    std::string text(buf);
    const size_t e = text.find('e');
    d.digits = text.substr(0, 1) + text.substr(2, e - 2);
    d.pointPos = std::atoi(text.c_str() + e + 1) + 1;
    if (std::fabs(value) == 0) {
        d.digits = "0";
        d.pointPos = 1;
    }
    return d;
}

namespace {

struct MaskSection {
    std::string prefix;
    std::string suffix;
    int intMin = 0;
    int fracMin = 0;
    int fracMax = 0;
    bool grouping = false;
    bool hasPlaceholder = false;
};

// Cuts the mask at semicolons outside quotes. The quotes stay in the text because ParseSection
// needs them, and the result has at least one section, so sections[0] exists even for an empty
// mask.
std::vector<std::string> SplitSections(const std::string& mask) {
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : mask) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// Turns one section into digit counts and literals. "#,##0.00" gives intMin 1, fracMin 2, fracMax
// 2 and grouping on.
MaskSection ParseSection(const std::string& text) {
    MaskSection s;
    bool inFraction = false;
    bool seenZeroInInt = false;
    int intPlacesFromZero = 0;
    int fracPlaces = 0;
    std::string literal;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            size_t end = text.find(c, i + 1);
            if (end == std::string::npos)
                end = text.size();
            literal += text.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == '0' || c == '#') {
            if (!s.hasPlaceholder) {
                // Text before the first placeholder is the prefix and text after the last one the
                // suffix. Literals between placeholders are dropped by the clear below.
                s.prefix = literal;
                s.hasPlaceholder = true;
            }
            literal.clear();
            if (inFraction) {
                ++fracPlaces;
                // The last 0 sets the minimum, including # places before it: "0.0#0" has fracMin
                // 3.
                if (c == '0')
                    s.fracMin = fracPlaces;
            } else {
                if (c == '0')
                    seenZeroInInt = true;
                // From the first 0 on, # places count as required digits too: "0##" pads to three
                // digits.
                if (seenZeroInInt)
                    ++intPlacesFromZero;
            }
        } else if (c == '.' && !inFraction) {
            if (!s.hasPlaceholder) {
                s.prefix = literal;
                s.hasPlaceholder = true;
            }
            literal.clear();
            inFraction = true;
        } else if (c == ',' && !inFraction) {
            s.grouping = true;
        } else {
            literal += c;
        }
        ++i;
    }
    if (s.hasPlaceholder)
        s.suffix = literal;
    else
        s.prefix = literal;
    s.intMin = intPlacesFromZero;
    s.fracMax = fracPlaces;
    return s;
}

// Integer and fraction digits of the value rounded half up to `decimals` places.
void RoundDigits(const DecimalDigits& value, int decimals, std::string& intPart,
                 std::string& fracPart) {
    std::string all;
    int point = value.pointPos;
    all = value.digits;
    // For a value below 0.1 the zeros after the point are written out, so 0.00123 with pointPos -2
    // becomes 00123 with point 0.
    if (point < 0) {
        all.insert(0, static_cast<size_t>(-point), '0');
        point = 0;
    }
    // A large number may have more integer places than digits; zeros fill the gap.
    if (static_cast<int>(all.size()) < point)
        all.append(static_cast<size_t>(point) - all.size(), '0');
    const size_t keep = static_cast<size_t>(point + decimals);
    // The first dropped digit decides. 1.005 to two places sees the digits 1005 and gives 1.01,
    // although the nearest double lies slightly below 1.005.
    bool roundUp = keep < all.size() && all[keep] >= '5';
    if (all.size() < keep)
        all.append(keep - all.size(), '0');
    all.resize(keep);
    if (roundUp) {
        int i = static_cast<int>(all.size()) - 1;
        while (i >= 0 && all[static_cast<size_t>(i)] == '9') {
            all[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++all[static_cast<size_t>(i)];
        } else {
            // The carry ran through all kept digits: 9.99 to one place turns 99 into 00, then 100
            // with point 2, giving 10 and 0. It also covers 0.6 to no places, where nothing is
            // kept and the result is 1.
            all.insert(0, "1");
            ++point;
        }
    }
    intPart = all.substr(0, static_cast<size_t>(point));
    fracPart = all.substr(static_cast<size_t>(point));
    const size_t nonZero = intPart.find_first_not_of('0');
    // An integer part of zero becomes empty, so the mask's minimum decides whether a 0 is shown
    // before the separator.
    intPart = nonZero == std::string::npos ? "" : intPart.substr(nonZero);
}

bool AllZero(const std::string& a, const std::string& b) {
    return a.find_first_not_of('0') == std::string::npos &&
           b.find_first_not_of('0') == std::string::npos;
}

std::string GroupThousands(const std::string& digits, char separator) {
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        // A separator goes in where the number of digits left is a multiple of three: 1234567 gets
        // one before the 2 and one before the 5.
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += digits[static_cast<size_t>(i)];
    }
    return out;
}

std::string FormatWithSection(const MaskSection& s, const DecimalDigits& value, bool withSign,
                              const TFormatSettings& settings) {
    // A section made of literals alone prints just its text, without the number.
    if (!s.hasPlaceholder)
        return s.prefix;
    std::string intPart, fracPart;
    RoundDigits(value, s.fracMax, intPart, fracPart);
    const bool zero = AllZero(intPart, fracPart);
    // Optional places lose their trailing zeros, down to fracMin: 1.5 with "0.0##" is rounded to
    // 500 thousandths and printed with the single digit 5.
    while (static_cast<int>(fracPart.size()) > s.fracMin && fracPart.back() == '0')
        fracPart.pop_back();
    // Padding comes before grouping so that the added zeros are grouped as well.
    if (static_cast<int>(intPart.size()) < s.intMin)
        intPart.insert(0, static_cast<size_t>(s.intMin) - intPart.size(), '0');
    if (s.grouping)
        intPart = GroupThousands(intPart, settings.ThousandSeparator);
    std::string out;
    // The sign follows the rounded number: -0.001 with "0.00" prints without a minus. It stands
    // before the prefix, not next to the digits.
    if (withSign && value.negative && !zero)
        out += '-';
    out += s.prefix;
    out += intPart;
    if (!fracPart.empty()) {
        out += settings.DecimalSeparator;
        out += fracPart;
    }
    out += s.suffix;
    return out;
}

bool RoundsToZero(const MaskSection& s, const DecimalDigits& value) {
    std::string intPart, fracPart;
    RoundDigits(value, s.fracMax, intPart, fracPart);
    return AllZero(intPart, fracPart);
}

} // namespace

std::string FormatDecimal(const std::string& mask, const DecimalDigits& value,
                          const TFormatSettings& settings) {
    const auto texts = SplitSections(mask);
    std::vector<MaskSection> sections;
    for (const auto& t : texts)
        sections.push_back(ParseSection(t));
    const MaskSection& positive = sections[0];
    // Zero is judged after rounding with the first section and tested before the sign, so -0.001
    // with "0.00;(0.00);none" prints none. An empty section falls through to the choices below.
    if (sections.size() >= 3 && !texts[2].empty() && RoundsToZero(positive, value))
        return FormatWithSection(sections[2], value, false, settings);
    if (value.negative && sections.size() >= 2 && !texts[1].empty())
        return FormatWithSection(sections[1], value, false, settings);
    return FormatWithSection(positive, value, true, settings);
}

std::string FormatFloat(const std::string& mask, double value, const TFormatSettings& settings) {
    if (mask.empty())
        return FloatToStr(value, settings);
    return FormatDecimal(mask, DecimalDigits::FromDouble(value), settings);
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
    char buf[40];
    // 15 significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string text(buf);
    const size_t e = text.find('e');
    if (e != std::string::npos) {
        std::string mantissa = text.substr(0, e);
        int exponent = std::atoi(text.c_str() + e + 1);
        // Rewrites the exponent without plus sign or leading zeros: 1e+20 becomes 1E20 and 1e-05
        // becomes 1E-5.
        text = mantissa + "E" + (exponent < 0 ? "-" : "") + std::to_string(std::abs(exponent));
    }
    for (char& c : text)
        if (c == '.')
            c = settings.DecimalSeparator;
    return text;
}

namespace {

bool ParsePlainNumber(const std::string& text, double& result) {
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars does not accept a leading plus, so it is skipped here.
    if (*first == '+')
        ++first;
    if (first == last)
        return false;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // "nan" and "inf" are no numbers of a text field.
    if (ec != std::errc() || ptr != last || !std::isfinite(value))
        return false;
    result = value;
    return true;
}

} // namespace

bool TryStrToFloat(const std::string& text, double& result, const TFormatSettings& settings) {
    std::string t = Trim(text);
    for (char& c : t) {
        // The separator is tested first, so a dot passes when it is the separator itself.
        // Otherwise a dot is refused: with a comma as separator, "1.234,5" fails instead of being
        // read as grouped.
        if (c == settings.DecimalSeparator)
            c = '.';
        else if (c == '.')
            return false;
    }
    return ParsePlainNumber(t, result);
}

double StrToFloat(const std::string& text, const TFormatSettings& settings) {
    double result;
    if (!TryStrToFloat(text, result, settings))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return result;
}

double StrToFloatDef(const std::string& text, double fallback, const TFormatSettings& settings) {
    double result;
    return TryStrToFloat(text, result, settings) ? result : fallback;
}

bool TryStrToFloatAnySeparator(const std::string& text, double& result) {
    std::string t = Trim(text);
    const size_t lastDot = t.rfind('.');
    const size_t lastComma = t.rfind(',');
    size_t point = std::string::npos;
    // The last separator of either kind is the decimal point and earlier ones are dropped:
    // "1.234,56" and "1,234.56" both give 1234.56. A lone separator is a decimal point too, so
    // "1.234" is not 1234.
    if (lastDot != std::string::npos && lastComma != std::string::npos)
        point = std::max(lastDot, lastComma);
    else if (lastDot != std::string::npos)
        point = lastDot;
    else
        point = lastComma;
    std::string plain;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == point)
            plain += '.';
        else if (t[i] != '.' && t[i] != ',')
            plain += t[i];
    }
    return ParsePlainNumber(plain, result);
}

double StrToFloatAnySeparator(const std::string& text) {
    double result;
    if (!TryStrToFloatAnySeparator(text, result))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return result;
}

bool TryStrToInt64(const std::string& text, int64_t& result) {
    // Blanks are removed on the left only; one at the end makes the conversion fail.
    std::string t = TrimLeft(text);
    if (t.empty())
        return false;
    bool negative = false;
    size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        i = 1;
    }
    int base = 10;
    // Hexadecimal is marked by $ or 0x, after an optional sign: "$1F" and "0x1F" are both 31. A
    // mark without digits fails below.
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size())
        return false;
    uint64_t value = 0;
    // The magnitude is read as unsigned, which leaves room for that of INT64_MIN and refuses a
    // second minus sign.
    auto [ptr, ec] = std::from_chars(t.data() + i, t.data() + t.size(), value, base);
    if (ec != std::errc() || ptr != t.data() + t.size())
        return false;
    // The negative side reaches one further, to 9223372036854775808. Subtracting from 0 in
    // unsigned arithmetic avoids the signed overflow that negating this value would cause.
    if (value > static_cast<uint64_t>(INT64_MAX) + (negative ? 1u : 0u))
        return false;
    result = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return true;
}

bool TryStrToInt(const std::string& text, int& result) {
    int64_t wide;
    // The range is checked on the 64-bit value, so "$FFFFFFFF" is 4294967295 and is refused, not
    // turned into -1.
    if (!TryStrToInt64(text, wide) || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    result = static_cast<int>(wide);
    return true;
}

int StrToInt(const std::string& text) {
    int result;
    if (!TryStrToInt(text, result))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return result;
}

int StrToIntDef(const std::string& text, int fallback) {
    int result;
    // The fallback also covers numbers that are well formed but out of range for an int.
    return TryStrToInt(text, result) ? result : fallback;
}

int64_t StrToInt64(const std::string& text) {
    int64_t result;
    if (!TryStrToInt64(text, result))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return result;
}

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}
