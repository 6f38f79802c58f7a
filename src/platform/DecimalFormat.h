#pragma once

#include "FormatSettings.h"

#include <string>

// A number as decimal digits: value = 0.digits x 10^pointPos, so digits "12345" with
// pointPos 2 is 12.345. Shared by the double and the fixed-point formatting.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int pointPos = 0;

    static DecimalDigits FromDouble(double value); // its 15 significant digits
};

// The FormatFloat mask language over exact decimal digits.
std::string FormatDecimal(const std::string& mask, const DecimalDigits& value,
                          const TFormatSettings& settings);
