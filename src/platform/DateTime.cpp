/*
 * Converts between calendar fields, text and a day number held in a double. Encoding checks the
 * fields and then uses the civil-day arithmetic at the top; decoding first cuts the value into
 * whole days and rounded milliseconds, so date and time readers share one idea of where a day
 * ends. Below zero the fraction still counts forward from midnight, so a date and a time are
 * joined according to the sign of the date. Functions named Try return false on bad input, and
 * their plain counterparts throw EConvertError. Month and day names in formatted text are
 * Portuguese.
 */
#include "DateTime.h"

#include "Exceptions.h"
#include "StrUtils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int64_t MsPerDay = 86400000;

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count as the last two months of the previous year. The year then starts
    // in March and a leap day falls at its end, where it shifts no other month.
    y -= m <= 2;
    // Integer division truncates toward zero, so a negative year is lowered by 399 first to get
    // the floor. Otherwise yoe could leave the range 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // (153 * month + 2) / 5 gives the days before a month counted from March: 0, 31, 61, 92 and so
    // on. December is month 9 and gives 275, so December 30 is day 304, counted from 0.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1899-12-30 the sum is 4 * 146097 + 109511 - 719468 = -25569.
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: finds the 400-year era, the year in it, the day of the March-based
// year, then month and day.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Removes the leap days already passed in the era before dividing by 365, so the last day of a
    // leap year does not spill into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the civil year they belong to, one later than the
    // March-based year.
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Day counts are counted from 1899-12-30.
constexpr int64_t DayCountEpoch = DaysFromCivil(1899, 12, 30);

// Whole days and milliseconds of the day; the time of a negative value is its absolute
// fraction, as the day count is read.
void Split(TDateTime value, int64_t& days, int64_t& ms) {
    // Truncates toward zero rather than down: -1.25 gives day -1 and a quarter of a day, which is
    // 1899-12-29 06:00. -0.25 and 0.25 therefore both read as 1899-12-30 06:00.
    days = static_cast<int64_t>(std::trunc(value));
    ms = std::llround(std::fabs(value - static_cast<double>(days)) * MsPerDay);
    // Rounding can reach a full day: 1.9999999999 gives day 1 and 86400000 ms, which becomes day 2
    // at midnight. Without this step DecodeTime would report hour 24.
    if (ms >= MsPerDay) {
        ms -= MsPerDay;
        days += value < 0 ? -1 : 1;
    }
}

std::string Two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

const char* const ShortMonths[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                   "jul", "ago", "set", "out", "nov", "dez"};
const char* const LongMonths[] = {"janeiro",  "fevereiro", "março",    "abril",
                                  "maio",     "junho",     "julho",    "agosto",
                                  "setembro", "outubro",   "novembro", "dezembro"};
// Sunday comes first, so DayOfWeek minus 1 is the index into this table and the next one.
const char* const ShortDays[] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
const char* const LongDays[] = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                                "quinta-feira", "sexta-feira",   "sábado"};

// Reads exactly count digits and moves pos past them. On failure pos stays where it was, but value
// may already hold part of the number.
bool ReadDigits(const std::string& text, size_t& pos, size_t count, int& value) {
    if (pos + count > text.size())
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

} // namespace

bool IsLeapYear(int year) {
    // Century years count only when divisible by 400: 1900 has no February 29, 2000 has one.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInAMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month out of range has 0 days, which also keeps the table index within bounds.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    // The year is limited to four digits, and result is left untouched when the date is refused.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInAMonth(year, month))
        return false;
    // Moves the count from the 1970 base to the 1899 one: 1900-01-01 is -25567 + 25569 = 2.
    result = static_cast<double>(DaysFromCivil(year, month, day) - DayCountEpoch);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError("Invalid argument to date encode");
    return result;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return false;
    // The largest sum, for 23:59:59.999, is 86399999 and fits an int. The division is done in
    // double, so 18:00 gives 64800000 / 86400000 = 0.75.
    result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / MsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime result;
    if (!TryEncodeTime(hour, minute, second, msec, result))
        throw EConvertError("Invalid argument to time encode");
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, minute, second, msec);
    // Split takes the fraction as an absolute amount, so before the base date the time is
    // subtracted: 1899-12-29 06:00 is -1 - 0.25 = -1.25.
    return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int64_t days, ms;
    Split(value, days, ms);
    CivilFromDays(days + DayCountEpoch, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    int64_t days, ms;
    Split(value, days, ms);
    // Milliseconds, seconds and minutes are taken off in turn. What remains is the hour, at most
    // 23 because Split keeps ms below a full day.
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    second = static_cast<int>(ms % 60);
    ms /= 60;
    minute = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
}

