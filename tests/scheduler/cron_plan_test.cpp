/*
 * Checks the cron plan parser and its search for the next firing time. A text goes through
 * TCronPlan::Parse, which yields a plan or nothing, and NextAfter then looks for the first
 * matching moment strictly after a given one, as a TStamp or as a TDateTime. Tables of cases cover
 * the calendar's edges, plans that have no further firing and texts that must be refused. The
 * calendar helpers are compared with QDate day by day, since a wrong weekday or month length would
 * shift firing times.
 */
#include "comm/CronPlan.h"
#include <QDate>
#include <gtest/gtest.h>

namespace {

using TStamp = TCronPlan::TStamp;

// Gives a stamp as text, so that one comparison covers all six fields and a failure shows readable
// times.
std::string Show(const TStamp& t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

// One search: expected is the first firing strictly after from, so a from that is itself a firing
// time must not come back.
struct TNextCase {
    const char* plan;
    TStamp from;
    TStamp expected;
    const char* why;
};

// 2026-12-16 is a Wednesday.
TEST(CronPlanNext, TemplatesListsRangesStepsAndCalendar)
{
    // Days of the week run from 1 for Monday to 7 for Sunday, and a range may wrap: 6-1 means 6, 7
    // and 1. A number with a step runs on to the end of its field, so 5/20 in the seconds gives 5,
    // 25 and 45, and after second 26 the next is 45. The Monday 29 February case has to pass over
    // 2028, 2032, 2036 and 2040 before it reaches 2044, so the search must not give up after a few
    // years.
    const TNextCase cases[] = {
        {"0 0 */1 * * * *", {2026, 12, 16, 8, 54, 31}, {2026, 12, 16, 9, 0, 0}, "every hour"},
        {"0 0 */1 * * * *", {2026, 12, 31, 23, 0, 0}, {2027, 1, 1, 0, 0, 0}, "every hour over the year end"},
        {"0 0 */1 * * 1-5 *", {2026, 12, 18, 23, 30, 0}, {2026, 12, 21, 0, 0, 0}, "work hours: Friday night to Monday"},
        {"0 0 9 * * * *", {2026, 12, 16, 8, 54, 31}, {2026, 12, 16, 9, 0, 0}, "day at 9"},
        {"0 0 9 * * * *", {2026, 12, 16, 9, 0, 0}, {2026, 12, 17, 9, 0, 0}, "strictly after the moment"},
        {"0 0 9 * * 1-5 *", {2026, 12, 18, 9, 0, 0}, {2026, 12, 21, 9, 0, 0}, "work day at 9 after Friday"},
        {"0 30 6,14,22 * * * *", {2026, 12, 16, 14, 30, 0}, {2026, 12, 16, 22, 30, 0}, "hour list"},
        {"0 30 6,14,22 * * * *", {2026, 12, 16, 22, 30, 1}, {2026, 12, 17, 6, 30, 0}, "hour list wraps to next day"},
        {"0 30 6,14,22 * * 1-5 *", {2026, 12, 19, 10, 0, 0}, {2026, 12, 21, 6, 30, 0}, "work days from Saturday"},
        {"0 0 6-14/2 * * 1-5 *", {2026, 12, 16, 7, 0, 0}, {2026, 12, 16, 8, 0, 0}, "range step"},
        {"0 0 6-14/2 * * 1-5 *", {2026, 12, 16, 14, 0, 0}, {2026, 12, 17, 6, 0, 0}, "range step end"},
        {"0 0 8-16/2 * * 1-5 *", {2026, 12, 16, 15, 0, 0}, {2026, 12, 16, 16, 0, 0}, "range step last value"},
        {"0 15 8 * * 1 *", {2026, 12, 16, 8, 54, 31}, {2026, 12, 21, 8, 15, 0}, "Monday 8:15"},
        {"0 0 12 * * 5 *", {2026, 12, 16, 8, 54, 31}, {2026, 12, 18, 12, 0, 0}, "Friday 12:00"},
        {"0 0 12 * * 5 *", {2026, 12, 18, 12, 0, 0}, {2026, 12, 25, 12, 0, 0}, "next Friday"},
        {"*/15 * * * * * *", {2026, 12, 16, 12, 0, 14}, {2026, 12, 16, 12, 0, 15}, "second step"},
        {"*/15 * * * * * *", {2026, 12, 16, 12, 0, 45}, {2026, 12, 16, 12, 1, 0}, "second step wraps"},
        {"5/20 * * * * * *", {2026, 12, 16, 12, 0, 26}, {2026, 12, 16, 12, 0, 45}, "number with step"},
        {"?/30 * * * * * *", {2026, 12, 16, 12, 0, 1}, {2026, 12, 16, 12, 0, 30}, "? with step"},
        {"10-12,20 0 0 * * * *", {2026, 12, 16, 0, 0, 12}, {2026, 12, 16, 0, 0, 20}, "list of range and number"},
        {"0 0 12 * * 6-1 *", {2026, 12, 15, 0, 0, 0}, {2026, 12, 19, 12, 0, 0}, "wrapping day range: Sat to Mon"},
        {"0 0 12 * * 6-1 *", {2026, 12, 20, 13, 0, 0}, {2026, 12, 21, 12, 0, 0}, "wrapping day range: Monday"},
        // month ends and leap years
        {"0 0 0 31 * * *", {2026, 4, 15, 0, 0, 0}, {2026, 5, 31, 0, 0, 0}, "April has no 31st"},
        {"0 0 0 31 * * *", {2026, 1, 31, 0, 0, 0}, {2026, 3, 31, 0, 0, 0}, "February has no 31st"},
        {"59 59 23 31 12 * *", {2026, 12, 31, 23, 59, 59}, {2027, 12, 31, 23, 59, 59}, "last second of the year"},
        {"0 0 0 29 2 * *", {2026, 3, 1, 0, 0, 0}, {2028, 2, 29, 0, 0, 0}, "29 February"},
        {"0 0 0 29 2 * *", {2096, 3, 1, 0, 0, 0}, {2104, 2, 29, 0, 0, 0}, "2100 is no leap year"},
        {"0 0 0 29 2 * *", {1999, 3, 1, 0, 0, 0}, {2000, 2, 29, 0, 0, 0}, "2000 is a leap year"},
        {"0 0 0 29 2 1 *", {2026, 12, 17, 0, 0, 0}, {2044, 2, 29, 0, 0, 0}, "29 February on a Monday"},
        // day of month together with day of week: both must match
        {"0 0 0 13 * 5 *", {2026, 12, 16, 0, 0, 0}, {2027, 8, 13, 0, 0, 0}, "Friday the 13th"},
        {"0 0 0 13 * 5 *", {2027, 8, 13, 0, 0, 0}, {2028, 10, 13, 0, 0, 0}, "the next Friday the 13th"},
        {"0 0 0 ? * 5 *", {2026, 12, 16, 0, 0, 0}, {2026, 12, 18, 0, 0, 0}, "? as day of month"},
        {"0 0 0 1 * ? *", {2026, 12, 16, 0, 0, 0}, {2027, 1, 1, 0, 0, 0}, "? as day of week"},
        // the year field
        {"0 0 0 1 1 * 2030", {2026, 12, 16, 0, 0, 0}, {2030, 1, 1, 0, 0, 0}, "a later year"},
        {"0 0 0 * * * 2027-2029/2", {2027, 12, 31, 0, 0, 1}, {2029, 1, 1, 0, 0, 0}, "year step skips 2028"},
        {"30 * * * * * 3000", {2999, 6, 1, 0, 0, 0}, {3000, 1, 1, 0, 0, 30}, "the last year"},
    };
    for (const auto& c : cases) {
        const auto plan = TCronPlan::Parse(QString::fromLatin1(c.plan));
        // ASSERT rather than EXPECT, because the plan is dereferenced below and an empty optional
        // must end the test here.
        ASSERT_TRUE(plan) << c.plan;
        TStamp next;
        ASSERT_TRUE(plan->NextAfter(c.from, next)) << c.why << ": " << c.plan;
        EXPECT_EQ(Show(next), Show(c.expected)) << c.why << ": " << c.plan << " after " << Show(c.from);
        // A second check of the result that does not rest on the expected column: the time found
        // must satisfy the plan itself.
        EXPECT_TRUE(plan->Matches(next)) << c.why;
    }
}

TEST(CronPlanNext, PlansThatNeverFireAgain)
{
    // These plans parse, as each number is within its field's range, yet no date is left for them.
    // Either the day does not exist in the chosen months, or the year field is used up. In the
    // third case the start is the single firing itself, which does not count as after it. The last
    // one starts at the final second of the year 3000, the highest year a plan can name.
    const struct {
        const char* plan;
        TStamp from;
    } cases[] = {
        {"0 0 0 30 2 * *", {2026, 12, 16, 0, 0, 0}},
        {"0 0 0 31 4,6,9,11 * *", {2026, 12, 16, 0, 0, 0}},
        {"0 0 0 1 1 * 2030", {2030, 1, 1, 0, 0, 0}},
        {"0 0 0 1 1 * 2020", {2026, 12, 16, 0, 0, 0}},
        {"59 59 23 31 12 * 3000", {3000, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        const auto plan = TCronPlan::Parse(QString::fromLatin1(c.plan));
        ASSERT_TRUE(plan) << c.plan;
        TStamp next;
        // NextAfter has to return false in finite time here instead of searching on; next is
        // printed only if it wrongly finds something.
        EXPECT_FALSE(plan->NextAfter(c.from, next)) << c.plan << " gave " << Show(next);
    }
}

TEST(CronPlanNext, DayNumbersAndSuccessiveFirings)
{
    const auto plan = TCronPlan::Parse(QStringLiteral("0 30 6,14,22 * * 1-5 *"));
    ASSERT_TRUE(plan);
    // Half a second past a firing time still counts as after it.
    TDateTime t = EncodeDateTime(2026, 12, 18, 22, 30, 0, 500);
    // The same variable is passed as start and as result, so NextAfter must be done with the start
    // before it writes. Friday's last firing at 22:30:00 is half a second past, which makes Monday
    // 6:30 the next.
    ASSERT_TRUE(plan->NextAfter(t, t));
    EXPECT_EQ(t, EncodeDateTime(2026, 12, 21, 6, 30, 0, 0));
    // Feeding the result back steps through the firings. If the start counted as a match, this
    // call would return 6:30 again instead of 14:30.
    ASSERT_TRUE(plan->NextAfter(t, t));
    EXPECT_EQ(t, EncodeDateTime(2026, 12, 21, 14, 30, 0, 0));
}

TEST(CronPlanParse, RejectsWhatIsNotAPlan)
{
    // Each text breaks one rule: six or eight fields, a doubled blank, a number just outside its
    // field's range, a zero step, a second dash or slash, an item that is empty or has no proper
    // start, or a character that is not allowed. The last one is a digit of another script, which
    // a general Unicode digit test would let through.
    const char* rejected[] = {
        "", "0 0 12 * * 5", "0 0 12 * * 5 * *", "0  0 12 * * 5 *", "60 * * * * * *", "* * 24 * * * *",
        "* * * 0 * * *", "* * * * 13 * *", "* * * * * 0 *", "* * * * * 8 *", "* * * * * * 3001",
        "*/0 * * * * * *", "1-2-3 * * * * * *", "1/2/3 * * * * * *", "a * * * * * *", "1, * * * * * *",
        "*-5 * * * * * *", "-1 * * * * * *", "\u0661 * * * * * *",
    };
    // Read as UTF-8, so that the non-ASCII digit arrives as one character.
    for (const char* text : rejected)
        EXPECT_FALSE(TCronPlan::Parse(QString::fromUtf8(text)).has_value()) << "\"" << text << "\"";
    const auto plan = TCronPlan::Parse(QStringLiteral("0 0 12 * * 5 *"));
    ASSERT_TRUE(plan);
    // The plan hands back the text it was parsed from, not a rebuilt form.
    EXPECT_EQ(plan->Text(), QStringLiteral("0 0 12 * * 5 *"));
}

TEST(CronPlanCalendar, WeekDaysAndMonthLengthsAgreeWithQDate)
{
    // The span of 110 years holds both century cases: 2000 is a leap year and 2100 is not. QDate
    // also numbers the week from Monday as 1 to Sunday as 7, so the values compare directly.
    // ASSERT stops at the first wrong day instead of reporting thousands.
    for (QDate d(1996, 1, 1); d <= QDate(2105, 12, 31); d = d.addDays(1)) {
        ASSERT_EQ(TCronPlan::DayOfWeek(d.year(), d.month(), d.day()), d.dayOfWeek()) << d.toString().toStdString();
        ASSERT_EQ(TCronPlan::DaysInMonth(d.year(), d.month()), d.daysInMonth()) << d.toString().toStdString();
    }
}

}  // namespace
