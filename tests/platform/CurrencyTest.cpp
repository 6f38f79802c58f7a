/*
 * Checks a fixed-point money type whose raw value counts ten-thousandths, so 0.1 is 1000. Covers
 * reading text, arithmetic, conversion from double and writing text.
 */
#include "platform/Currency.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Currency, DecimalTextIsExact) {
    // A fifth decimal is rounded with halves going up: 0.00005 gives 1, where half to even would
    // give 0.
    struct Case {
        const char* text;
        int64_t raw;
    } cases[] = {
        {"0.1", 1000},   {"12.3456", 123456}, {"-0.5", -5000}, {"10", 100000},
        {"1,25", 12500}, {"0.00005", 1},      {"0.00004", 0},  {"999999999.9999", 9999999999999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Currency::FromDecimalText(c.text).Raw(), c.raw) << c.text;
    for (const char* bad : {"", "-", "1.2.3", "1e5", "abc", " 1"})
        EXPECT_THROW(Currency::FromDecimalText(bad), EConvertError) << bad;
}

TEST(Currency, ArithmeticRoundsHalfToEven) {
    const Currency price = Currency::FromDecimalText("0.3333");
    EXPECT_EQ((price * Currency(3)).Raw(), 9999);
    // This product is half a raw unit and goes to the even 0; the next is 1.5 units and goes to 2.
    EXPECT_EQ((Currency::FromDecimalText("0.0001") * Currency::FromDecimalText("0.5")).Raw(), 0);
    EXPECT_EQ((Currency::FromDecimalText("0.0003") * Currency::FromDecimalText("0.5")).Raw(), 2);
    EXPECT_EQ((Currency(10) / Currency(3)).Raw(), 33333);
    EXPECT_EQ(Currency::FromDouble(0.1 + 0.2).Raw(), 3000);
    // The third value lies just past the 64-bit limit, 922337203685477.5807 once divided by 10000.
    for (double beyond : {1e300, -1e300, 922337203685477.6, std::nan(""), HUGE_VAL})
        EXPECT_THROW(Currency::FromDouble(beyond), EConvertError) << beyond;
    EXPECT_EQ(Currency::FromDouble(-1234.56789).Raw(), -12345679);
    EXPECT_THROW(Currency(1) / Currency(0), Exception);
}

TEST(Currency, Text) {
    EXPECT_EQ(Currency::FromDecimalText("1234.5").ToDecimalText(2), "1234.50");
    EXPECT_EQ(Currency::FromDecimalText("-0.005").ToDecimalText(2), "-0.01");
    EXPECT_EQ(Currency::FromDecimalText("1234567.891").Format("###,###,##0.00"), "1.234.567,89");
}
