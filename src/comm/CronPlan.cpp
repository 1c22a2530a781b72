/*
 * Reads a plan text into one bit set per field and finds the times that match it. Parse splits the
 * text and ParseField sets a bit for every value a field allows; after that the search only tests
 * bits. NextAfter starts one second after the given time and goes from the year down to the
 * second: a field that finds a later value puts the lower ones back to their minimum, and one that
 * finds none carries into a higher unit and begins again at the year.
 */
#include "comm/CronPlan.h"
#include <QStringList>

namespace {
struct TFieldRange {
    int lo, hi;
};
// In the order of the field enumeration, because Parse uses one index for this table and for the
// split text. Both bounds belong to the range.
constexpr TFieldRange FieldRanges[7] = {{0, 59}, {0, 59}, {0, 23}, {1, 31}, {1, 12}, {1, 7}, {0, TCronPlan::MaxYear}};

// A run of ASCII digits as a number; false for anything else or an absurd length.
bool ParseNumber(const QString& s, int& value)
{
    // Nine digits at most keep the sum within an int: 999999999 is below 2147483647.
    if (s.isEmpty() || s.size() > 9)
        return false;
    int v = 0;
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    value = v;
    return true;
}
}

bool TCronPlan::TStamp::operator==(const TStamp& o) const
{
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second;
}

int TCronPlan::DaysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

int TCronPlan::DayOfWeek(int year, int month, int day)
{
    // Proleptic Gregorian calendar, valid for year 0 too.
    static constexpr int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, so that a leap day falls at the
    // year's end. For 1 January 2024 the year becomes 2023 and y 2423, and (2423 + 605 - 24 + 6 +
    // 0 + 1) % 7 = 3011 % 7 = 1, a Monday.
    if (month < 3)
        year -= 1;
    // Adding 400-year cycles keeps the division positive for year 0 (where year becomes -1).
    const int y = year + 400;
    // The 400 added years are 146097 days, exactly 20871 weeks, so they do not shift the weekday.
    const int sundayBased = (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + day) % 7;  // 0 = Sunday
    return sundayBased == 0 ? 7 : sundayBased;
}

// All items of the list set bits in the same set, so overlaps and duplicates change nothing. An
// empty item, as in "1,,2", fails in ParseNumber. On false, out may hold a part of the field.
bool TCronPlan::ParseField(const QString& field, int lo, int hi, std::bitset<MaxYear + 1>& out)
{
    out.reset();
    const QStringList items = field.split(QLatin1Char(','));
    for (const QString& item : items) {
        const QStringList stepParts = item.split(QLatin1Char('/'));
        if (stepParts.size() > 2)
            return false;
        int step = 1;
        const bool hasStep = stepParts.size() == 2;
        if (hasStep && (!ParseNumber(stepParts[1], step) || step == 0))
            return false;
        const QString& base = stepParts[0];
        int from = lo, to = hi;
        if (base == QLatin1String("*") || base == QLatin1String("?")) {
            // the whole field
        } else {
            const QStringList bounds = base.split(QLatin1Char('-'));
            if (bounds.size() > 2 || !ParseNumber(bounds[0], from) || from < lo || from > hi)
                return false;
            if (bounds.size() == 2) {
                if (!ParseNumber(bounds[1], to) || to < lo || to > hi)
                    return false;
            } else if (!hasStep) {
                // A lone number stands for itself only. With a step it keeps the field's end as
                // upper bound, so "5/15" in seconds runs from 5 to 59 and gives 5, 20, 35 and 50.
                to = from;
            }
        }
        // A range that runs past the field's end continues at its start.
        const int length = from <= to ? to - from + 1 : (hi - from + 1) + (to - lo + 1);
        // For "5-1" in day of week the length is (7 - 5 + 1) + (1 - 1 + 1) = 4, so v takes 5, 6, 7
        // and then 8, which is folded back to 1.
        for (int k = 0; k < length; k += step) {
            int v = from + k;
            if (v > hi)
                v = lo + (v - hi - 1);
            out.set(static_cast<size_t>(v));
        }
    }
    return true;
}

std::optional<TCronPlan> TCronPlan::Parse(const QString& text)
{
    // split keeps empty parts, so a doubled or leading blank makes an empty field, and the text is
    // refused by the count or by ParseField.
    const QStringList fields = text.split(QLatin1Char(' '));
    if (fields.size() != FieldCount)
        return std::nullopt;
    TCronPlan plan;
    plan.m_text = text;
    std::bitset<MaxYear + 1> values;
    for (int f = 0; f < FieldCount; ++f) {
        if (!ParseField(fields[f], FieldRanges[f].lo, FieldRanges[f].hi, values))
            return std::nullopt;
        if (f == FYear) {
            plan.m_years = values;
        } else {
            // These fields have no value above 59, so 64 bits hold them; bits outside a field's
            // range stay clear.
            for (int v = 0; v < 64; ++v)
                plan.m_sets[f][static_cast<size_t>(v)] = values[static_cast<size_t>(v)];
        }
    }
    return plan;
}

int TCronPlan::NextIn(const TSmallSet& set, int from, int hi)
{
    for (int v = from; v <= hi; ++v)
        if (set[static_cast<size_t>(v)])
            return v;
    return -1;
}