TDateTime DateOf(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    // The result is not negative even for a value before the base date, because Split returns the
    // absolute fraction.
    return static_cast<double>(ms) / MsPerDay;
}

int YearOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return y;
}

int MonthOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return m;
}

int DayOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return d;
}

int DayOfWeek(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    // 1899-12-30 was a Saturday.
    int64_t dow = (days + 6) % 7;
    // In C++ the remainder of a negative number is not positive: day -7, a Saturday, gives -1,
    // which becomes 6 and returns 7.
    if (dow < 0)
        dow += 7;
    return static_cast<int>(dow) + 1;
}

TDateTime IncDay(TDateTime value, int days) {
    return value + days;
}

TDateTime IncMonth(TDateTime value, int months) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    // Counting in months from year 0 lets the sum carry across years in both directions. January
    // 2019 plus 1 is 24229, which splits into year 2019 and month 2.
    int total = y * 12 + (m - 1) + months;
    y = total / 12;
    m = total % 12 + 1;
    // The day is cut to the length of the target month, so 2019-01-31 plus one month is
    // 2019-02-28. Stepping back again gives January 28, not 31.
    d = std::min(d, DaysInAMonth(y, m));
    return EncodeDate(y, m, d) + TimeOf(value);
}

TDateTime StartOfTheMonth(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return EncodeDate(y, m, DaysInAMonth(y, m)) + EncodeTime(23, 59, 59, 999);
}

std::string DateToISO8601(TDateTime value) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    char b[40];
    // Split has already rounded to whole milliseconds and carried a full day, so the seconds
    // cannot show 60 nor the milliseconds 1000.
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s, ms);
    return b;
}

bool TryISO8601ToDate(const std::string& text, TDateTime& result) {
    size_t pos = 0;
    int y, mo, d;
    // The length is tested before text[pos++], so a text that ends early fails without a read past
    // its end.
    if (!ReadDigits(text, pos, 4, y) || pos >= text.size() || text[pos++] != '-' ||
        !ReadDigits(text, pos, 2, mo) || pos >= text.size() || text[pos++] != '-' ||
        !ReadDigits(text, pos, 2, d))
        return false;
    TDateTime date;
    if (!TryEncodeDate(y, mo, d, date))
        return false;
    // A date without a time part stands for midnight.
    int h = 0, mi = 0, s = 0, ms = 0;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        ++pos;
        if (!ReadDigits(text, pos, 2, h) || pos >= text.size() || text[pos++] != ':' ||
            !ReadDigits(text, pos, 2, mi))
            return false;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            if (!ReadDigits(text, pos, 2, s))
                return false;
            if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
                ++pos;
                int scale = 100;
                bool any = false;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    // The weights run 100, 10, 1 and then 0, so digits after the third are read
                    // but cut off, not rounded: ".5" is 500 ms and ".1239" is 123 ms.
                    ms += (text[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                    any = true;
                }
                if (!any)
                    return false;
            }
        }
    }
    if (pos < text.size()) {
        if (text[pos] == 'Z' || text[pos] == 'z') {
            ++pos;
        } else if (text[pos] == '+' || text[pos] == '-') {
            ++pos;
            // The offset digits are read just to check their form. The minutes may follow with or
            // without a colon, or be left out, as in +03:00, +0300 and +03.
            int oh, om = 0;
            if (!ReadDigits(text, pos, 2, oh))
                return false;
            if (pos < text.size() && text[pos] == ':')
                ++pos;
            if (pos < text.size() && !ReadDigits(text, pos, 2, om))
                return false;
        }
    }
    if (pos != text.size())
        return false;
    TDateTime time;
    // The ranges of the time fields are checked here, so 24:00 is refused. The caller's result is
    // written after this last check and is unchanged on failure.
    if (!TryEncodeTime(h, mi, s, ms, time))
        return false;
    result = date >= 0 ? date + time : date - time;
    return true;
}

