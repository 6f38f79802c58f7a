#pragma once

#include "FormatSettings.h"

#include <compare>
#include <cstdint>
#include <string>

// Fixed-point money, quantities and percentages: a 64-bit count of ten-thousandths.
class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    constexpr Currency(int units) : raw_(static_cast<int64_t>(units) * Scale) {}

    static constexpr Currency FromRaw(int64_t raw) {
        Currency c;
        c.raw_ = raw;
        return c;
    }
    // Rounds to the nearest ten-thousandth, halves to even. NaN, infinities and values
    // beyond the range do not convert (EConvertError, or false).
    static Currency FromDouble(double value);
    static bool TryFromDouble(double value, Currency& result);
    // Exact reading of a decimal text ("12.3456", "-0.5"; "." or "," as decimal point, no
    // grouping). Digits beyond the fourth decimal are rounded half away from zero.
    static bool TryFromDecimalText(const std::string& text, Currency& result);
    static Currency FromDecimalText(const std::string& text); // EConvertError

    constexpr int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / Scale; }
    // Plain decimal text with "." and exactly `decimals` places (0 to 4).
    std::string ToDecimalText(int decimals = 2) const;
    // Like FormatFloat, without going through a double.
    std::string Format(const std::string& mask,
                       const TFormatSettings& settings = FormatSettings()) const;

    constexpr Currency operator-() const { return FromRaw(-raw_); }
    constexpr Currency operator+(Currency other) const { return FromRaw(raw_ + other.raw_); }
    constexpr Currency operator-(Currency other) const { return FromRaw(raw_ - other.raw_); }
    Currency operator*(Currency other) const; // rounded half to even
    Currency operator/(Currency other) const; // rounded half to even
    Currency& operator+=(Currency other) {
        raw_ += other.raw_;
        return *this;
    }
    Currency& operator-=(Currency other) {
        raw_ -= other.raw_;
        return *this;
    }
    constexpr auto operator<=>(const Currency&) const = default;

private:
    int64_t raw_ = 0;
};
