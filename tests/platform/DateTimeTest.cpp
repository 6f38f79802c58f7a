/*
 * Checks date values held as a floating-point count of days, with the time of day as the fraction.
 * Covers encoding and decoding, ISO and local text, format patterns, month arithmetic and the
 * replaceable clock. The clock and the UTC offset are shared settings, so the test that sets them
 * also resets them.
 */
#include "platform/DateTime.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

TEST(DateTime, DayCountsFrom1899) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    EXPECT_EQ(EncodeDate(2019, 3, 1), 43525);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2019, 3, 1, 12, 0, 0, 0), 43525.5);
    int y, m, d, h, n, s, ms;
    // A day has 86400000 milliseconds, so this is noon plus 999 ms. Decoding must neither lose the
    // last millisecond nor carry into the next second.
    DecodeDateTime(43525.5 + 1.0 / 86400000 * 999, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}),
              (std::vector<int>{2019, 3, 1, 12, 0, 0, 999}));
    // Days are numbered from Sunday as 1.
    EXPECT_EQ(DayOfWeek(EncodeDate(2019, 3, 1)), 6); // a Friday
    EXPECT_THROW(EncodeDate(2019, 2, 29), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2020, 2, 29));
}

TEST(DateTime, IsoTextBothWays) {
    const TDateTime value = EncodeDateTime(2019, 3, 1, 10, 20, 30, 0);
    EXPECT_EQ(DateToISO8601(value), "2019-03-01T10:20:30.000Z");
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"2019-03-01T10:20:30.000Z", value},
        {"2019-03-01T10:20:30Z", value},
        {"2019-03-01T10:20:30-03:00", value}, // zone read and ignored
        {"2019-03-01 10:20:30", value},
        {"2019-03-01", EncodeDate(2019, 3, 1)},
        {"2019-03-01T10:20:30.5", value + 500.0 / 86400000},
    };
    // The tolerance of 1e-9 day is under 0.1 ms: it absorbs floating-point error but still catches
    // a value one millisecond off.
    for (const auto& c : cases)
        EXPECT_NEAR(ISO8601ToDate(c.text), c.expected, 1e-9) << c.text;
    for (const char* bad : {"", "2019-13-01", "01/03/2019", "2019-03-01T25:00", "2019-03-01X"})
        EXPECT_THROW(ISO8601ToDate(bad), EConvertError) << bad;
}

TEST(DateTime, FormatPatterns) {
    // Single-digit parts show whether a pattern pads with zeros. In the cases below mm means the
    // month, except after hh, where it means minutes.
    const TDateTime value = EncodeDateTime(2019, 3, 1, 9, 5, 7, 45);
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd", "2019-03-01"},
        {"dd/mm/yyyy", "01/03/2019"},
        {"hh:nn:ss", "09:05:07"},
        {"hh:mm", "09:05"},
        {"d/m/yy h:n:s.zzz", "1/3/19 9:5:7.045"},
        {"mm/dd/yyyy hh:nn:ss", "03/01/2019 09:05:07"},
        {"\"Data:\" dd", "Data: 01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, value), c.expected) << c.format;
    // The slash in a pattern stands for the configured separator, not for itself.
    TFormatSettings dashes = TFormatSettings::Brazilian();
    dashes.DateSeparator = '-';
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", value, dashes), "01-03-2019");
}

TEST(DateTime, ShortDateTextBothWays) {
    EXPECT_EQ(DateToStr(EncodeDate(2019, 3, 1)), "01/03/2019");
    EXPECT_EQ(StrToDate("01/03/2019"), EncodeDate(2019, 3, 1));
    EXPECT_THROW(StrToDate("31/02/2019"), EConvertError);
}

TEST(DateTime, MonthArithmetic) {
    // February has no 31st, so the day is cut to the last of the month.
    EXPECT_EQ(IncMonth(EncodeDate(2019, 1, 31)), EncodeDate(2019, 2, 28));
    EXPECT_EQ(StartOfTheMonth(EncodeDate(2019, 3, 17)), EncodeDate(2019, 3, 1));
    // DateOf removes the time of day before the comparison.
    EXPECT_EQ(DateOf(EndOfTheMonth(EncodeDate(2020, 2, 3))), EncodeDate(2020, 2, 29));
}

TEST(Clock, TestsCanSetNow) {
    SetClock([] { return EncodeDateTime(2019, 3, 1, 10, 20, 30, 0); });
    EXPECT_EQ(Date(), EncodeDate(2019, 3, 1));
    EXPECT_NEAR(Time(), EncodeTime(10, 20, 30, 0), 1e-9);
    ResetClock();
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
    SetLocalUtcOffsetMinutes(-180);
    EXPECT_EQ(LocalUtcOffsetMinutes(), -180);
    ResetLocalUtcOffset();
}