TDateTime ISO8601ToDate(const std::string& text) {
    TDateTime result;
    if (!TryISO8601ToDate(text, result))
        throw EConvertError("'" + text + "' is not a valid ISO 8601 date and time");
    return result;
}

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    std::string out;
    bool afterHour = false;
    size_t i = 0;
    // Counts how often the letter c repeats from position i, in either case. Setting bit 0x20
    // turns an ASCII capital into its small letter.
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < format.size() && (format[i + n] | 0x20) == c)
            ++n;
        return n;
    };
    while (i < format.size()) {
        const char c = format[i];
        const char lc = static_cast<char>(c | 0x20);
        if (c == '"' || c == '\'') {
            size_t end = format.find(c, i + 1);
            // A quote that is not closed takes in the rest of the format.
            if (end == std::string::npos)
                end = format.size();
            out += format.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == '/') {
            out += settings.DateSeparator;
            ++i;
            continue;
        }
        if (c == ':') {
            out += settings.TimeSeparator;
            ++i;
            continue;
        }
        size_t n;
        switch (lc) {
        case 'y':
            n = run('y');
            out += n <= 2 ? Two(y % 100) : std::to_string(y);
            break;
        case 'm':
            n = run('m');
            // One or two letters after an hour are minutes, and the flag is then cleared: in
            // "hh:mm dd/mm" the first mm is the minute and the second the month. Three or more
            // letters name the month even after an hour.
            if (afterHour && n <= 2) {
                out += n == 1 ? std::to_string(mi) : Two(mi);
                afterHour = false;
            } else if (n == 1) {
                out += std::to_string(mo);
            } else if (n == 2) {
                out += Two(mo);
            } else if (n == 3) {
                out += ShortMonths[mo - 1];
            } else {
                out += LongMonths[mo - 1];
            }
            break;
        case 'd':
            // Five or more letters stand for the whole short date, formatted by a nested call with
            // that pattern.
            n = run('d');
            if (n == 1)
                out += std::to_string(d);
            else if (n == 2)
                out += Two(d);
            else if (n == 3)
                out += ShortDays[DayOfWeek(value) - 1];
            else if (n == 4)
                out += LongDays[DayOfWeek(value) - 1];
            else
                out += FormatDateTime(settings.ShortDateFormat, value, settings);
            break;
        case 'h':
            n = run('h');
            out += n == 1 ? std::to_string(h) : Two(h);
            afterHour = true;
            break;
        case 'n':
            n = run('n');
            out += n == 1 ? std::to_string(mi) : Two(mi);
            break;
        case 's':
            n = run('s');
            out += n == 1 ? std::to_string(s) : Two(s);
            break;
        case 'z': {
            n = run('z');
            if (n >= 3) {
                char b[8];
                std::snprintf(b, sizeof b, "%03d", ms);
                out += b;
            } else {
                out += std::to_string(ms);
            }
            break;
        }
        default:
            // Copies one byte at a time. Bytes of a multi-byte UTF-8 character cannot match a
            // pattern letter, so they pass through unchanged.
            n = 1;
            out += c;
            break;
        }
        i += n;
    }
    return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}

bool TryStrToDate(const std::string& text, TDateTime& result, const TFormatSettings& settings) {
    const auto parts = SplitString(Trim(text), settings.DateSeparator);
    if (parts.size() != 3)
        return false;
    int values[3];
    for (int i = 0; i < 3; ++i)
        if (parts[i].empty() || !TryStrToInt(parts[i], values[i]))
            return false;
    // The order follows the short date format: day first unless it starts with the month or
    // the year.
    const std::string order = LowerCase(settings.ShortDateFormat);
    int day = values[0], month = values[1], year = values[2];
    if (!order.empty() && order[0] == 'm') {
        month = values[0];
        day = values[1];
    } else if (!order.empty() && order[0] == 'y') {
        year = values[0];
        month = values[1];
        day = values[2];
    }
    // The length of the text decides, not its value: "19" becomes 2019 while "0019" stays year 19.
    // The year is the first part when the format starts with y, otherwise the last.
    if (parts[order.empty() || order[0] != 'y' ? 2 : 0].size() <= 2)
        year += 2000;
    return TryEncodeDate(year, month, day, result);
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings) {
    TDateTime result;
    if (!TryStrToDate(text, result, settings))
        throw EConvertError("'" + text + "' is not a valid date");
    return result;
}
