#pragma once
#include <QDateTime>

// Times in memory are day numbers: day 0 = 1899-12-30 local time, the time of day is
// the fraction. The program's rounding and truncation rules are written for this form.
// This header is the one place that converts to and from QDateTime.
// Any thread may call these functions.
using TDateTime = double;

constexpr double SecsPerDay = 86400.0;
constexpr double MSecsPerDay = 86400000.0;

// Day number of a calendar date (0 for invalid dates).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

struct TDateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};
// Splits a day number into its fields; milliseconds are rounded to the nearest one.
TDateTimeParts DecodeDateTime(TDateTime t);

TDateTime Now();
TDateTime Date();  // today at midnight

QDateTime ToQDateTime(TDateTime t);
TDateTime FromQDateTime(const QDateTime& dt);

// Integer and fractional parts in the form of the original rules (Int/Frac truncate toward zero).
inline double Int(double x) { return x < 0 ? -static_cast<double>(static_cast<long long>(-x)) : static_cast<double>(static_cast<long long>(x)); }
inline double Frac(double x) { return x - Int(x); }
