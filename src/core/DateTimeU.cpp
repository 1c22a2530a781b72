/*
 * Converts between calendar fields, QDateTime and day numbers counted from 1899-12-30, to the
 * millisecond. Decoding takes the day from the truncated number and the time from the size of its
 * fraction; encoding mirrors this, so dates before the epoch survive a round trip. QDateTime
 * values pass through the same functions in local time. An invalid date becomes 0, which is also
 * the epoch's midnight.
 */
#include "core/DateTimeU.h"
#include <cmath>

namespace {
// Constant-initialised (Julian day of 1899-12-30), so constants of other files that
// encode times during static initialisation never see an unset epoch.
constexpr QDate kEpoch = QDate::fromJulianDay(2415019);
}

TDateTime EncodeDate(int year, int month, int day)
{
    const QDate d(year, month, day);
    if (!d.isValid())
        return 0;
    return static_cast<double>(kEpoch.daysTo(d));
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // For 1899-12-29 06:00 d is -1 and t is 0.25; the result is -1.25, not -0.75.
    const double d = EncodeDate(year, month, day);
    const double t = EncodeTime(hour, minute, second, msec);
    // Negative day numbers keep the time of day as a positive distance from midnight.
    return d >= 0 ? d + t : d - t;
}

TDateTimeParts DecodeDateTime(TDateTime t)
{
    TDateTimeParts p;
    long long totalMs = std::llround(std::fabs(Frac(t)) * MSecsPerDay);
    long long days = static_cast<long long>(Int(t));
    // Rounding can fill the whole day: a positive time less than half a millisecond before
    // midnight becomes 00:00:00.000 of the next day, not hour 24.
    if (totalMs >= 86400000LL) {
        totalMs -= 86400000LL;
        days += t < 0 ? -1 : 1;
    }
    const QDate d = kEpoch.addDays(days);
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    p.hour = static_cast<int>(totalMs / 3600000);
    p.minute = static_cast<int>(totalMs / 60000 % 60);
    p.second = static_cast<int>(totalMs / 1000 % 60);
    p.msec = static_cast<int>(totalMs % 1000);
    return p;
}

QDateTime ToQDateTime(TDateTime t)
{
    const TDateTimeParts p = DecodeDateTime(t);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec), Qt::LocalTime);
}

TDateTime FromQDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0;
    // A value in UTC or another zone is moved to local time first, as day numbers are local.
    const QDateTime local = dt.toLocalTime();
    const QTime tm = local.time();
    return EncodeDateTime(local.date().year(), local.date().month(), local.date().day(),
                          tm.hour(), tm.minute(), tm.second(), tm.msec());
}

TDateTime Now() { return FromQDateTime(QDateTime::currentDateTime()); }

TDateTime Date() { return Int(Now()); }
