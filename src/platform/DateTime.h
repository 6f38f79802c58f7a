#pragma once

#include "FormatSettings.h"

#include <string>

// Day count from 1899-12-30; the fraction is the time of day. 0 stands for "unset" where a
// caller says so.
using TDateTime = double;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day); // EConvertError when not a date
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);

TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
TDateTime IncDay(TDateTime value, int days = 1);
TDateTime IncMonth(TDateTime value, int months = 1);
TDateTime StartOfTheMonth(TDateTime value);
TDateTime EndOfTheMonth(TDateTime value); // last day, time 23:59:59.999

// yyyy-mm-ddThh:nn:ss.zzzZ; the value is written as it is, the Z only appended.
std::string DateToISO8601(TDateTime value);
// Reads yyyy-mm-dd, optionally followed by T (or a blank) and hh:nn[:ss[.fraction]], and an
// optional Z or +hh:mm/-hh:mm that is accepted and ignored (no zone conversion).
bool TryISO8601ToDate(const std::string& text, TDateTime& result);
TDateTime ISO8601ToDate(const std::string& text); // EConvertError when not such a text

// FormatDateTime patterns: yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz,
// "m" after an hour means minutes, "/" and ":" are the settings' separators, text in
// quotes or apostrophes is copied, every other character is copied.
std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());
// The settings' short date format, e.g. 01/03/2019.
std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
// dd/mm/yyyy (with the settings' separator) back into a date; EConvertError otherwise.
TDateTime StrToDate(const std::string& text, const TFormatSettings& settings = FormatSettings());
bool TryStrToDate(const std::string& text, TDateTime& result,
                  const TFormatSettings& settings = FormatSettings());
