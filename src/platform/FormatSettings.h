#pragma once

#include <cstdint>
#include <string>

// The regional settings the formatting and parsing functions follow.
struct TFormatSettings {
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd/mm/yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string CurrencyString = "R$";

    static TFormatSettings Brazilian();
    // "." as decimal separator, "," for thousands, mm/dd/yyyy dates.
    static TFormatSettings Invariant();
};

// The user's regional settings; Brazilian unless a test changes them.
TFormatSettings& FormatSettings();

// FormatFloat masks: "0" and "#" digit places, the first "." marks the decimals, a
// "," among the integer places turns on thousands grouping, up to three sections split by
// ";" (positive;negative;zero), quoted text and other characters copied around the number.
// Halves are rounded away from zero on the value's 15 significant digits.
std::string FormatFloat(const std::string& mask, double value,
                        const TFormatSettings& settings = FormatSettings());

// Shortest text that reads back to the value (up to 15 significant digits), with the
// settings' decimal separator and no grouping.
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings());

bool TryStrToFloat(const std::string& text, double& result,
                   const TFormatSettings& settings = FormatSettings());
double StrToFloat(const std::string& text, const TFormatSettings& settings = FormatSettings());
double StrToFloatDef(const std::string& text, double fallback,
                     const TFormatSettings& settings = FormatSettings());
// Accepts "." or "," as the decimal separator (the last one present is the decimal point,
// the other one is taken as grouping): "1.234" and "1,234" read alike.
bool TryStrToFloatAnySeparator(const std::string& text, double& result);
double StrToFloatAnySeparator(const std::string& text); // EConvertError when not a number

bool TryStrToInt(const std::string& text, int& result);
int StrToInt(const std::string& text); // EConvertError "'x' is not a valid integer value"
int StrToIntDef(const std::string& text, int fallback);
bool TryStrToInt64(const std::string& text, int64_t& result);
int64_t StrToInt64(const std::string& text);
std::string IntToStr(int64_t value);