bool TCronPlan::DayMatches(int year, int month, int day) const
{
    return m_sets[FDay][static_cast<size_t>(day)] &&
           m_sets[FWeekDay][static_cast<size_t>(DayOfWeek(year, month, day))];
}

bool TCronPlan::Matches(const TStamp& t) const
{
    // Checked before the bit tests, because a bitset's operator[] does not check its index and the
    // weekday table is indexed by month.
    if (t.year < 0 || t.year > MaxYear || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 59)
        return false;
    return m_years[static_cast<size_t>(t.year)] && m_sets[FMonth][static_cast<size_t>(t.month)] &&
           DayMatches(t.year, t.month, t.day) && m_sets[FHour][static_cast<size_t>(t.hour)] &&
           m_sets[FMinute][static_cast<size_t>(t.minute)] && m_sets[FSecond][static_cast<size_t>(t.second)];
}

namespace {
using TStamp = TCronPlan::TStamp;
// Each carry puts the lower units back to their minimum and passes on to the next higher one at
// its own end, so 31 December 23:59:59 runs through all of them to 1 January 00:00:00.
void ToNextYear(TStamp& t) { t = TStamp{t.year + 1, 1, 1, 0, 0, 0}; }
void ToNextMonth(TStamp& t)
{
    if (t.month == 12)
        ToNextYear(t);
    else
        t = TStamp{t.year, t.month + 1, 1, 0, 0, 0};
}
void ToNextDay(TStamp& t)
{
    if (t.day >= TCronPlan::DaysInMonth(t.year, t.month))
        ToNextMonth(t);
    else
        t = TStamp{t.year, t.month, t.day + 1, 0, 0, 0};
}
void ToNextHour(TStamp& t)
{
    if (t.hour == 23)
        ToNextDay(t);
    else
        t = TStamp{t.year, t.month, t.day, t.hour + 1, 0, 0};
}
void ToNextMinute(TStamp& t)
{
    if (t.minute == 59)
        ToNextHour(t);
    else
        t = TStamp{t.year, t.month, t.day, t.hour, t.minute + 1, 0};
}
void ToNextSecond(TStamp& t)
{
    if (t.second == 59)
        ToNextMinute(t);
    else
        ++t.second;
}
}

// Example: "0 0 12 31 * * *" asked from 30 April 12:00:00. t starts at 12:00:01, April has no day
// left, so t becomes 1 May, then 31 May 00:00:00, then 12:00:00. next is written only on success.
bool TCronPlan::NextAfter(const TStamp& after, TStamp& next) const
{
    TStamp t = after;
    if (t.year < 0)
        t = TStamp{0, 1, 1, 0, 0, 0};
    else
        ToNextSecond(t);
    // Every pass either returns or moves t forward to the start of a later unit, and the
    // search ends past year MaxYear, so the loop is bounded.
    for (;;) {
        // Must come before the year's bit is read: a carry out of December 3000 gives 3001, which
        // is beyond the set.
        if (t.year > MaxYear)
            return false;
        if (!m_years[static_cast<size_t>(t.year)]) {
            int y = t.year + 1;
            while (y <= MaxYear && !m_years[static_cast<size_t>(y)])
                ++y;
            if (y > MaxYear)
                return false;
            t = TStamp{y, 1, 1, 0, 0, 0};
        }
        const int month = NextIn(m_sets[FMonth], t.month, 12);
        if (month < 0) {
            ToNextYear(t);
            continue;
        }
        if (month != t.month)
            t = TStamp{t.year, month, 1, 0, 0, 0};
        // Days are tried one by one, because the weekday has to be worked out for each date and
        // both day fields must match.
        int day = t.day;
        const int lastDay = DaysInMonth(t.year, t.month);
        while (day <= lastDay && !DayMatches(t.year, t.month, day))
            ++day;
        if (day > lastDay) {
            ToNextMonth(t);
            continue;
        }
        if (day != t.day)
            t = TStamp{t.year, t.month, day, 0, 0, 0};
        const int hour = NextIn(m_sets[FHour], t.hour, 23);
        if (hour < 0) {
            ToNextDay(t);
            continue;
        }
        if (hour != t.hour)
            t = TStamp{t.year, t.month, t.day, hour, 0, 0};
        const int minute = NextIn(m_sets[FMinute], t.minute, 59);
        if (minute < 0) {
            ToNextHour(t);
            continue;
        }
        if (minute != t.minute)
            t = TStamp{t.year, t.month, t.day, t.hour, minute, 0};
        const int second = NextIn(m_sets[FSecond], t.second, 59);
        if (second < 0) {
            ToNextMinute(t);
            continue;
        }
        t.second = second;
        next = t;
        return true;
    }
}

bool TCronPlan::NextAfter(TDateTime after, TDateTime& next) const
{
    const TDateTimeParts p = DecodeDateTime(after);
    TStamp n;
    if (!NextAfter(TStamp{p.year, p.month, p.day, p.hour, p.minute, p.second}, n))
        return false;
    next = EncodeDateTime(n.year, n.month, n.day, n.hour, n.minute, n.second, 0);
    return true;
}
