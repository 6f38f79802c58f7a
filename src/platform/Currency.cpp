/*
 * Converts, formats, multiplies and divides fixed-point values held as a count of ten-thousandths.
 * Products and quotients pass through 128-bit integers, so intermediate results do not overflow
 * and no binary fractions enter. Text output goes through decimal digits for the same reason.
 */
#include "Currency.h"

#include "DecimalFormat.h"
#include "Exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

__extension__ typedef __int128 Int128;

// Quotient of a / b rounded half to even.
int64_t DivideHalfEven(Int128 a, Int128 b) {
    if (b < 0) {
        a = -a;
        b = -b;
    }
    // Division truncates toward zero, so a negative remainder is turned into a floor result first.
    // For -25 / 10, q = -2 and r = -5 become -3 and 5; that is a tie with q odd, so the result is
    // -2.
    Int128 q = a / b;
    Int128 r = a % b;
    if (r < 0) {
        r += b;
        --q;
    }
    const Int128 twice = 2 * r;
    if (twice > b || (twice == b && (q & 1) != 0))
        ++q;
    return static_cast<int64_t>(q);
}

} // namespace

bool Currency::TryFromDouble(double value, Currency& result) {
    const double scaled = std::nearbyint(value * Scale);
    // 2^63 is exactly representable; anything at or beyond it (and NaN) does not fit.
    constexpr double limit = 9223372036854775808.0;
    // Written as a negated range test because comparisons with NaN are false, which makes it fail
    // here.
    if (!(scaled > -limit && scaled < limit))
        return false;
    result = FromRaw(static_cast<int64_t>(scaled));
    return true;
}

Currency Currency::FromDouble(double value) {
    Currency result;
    if (!TryFromDouble(value, result))
        throw EConvertError("O valor " + std::to_string(value) + " não cabe num valor monetário");
    return result;
}

bool Currency::TryFromDecimalText(const std::string& text, Currency& result) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    Int128 raw = 0;
    // -1 means no decimal point yet; from 0 on it counts the decimals, and a second point is
    // refused.
    int decimals = -1;
    bool anyDigit = false;
    bool roundUp = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' || c == ',') {
            if (decimals >= 0)
                return false;
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        anyDigit = true;
        // Only the fifth decimal decides the rounding: "1.23456" gives 12345, then 12346. Later
        // digits are ignored but must still be digits.
        if (decimals >= 4) {
            if (decimals == 4)
                roundUp = c >= '5';
            ++decimals;
            continue;
        }
        raw = raw * 10 + (c - '0');
        if (decimals >= 0)
            ++decimals;
        // Checking at each digit keeps a long text from overflowing even the 128-bit value.
        if (raw > std::numeric_limits<int64_t>::max())
            return false;
    }
    if (!anyDigit)
        return false;
    // Pads to four decimals: "12.3" has raw 123 and one decimal, so three steps give 123000.
    for (int d = std::max(decimals, 0); d < 4; ++d)
        raw *= 10;
    // Applied before the sign, so negative values round away from zero too.
    if (roundUp)
        ++raw;
    if (raw > std::numeric_limits<int64_t>::max())
        return false;
    result = FromRaw(static_cast<int64_t>(negative ? -raw : raw));
    return true;
}

Currency Currency::FromDecimalText(const std::string& text) {
    Currency result;
    if (!TryFromDecimalText(text, result))
        throw EConvertError("'" + text + "' is not a valid decimal value");
    return result;
}

namespace {

DecimalDigits ToDigits(int64_t raw) {
    DecimalDigits d;
    d.negative = raw < 0;
    // Negating the lowest int64_t would overflow; the unsigned subtraction gives its magnitude
    // correctly.
    const uint64_t magnitude =
        raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    std::string text = std::to_string(magnitude);
    // At least five digits leave one before the point: raw 5 becomes "00005", read as 0.0005.
    if (text.size() < 5)
        text.insert(0, 5 - text.size(), '0');
    d.digits = text;
    d.pointPos = static_cast<int>(text.size()) - 4;
    return d;
}

} // namespace

std::string Currency::ToDecimalText(int decimals) const {
    decimals = std::clamp(decimals, 0, 4);
    std::string mask = "0";
    if (decimals > 0)
        mask += "." + std::string(static_cast<size_t>(decimals), '0');
    return FormatDecimal(mask, ToDigits(raw_), TFormatSettings::Invariant());
}

std::string Currency::Format(const std::string& mask, const TFormatSettings& settings) const {
    return FormatDecimal(mask, ToDigits(raw_), settings);
}

Currency Currency::operator*(Currency other) const {
    // The product carries the scale twice, so one is divided out: 15000 * 20000 / 10000 = 30000,
    // or 3.
    return FromRaw(DivideHalfEven(static_cast<Int128>(raw_) * other.raw_, Scale));
}

Currency Currency::operator/(Currency other) const {
    if (other.raw_ == 0)
        throw Exception("Division by zero");
    // Scaling the dividend first keeps four decimals: 1 / 3 is 100000000 / 30000, giving raw 3333.
    return FromRaw(DivideHalfEven(static_cast<Int128>(raw_) * Scale, other.raw_));
}
