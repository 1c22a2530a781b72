/*
 * Checks the texts a report shows for sample times, channel values and column captions. The
 * functions get their separators and channel settings as arguments, so each case states its whole
 * input and nothing depends on the locale of the machine.
 */
#include "reports/ReportTexts.h"
#include <gtest/gtest.h>

namespace {
// Sets both separators explicitly, so that the expected texts hold on any system.
TFormatSettings Seps(char dec, char thou)
{
    TFormatSettings f;
    f.DecimalSeparator = QLatin1Char(dec);
    f.ThousandSeparator = QLatin1Char(thou);
    return f;
}
}  // namespace

TEST(ReportTexts, SampleTimeRoundsToTenthsWithTheLocaleSeparator)
{
    const TDateTime base = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    const struct {
        int ms;
        char dec;
        const char* expected;
    } cases[] = {
        {260, '.', "2024-03-05 14:07:09.3"},
        {260, ',', "2024-03-05 14:07:09,3"},
        {0, '.', "2024-03-05 14:07:09.0"},
        {940, '.', "2024-03-05 14:07:09.9"},
        {960, '.', "2024-03-05 14:07:10.0"},  // rounding carries into the next second
    };
    // A TDateTime counts days, so the milliseconds are added as a fraction of a day; 260 ms shows
    // as .3 and 960 ms as the next full second.
    for (const auto& c : cases)
        EXPECT_EQ(SampleTimeText(base + c.ms / MSecsPerDay, QLatin1Char(c.dec)), QString::fromLatin1(c.expected)) << c.ms;
    // Rounding across midnight moves the date.
    EXPECT_EQ(SampleTimeText(EncodeDateTime(2023, 12, 31, 23, 59, 59, 970), QLatin1Char('.')),
              QStringLiteral("2024-01-01 00:00:00.0"));
    // Zero stands for a sample without a time, and like a negative value it gives an empty text,
    // not a date.
    EXPECT_EQ(SampleTimeText(0, QLatin1Char('.')), QString());
    EXPECT_EQ(SampleTimeText(-1, QLatin1Char('.')), QString());
}

TEST(ReportTexts, ChannelValueByFormatMaskAndLimits)
{
    // The limits themselves are allowed values: 100.0 and 0.0 stay plain, while 100.5 gets [HI]
    // and -0.5 gets [LO].
    TReportChannel num;
    num.Precision = QStringLiteral("0.0");
    num.HiValue = 100;
    num.LoValue = 0;
    TReportChannel bin;
    // Format 1 shows a label instead of a number. The value is rounded up first, so 0.4 becomes 1
    // and reads Open, while -0.7 becomes 0 and reads Closed.
    bin.Format = 1;
    bin.LabelON = QStringLiteral("Open");
    bin.LabelOFF = QStringLiteral("Closed");
    TReportChannel grouped = num;
    grouped.Precision = QStringLiteral("#,##0.00");
    // The copy brings a high limit of 100 along; it is raised so that 12345.678 is shown without a
    // [HI] prefix.
    grouped.HiValue = 1e9;

    const struct {
        const TReportChannel* ch;
        double v;
        char dec, thou;
        const char* expected;
    } cases[] = {
        {&num, 21.54, '.', ',', "21.5"},
        {&num, 21.54, ',', '.', "21,5"},
        {&num, 100.0, '.', ',', "100.0"},        // at the limit: no prefix
        {&num, 100.5, '.', ',', "[HI] 100.5"},
        {&num, 0.0, '.', ',', "0.0"},
        {&num, -0.5, '.', ',', "[LO] -0.5"},
        {&grouped, 12345.678, ',', '.', "12.345,68"},
        {&bin, 0.4, '.', ',', "Open"},           // 0.4 rounded up is 1
        {&bin, 1.0, '.', ',', "Open"},
        {&bin, 0.0, '.', ',', "Closed"},
        {&bin, -0.7, '.', ',', "Closed"},
    };
    // The comma and point in a mask are placeholders: "#,##0.00" with a comma as decimal separator
    // gives 12.345,68.
    for (const auto& c : cases)
        EXPECT_EQ(ChannelValueText(*c.ch, c.v, Seps(c.dec, c.thou)), QString::fromUtf8(c.expected)) << c.v;
}

TEST(ReportTexts, ColumnCaptions)
{
    TReportChannel t;
    t.Name = QStringLiteral("Temperature");
    t.ValueUnit = QStringLiteral("°C");
    t.Num = 2;
    TReportChannel p;
    p.Name = QStringLiteral("Pump");
    p.Num = 0;
    // Num counts from 0 and is shown plus one, so 2 reads (3). Columns follow the list, not Num,
    // and a channel without a unit gets no brackets.
    EXPECT_EQ(ReportColumnCaptions({t, p}),
              (QStringList{QStringLiteral("No."), QStringLiteral("Date and time"), QStringLiteral("Temperature [°C] (3)"),
                           QStringLiteral("Pump (1)")}));
}
