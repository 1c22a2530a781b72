/*
 * Covers the helpers behind editing a plan by hand: validation with an error position, the
 * templates, the texts shown next to the input and the filter for typed characters.
 * ValidatePlanText reports where a text goes wrong, while TCronPlan::Parse accepts or refuses it
 * as a whole, and the template test holds the two together. NextPlannedDownload and
 * NextDownloadLabelText turn a plan into a time and its text, and both have to cope with plans
 * that are refused.
 */
#include "comm/AutoDownloadList.h"
#include "comm/CronPlan.h"
#include "comm/PlanEditing.h"
#include <gtest/gtest.h>

namespace {

// position counts characters from 1. It may be one more than the length, which marks a wrong
// number of fields.
struct TValidationCase {
    const char* plan;
    int position;  // 0 = valid
    const char* why;
};

TEST(PlanValidation, ReportsTheFirstFailingPosition)
{
    // Which character is reported depends on the rule broken. For two characters that may not
    // stand together it is the first of the pair, so in "0 0 6, 14 * * * *" it is the comma at 6
    // and not the blank. A number is judged at its last digit: the day 0000000002 fills characters
    // 9 to 18 and fails at 18 for having ten digits, although its value is in range. A wrong field
    // count is reported just past the end: six fields in 12 characters give 13.
    const TValidationCase cases[] = {
        {"0 0 12 * * 5 *", 0, "the default plan"},
        {"0 0 6-14/2 * * 1-5 *", 0, "range with step"},
        {"0 0 ?/2 ? * ? *", 0, "? alone and before a step"},
        {"0 0 6,?,8 * * * *", 0, "? inside a list"},
        {"0 0 012 * * * 3000", 0, "leading zero, top year"},
        {"59 59 23 31 12 7 0", 0, "top of every field, year 0"},
        // numbers checked at their last digit against the field they stand in
        {"0 0 24 * * * *", 6, "hour 24 at its last digit"},
        {"60 0 0 * * * *", 2, "second 60"},
        {"0 60 0 * * * *", 4, "minute 60"},
        {"0 0 0 0 * * *", 7, "day of month 0"},
        {"0 0 0 32 * * *", 8, "day of month 32"},
        {"0 0 0 * 13 * *", 10, "month 13"},
        {"0 0 0 * * 0 *", 11, "day of week 0"},
        {"0 0 0 * * 8 *", 11, "day of week 8"},
        {"0 0 0 * * * 3001", 16, "year 3001"},
        {"0 0 99999999999999999999 * * * *", 24, "a number too long for any integer"},
        {"0 0 12 * * 5 * 1", 16, "a number in an eighth field"},
        {"0 0 */60 * * * *", 8, "a step out of the field's range"},
        // items the scheduler would refuse: one dash, then one slash, and no zero step
        {"*/0 0 12 * * 5 *", 3, "a zero step"},
        {"0 0 1/2/3 * * * *", 8, "a second slash"},
        {"0 0 1-2-3 * * * *", 8, "a second dash"},
        {"0 0 1/2-3 * * * *", 8, "a dash in the step"},
        {"5/15 * * ? * 1 2-2023-1030", 22, "a second dash in the year"},
        {"0 0 1-2/3,4-5/6 * * * *", 0, "each item of a list has its own dash and slash"},
        {"0 0 0 2 0000000002 * *", 18, "more digits than the scheduler reads, at the last one"},
        {"0 0 0 2 000000002 * *", 0, "nine digits"},
        // field count: length + 1
        {"0 0 12 * * 5", 13, "six fields"},
        {"0 0 12 * * 5 * *", 17, "eight fields"},
        {"", 1, "empty"},
        {"*", 2, "one field"},
        // first and last character
        {" 0 0 12 * * 5 *", 1, "leading blank"},
        {"/0 0 12 * * 5 *", 1, "leading slash"},
        {"0 0 12 * * 5 1-", 15, "trailing dash"},
        {"0 0 12 * * 5 * ", 15, "trailing blank"},
        // neighbour rules
        {"0  0 12 * * 5 *", 2, "blank next to a blank"},
        {"0 0 6, 14 * * * *", 6, "comma before a blank"},
        {"0 0 6,/5 * * * *", 6, "comma before a slash"},
        {"0 0 *5 * * * *", 5, "star before a digit"},
        {"0 0 *,1 * * * *", 5, "star before a comma"},
        {"0 0 ** * * * *", 5, "star before a star"},
        {"0 0 6-? * * * *", 6, "dash before ?"},
        {"0 0 ?-6 * * * *", 5, "? before a dash"},
        {"0 0 6--8 * * * *", 6, "dash before a dash"},
        {"0 0 */? * * * *", 6, "slash before ?"},
        {"0 0 */* * * * *", 6, "slash before a star"},
        {"0 0 1? * * * *", 5, "digit before ?"},
        {"0 0 1* * * * *", 5, "digit before a star"},
        {"0 0 ?? * * * *", 5, "? before ?"},
        {"0 0 a * * * *", 4, "a letter: the blank before it fails first"},
        {"0\t0 12 * * 5 *", 2, "a tab"},
        {"0 0 1x * * * *", 5, "digit before a letter"},
        {"0 0 \u0661 * * * *", 4, "a digit of another script is no digit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidatePlanText(QString::fromUtf8(c.plan)), c.position) << c.why << ": \"" << c.plan << "\"";
}

TEST(PlanTemplates, TextsPlansAndMatching)
{
    EXPECT_STREQ(PlanTemplate(0).text, "(custom plan)");
    EXPECT_STREQ(PlanTemplate(10).text, "every Friday at 12:00");
    EXPECT_STREQ(PlanTemplate(10).plan, "0 0 12 * * 5 *");
    EXPECT_STREQ(PlanTemplate(7).plan, "0 0 6-14/2 * * 1-5 *");
    // Starts at 1, because entry 0 stands for a custom plan and is also the answer when no
    // template matches.
    for (int i = 1; i < PlanTemplateCount; ++i) {
        const QString plan = QString::fromLatin1(PlanTemplate(i).plan);
        EXPECT_EQ(ValidatePlanText(plan), 0) << PlanTemplate(i).text;
        EXPECT_TRUE(TCronPlan::Parse(plan).has_value()) << PlanTemplate(i).text;
        // a plan typed by hand equal to a template's text selects that template
        EXPECT_EQ(PlanTemplateIndex(QString::fromLatin1(PlanTemplate(i).plan)), i);
    }
    // Matching compares the text and not the meaning: a trailing blank or a ? in place of a star
    // is enough to make it a custom plan.
    EXPECT_EQ(PlanTemplateIndex(QString()), 0);
    EXPECT_EQ(PlanTemplateIndex(QStringLiteral("0 0 12 * * 5 * ")), 0);
    EXPECT_EQ(PlanTemplateIndex(QStringLiteral("0 0 12 ? * 5 *")), 0);  // same times, other text
    EXPECT_EQ(PlanTemplateIndex(QStringLiteral("1 0 12 * * 5 *")), 0);
}

TEST(PlanEditTexts, StatusNextTimeLabelAndTypedFilter)
{
    EXPECT_EQ(PlanStatusText(0), QString());
    EXPECT_EQ(PlanStatusText(6), QStringLiteral("<html><font color=\"red\">Error!</font><br>Char: 6"));

    const TDateTime wed = EncodeDateTime(2026, 12, 16, 8, 54, 31, 0);
    // From Wednesday the 16th the next Friday noon is the 18th. The cases after it all read
    // "none": the flag is false, the plan has no firing left, or its text is refused.
    EXPECT_EQ(NextDownloadLabelText(QStringLiteral("0 0 12 * * 5 *"), true, wed),
              QStringLiteral("<html><u>Next download time</u>: 2026-12-18 12:00:00"));
    EXPECT_EQ(NextDownloadLabelText(QStringLiteral("0 0 12 * * 5 *"), false, wed),
              QStringLiteral("<html><u>Next download time</u>: none"));
    EXPECT_EQ(NextDownloadLabelText(QStringLiteral("0 0 0 30 2 * *"), true, wed),
              QStringLiteral("<html><u>Next download time</u>: none"));
    EXPECT_EQ(NextDownloadLabelText(QStringLiteral("0 0 25 * * * *"), true, wed),
              QStringLiteral("<html><u>Next download time</u>: none"));

    // Characters that are not allowed are dropped and the rest closes up, so 1x2 becomes 12. The
    // filter looks at single characters; its result may still be an invalid plan.
    EXPECT_EQ(FilterPlanChars(QStringLiteral("0 0a 1x2,*/-?;\tZ\u0661")), QStringLiteral("0 0 12,*/-?"));
    EXPECT_TRUE(IsPlanChar(QLatin1Char('?')));
    EXPECT_FALSE(IsPlanChar(QLatin1Char('.')));
}

TEST(NextPlannedDownload, EmptyRejectedAndValidPlans)
{
    // Both outputs start with values no refused plan should leave behind, so the checks below can
    // tell a cleared result from an untouched one.
    TDateTime t = 1;
    QString text = QStringLiteral("x");
    EXPECT_FALSE(NextPlannedDownload(QString(), t, text));

    // a plan the scheduler rejects: true, but no firing time
    EXPECT_TRUE(NextPlannedDownload(QStringLiteral("0 0 24 * * * *"), t, text));
    // A return of true does not promise a time. Callers have to test t for 0 as well.
    EXPECT_EQ(t, 0);
    EXPECT_TRUE(text.isEmpty());

    // Taken before the call, so the time found must be later than this.
    const TDateTime before = Now();
    ASSERT_TRUE(NextPlannedDownload(QStringLiteral("0 0 */1 * * * *"), t, text));
    EXPECT_GT(t, before);
    // An hourly plan is at most an hour away, 1.0 / 24 of a day. The extra second allows for the
    // clock moving on between the two readings: with before at 08:59:59.9 and the call just after
    // 9:00, the answer is 10:00, slightly more than an hour later.
    EXPECT_LE(t - before, 1.0 / 24 + 1.0 / SecsPerDay);
    const TDateTimeParts p = DecodeDateTime(t);
    EXPECT_EQ(p.minute, 0);
    EXPECT_EQ(p.second, 0);
    EXPECT_EQ(text, FormatPlanTime(t));
    // A date and time written as 2026-12-18 12:00:00 has 19 characters.
    EXPECT_EQ(text.size(), 19);
}

}  // namespace
