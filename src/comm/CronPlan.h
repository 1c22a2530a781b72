#pragma once
#include "core/DateTimeU.h"
#include <QString>
#include <bitset>
#include <optional>

// A download plan: seven fields separated by single blanks,
//   second minute hour day-of-month month day-of-week year
//   0-59   0-59   0-23 1-31         1-12  1-7 (1 = Monday) 0-3000
// Each field is a comma list of items; an item is "*" or "?" (any value), a number, a
// range "a-b", or any of these followed by a step "/n" ("*/1", "6-14/2", "5/15" = 5, 20, 35...).
// A range whose start is above its end wraps round the field ("5-1" in day of week is
// Friday to Monday).
//
// Day of month and day of week: "*" and "?" mean the same (any value), and a time fires
// only when every field matches it, so "0 0 12 * * 5 *" is every Friday and
// "0 0 0 13 * 5 *" every Friday the 13th. A day of month beyond the end of a month (31 in
// April, 30 in February) is never matched in that month.
//
// Times are wall-clock local times as day numbers (TDateTime) at whole seconds; the search
// advances field by field (year, month, day, hour, minute, second), never second by second,
// and ends at the end of year 3000.
//
// A value type without shared state: any thread may use its own copies.
class TCronPlan {
public:
    // Parses a plan text; nullopt for a text that is not a plan (wrong field count, a
    // number outside its field's range, a zero step, other characters).
    static std::optional<TCronPlan> Parse(const QString& text);

    const QString& Text() const { return m_text; }

    struct TStamp {
        int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
        bool operator==(const TStamp& o) const;
    };
    // The first firing time strictly after `after` (sub-second parts count as after the
    // whole second); false when the plan never fires again.
    bool NextAfter(const TStamp& after, TStamp& next) const;
    bool NextAfter(TDateTime after, TDateTime& next) const;

    bool Matches(const TStamp& t) const;

    static int DaysInMonth(int year, int month);
    static int DayOfWeek(int year, int month, int day);  // 1 = Monday ... 7 = Sunday

    static constexpr int MaxYear = 3000;

private:
    enum { FSecond, FMinute, FHour, FDay, FMonth, FWeekDay, FYear, FieldCount };
    using TSmallSet = std::bitset<64>;
    using TYearSet = std::bitset<MaxYear + 1>;

    static bool ParseField(const QString& field, int lo, int hi, std::bitset<MaxYear + 1>& out);
    static int NextIn(const TSmallSet& set, int from, int hi);  // -1 when none
    bool DayMatches(int year, int month, int day) const;

    QString m_text;
    TSmallSet m_sets[FWeekDay + 1];
    TYearSet m_years;
};
