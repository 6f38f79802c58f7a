/*
 * Checks number formatting by mask and the reading of floats and integers from text. Without
 * explicit settings the comma is the decimal separator and the point groups thousands; the
 * invariant settings swap the two.
 */
#include "platform/FormatSettings.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

TEST(FormatFloat, MasksOfTheSystem) {
    // Semicolons part the mask into positive, negative and zero forms. The form follows the
    // rounded value: 0.001 at two decimals is zero and takes the third one, and -0.001 loses its
    // sign.
    struct Case {
        const char* mask;
        double value;
        const char* expected;
    } cases[] = {
        {"###,###,##0.00", 0, "0,00"},
        {"###,###,##0.00", 1234567.891, "1.234.567,89"},
        {"###,###,##0.00", 2.675, "2,68"}, // halves of the decimal text round up
        {"###,###,##0.00", 0.125, "0,13"},
        {"###,###,##0.00", -1234.5, "-1.234,50"},
        {"###,###,##0.00", -0.001, "0,00"},
        {"###,###,###,##0.00", 999999999.995, "1.000.000.000,00"},
        {"R$ ###,###,###,##0.00", 10.5, "R$ 10,50"},
        {"R$ ###,###,###,##0.00", -3, "-R$ 3,00"},
        {"0.##", 1, "1"},
        {"0.##", 1.5, "1,5"},
        {"000", 7, "007"},
        {"#", 0, ""},
        {",0.00", 1234.5, "1.234,50"},
        {",0.000", 0.5, "0,500"},
        {"0.00;(0.00);zero", -2, "(2,00)"},
        {"0.00;(0.00);zero", 0.001, "zero"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.mask, c.value), c.expected) << c.mask << " " << c.value;
    EXPECT_EQ(FormatFloat("###,##0.00", 1234.5, TFormatSettings::Invariant()), "1,234.50");
}

TEST(NumberText, ReadingFollowsTheSettings) {
    EXPECT_DOUBLE_EQ(StrToFloat("12,34"), 12.34);
    EXPECT_DOUBLE_EQ(StrToFloat(" -1,5 "), -1.5);
    EXPECT_THROW(StrToFloat("12.34"), EConvertError);
    EXPECT_THROW(StrToFloat(""), EConvertError);
    // The words are refused although C parsers accept them, and 1e400 is beyond the range of a
    // double.
    for (const char* notNumber : {"nan", "inf", "-infinity", "1e400"})
        EXPECT_THROW(StrToFloat(notNumber), EConvertError) << notNumber;
    EXPECT_DOUBLE_EQ(StrToFloat("12.34", TFormatSettings::Invariant()), 12.34);
    EXPECT_EQ(FloatToStr(12.5), "12,5");
    // The sum is really 0.30000000000000004, so the text is cut to fewer digits than a double can
    // show.
    EXPECT_EQ(FloatToStr(0.1 + 0.2), "0,3");
    // A lone separator is taken as the decimal one, whichever it is, so "1.234" is not 1234. With
    // both present, the point groups and the comma is decimal.
    struct Case {
        const char* text;
        double expected;
    } any[] = {{"1.234", 1.234}, {"1,234", 1.234}, {"12,34", 12.34}, {"1.234,56", 1234.56}};
    for (const auto& c : any)
        EXPECT_DOUBLE_EQ(StrToFloatAnySeparator(c.text), c.expected) << c.text;
}

TEST(NumberText, Integers) {
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt("-7"), -7);
    EXPECT_EQ(StrToInt("$1F"), 31);
    EXPECT_EQ(StrToIntDef("x", 5), 5);
    // One above the largest 32-bit integer: overflow yields the default just as bad text does.
    EXPECT_EQ(StrToIntDef("2147483648", 5), 5);
    try {
        StrToInt("12a");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
}
