/*
 * Exercises the helpers that turn times, sizes, numbers and URL text into their written form, read
 * time stamps back, round times, delete to the trash, save pictures and rotate or recolour them.
 * Many tests walk a table of inputs and expected results in one loop. The fixture makes US English
 * the default locale before a test and restores the earlier one after it; a test that wants other
 * separators changes the default itself. Some tests also change the working folder or
 * XDG_DATA_HOME, which belong to the whole process, and put them back themselves.
 */
#include "Version.h"
#include "core/FormatU.h"
#include "core/Trash.h"
#include "core/UserPrompt.h"
#include "core/Translate.h"
#include "fixtures/TestPaths.h"
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <gtest/gtest.h>
#include <cmath>
#include <stdexcept>

namespace {

// The helpers read the separators of the default locale; each test sets the one it needs
// and the fixture puts the previous one back, so other tests in this binary are unaffected.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = QLocale();
        // US English supplies the decimal point, the slash in dates and the AM/PM marks that the
        // expected texts below rely on.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) { return EncodeDateTime(y, mo, d, h, mi, s, ms); }

void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT leaves this helper but not the test that called it; the test is marked as
    // failed and runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

} // namespace

TEST_F(FormatTest, DurationTextCases)
{
    // 3725.5 s splits into 1 h, 2 min and 5.5 s. A part that is zero is left out, so 3600 gives
    // "1h" and 0 gives an empty text. Hours are the largest unit and grow freely: 90000 s is
    // "25h". decimals is an upper limit, which is why 59.96 with one decimal ends as "60s" and not
    // "60.0s".
    struct Case {
        double seconds;
        bool partSpaces, twoDigits;
        int decimals;
        bool unitSpace;
        const char* sep;
        const char* expected;
    } cases[] = {
        {3725.5, true, false, 1, false, "", "1h 2m 5.5s"},
        {59.96, true, false, 1, false, "", "60s"},           // rounded by the format, never carried
        {3600, true, false, 1, false, "", "1h"},             // no trailing blank
        {0, true, false, 2, false, "", ""},
        {0.0004, true, false, 3, false, "", ""},             // shows as 0: left out
        {3725, true, true, 0, false, "", "01h 02m 05s"},
        {3725, true, false, 0, true, "", "1 h 2 m 5 s"},
        {3725, false, false, 0, true, "", "1h2m5s"},          // a unit blank only with part blanks
        {5.25, true, false, 2, false, ",;", "5,25s"},        // first character of the separator
        {5.5, true, false, 0, false, "", "6s"},               // the number format rounds halves up
        {7322.125, true, false, 2, false, "", "2h 2m 2.13s"},
        {120, true, false, 1, false, "", "2m"},
        {90000, true, false, 0, false, "", "25h"},
        // Whole values split exactly: no "1h 60s" from the binary form of 3660 / 3600.
        {3660, true, false, 1, false, "", "1h 1m"},
        {3840, true, false, 1, false, "", "1h 4m"},
        {4379.5, true, false, 1, false, "", "1h 12m 59.5s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DurationText("h", "m", "s", c.seconds, c.partSpaces, c.twoDigits, c.decimals, c.unitSpace,
                               QString::fromUtf8(c.sep)),
                  QString::fromUtf8(c.expected))
            << c.seconds << " s";
    }
}

TEST_F(FormatTest, LongDurationTextPutsWeeksAndDaysInFront)
{
    // Of these 694861 s, 604800 go to the week and 86400 to the day; the remaining 3661 s are 1 h
    // 1 min 1 s.
    const double s8d1h1m1s = 8 * 86400 + 3661;
    EXPECT_EQ(LongDurationText("w", "d", "h", "m", "s", s8d1h1m1s, true, false, 0, false), "1w 1d 1h 1m 1s");
    EXPECT_EQ(LongDurationText("w", "d", "h", "m", "s", 2 * 86400, true, false, 0, false), "2d");
    EXPECT_EQ(LongDurationText("w", "d", "h", "m", "s", 604800, true, false, 0, false), "1w");
    // Days, hours and minutes are zero here and drop out, so the padded weeks stand directly
    // before the seconds.
    EXPECT_EQ(LongDurationText("w", "d", "h", "m", "s", 3 * 604800 + 30.5, true, true, 1, true),
              "03 w 30.5 s");
    EXPECT_EQ(LongDurationText("w", "d", "h", "m", "s", 0, true, false, 0, false), "");
    // Both rests are whole minutes, 3660 s being 61 min and 4380 s being 73 min, so a seconds part
    // could come only from an inexact split of the larger value.
    for (const double s : {2 * 604800.0 + 3 * 86400 + 3660, 6 * 86400 + 4380.0})
        EXPECT_FALSE(LongDurationText("w", "d", "h", "m", "s", s, true, false, 1, false).contains("60s")) << s;
}

TEST_F(FormatTest, TimeRangeTextLeavesOutWhatTheEndShares)
{
    // The end loses its date when it falls on the same day, and just its year when it falls on
    // another day of the same year. Ends that are equal down to the second are written in full. In
    // the first row 960 ms rounds up to the next second, which makes the tenths digit 0, while the
    // seconds stay at 00: the text is 11:00:00.0, not 11:00:01.0. On the 12-hour clock both hour 0
    // and noon show as 12.
    struct Case {
        bool tenths, use24;
        TDateTime start, end;
        const char* dateSep;
        const char* timeSep;
        const char* expected;
    } cases[] = {
        // The tenths digit comes from the rounded time, the seconds from the unrounded one.
        {true, true, At(2012, 5, 17, 10, 20, 30, 40), At(2012, 5, 17, 11, 0, 0, 960), "-", ":",
         "2012-05-17 10:20:30.0 ... 11:00:00.0"},
        {false, true, At(2012, 5, 17, 10, 20, 30), At(2012, 5, 17, 10, 20, 30), "-", ":",
         "2012-05-17 10:20:30 ... 2012-05-17 10:20:30"},
        {false, true, At(2012, 5, 17, 10, 20, 30), At(2012, 5, 18, 8, 0, 0), "-", ":",
         "2012-05-17 10:20:30 ... 05-18 08:00:00"},
        {false, true, At(2012, 12, 31, 23, 0, 0), At(2013, 1, 1, 1, 0, 0), "-", ":",
         "2012-12-31 23:00:00 ... 2013-01-01 01:00:00"},
        {false, true, At(2012, 5, 17, 10, 20, 30, 100), At(2012, 5, 17, 10, 20, 30, 900), "-", ":",
         "2012-05-17 10:20:30 ... 2012-05-17 10:20:30"},  // milliseconds are not compared
        {true, true, At(2012, 5, 17, 10, 20, 30, 250), At(2012, 5, 17, 10, 21, 0, 660), "-", ":",
         "2012-05-17 10:20:30.2 ... 10:21:00.7"},
        {false, false, At(2012, 5, 17, 13, 5, 0), At(2012, 5, 17, 15, 0, 0), "-", ":",
         "2012-05-17 01:05:00 PM ... 03:00:00 PM"},
        {false, false, At(2012, 5, 17, 0, 5, 0), At(2012, 5, 17, 12, 0, 0), "-", ":",
         "2012-05-17 12:05:00 AM ... 12:00:00 PM"},
        // "lok": the system's separators (here the US ones); the others are taken literally,
        // even letters that a date pattern would read as fields.
        {false, true, At(2012, 5, 17, 10, 20, 30), At(2012, 5, 17, 11, 0, 0), "lok", "lok",
         "2012/05/17 10:20:30 ... 11:00:00"},
        {false, true, At(2012, 5, 17, 10, 20, 30), At(2012, 5, 17, 11, 0, 0), "_", "h",
         "2012_05_17 10h20h30 ... 11h00h00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeRangeText(c.tenths, c.use24, " ... ", c.start, c.end, " ", c.dateSep, c.timeSep),
                  QString::fromUtf8(c.expected));
    }
    // File names use no blanks at all.
    EXPECT_EQ(TimeRangeText(false, true, "--", At(2012, 5, 17, 10, 20, 30), At(2012, 5, 18, 1, 2, 3), "_", "", ""),
              "20120517_102030--0518_010203");
}

TEST_F(FormatTest, SystemSeparatorsFollowTheLocale)
{
    // Polish brings the decimal comma and points in dates; the order of year, month and day stays
    // the same.
    QLocale::setDefault(QLocale(QLocale::Polish));
    EXPECT_EQ(DurationText("h", "m", "s", 5.5, true, false, 1, false), "5,5s");
    EXPECT_EQ(SizeText(1536, true), "1,5 kB");
    EXPECT_EQ(TimeRangeText(true, true, " - ", At(2012, 5, 17, 10, 20, 30), At(2012, 5, 17, 10, 20, 31), " ", "lok",
                            "lok"),
              "2012.05.17 10:20:30,0 - 10:20:31,0");
    // The database form never follows the locale.
    QLocale::setDefault(QLocale(QLocale::Finnish));
    // A colon in the pattern stands for the locale's time separator, which is a point in Finnish.
    EXPECT_EQ(FormatDateTime("hh:nn", At(2012, 5, 17, 10, 20, 30)), "10.20");
    EXPECT_EQ(TimeStampText(At(2012, 5, 17, 10, 20, 30, 40)), "2012-05-17 10:20:30.040");
    EXPECT_DOUBLE_EQ(ReadTimeStamp("2012-05-17 10:20:30.040"), At(2012, 5, 17, 10, 20, 30, 40));
}

TEST_F(FormatTest, FormatDateTimePatterns)
{
    const TFormatSettings inv = TFormatSettings::Invariant();
    const TDateTime t = At(2012, 5, 7, 14, 3, 9, 45);
    // The number of letters sets the padding: 45 ms is "045" for zzz and "45" for z. An am/pm mark
    // switches the hour to the 12-hour clock even though it comes after the hour, so 14 becomes 02
    // with "hhampm". The am/pm and AM/PM marks keep the case used in the pattern, and quoted text
    // is copied without its quotes.
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2012-05-07 14:03:09.045"},
        {"yyyymmddhhnnsszzz", "20120507140309045"},
        {"yy/m/d h:n:s.z", "12-5-7 14:3:9.45"},
        {"hh:mm", "14:03"},                     // m right after an hour is the minute
        {"hhampm", "02PM"},
        {"h:nn am/pm", "2:03 pm"},
        {"h:nn AM/PM", "2:03 PM"},
        {"h a/p", "2 p"},
        {"hh 'hh' \"yyyy\"", "14 hh yyyy"},
        {"yyyy.mm.dd hh:nn", "2012.05.07 14:03"},
        {"mmm mmmm ddd dddd", "May May Mon Monday"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, t, inv), QString::fromUtf8(c.expected)) << c.pattern;
    // Half past midnight is hour 12 on the 12-hour clock, not 00.
    EXPECT_EQ(FormatDateTime("hhampm", At(2012, 5, 7, 0, 30, 0), inv), "12AM");
}

TEST_F(FormatTest, TimeStampsRoundTripAndBadTextsReadAsZero)
{
    const TDateTime t = At(2012, 5, 17, 10, 20, 30, 40);
    EXPECT_EQ(TimeStampText(t), "2012-05-17 10:20:30.040");
    // 1e-9 day is about 0.09 ms, so the tolerance absorbs the binary rounding of a day fraction
    // but still catches an error of one millisecond.
    EXPECT_NEAR(ReadTimeStamp(TimeStampText(t)), t, 1e-9);

    // Zero is the answer for a text that cannot be read and also the number of 1899-12-30 00:00,
    // so the result alone cannot tell the two apart. Seconds and fraction may be missing, and the
    // digits after the point are a decimal fraction: .5 means 500 ms, not 5. A point without
    // digits, ten digits after it or trailing text turns the whole result into zero, not just the
    // time part.
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"", 0},
        {"NULL", 0},
        {"garbage", 0},
        {"2012-02-30 10:00:00", 0},
        {"2012-05-17 24:00:00", 0},
        {"2012-05-17 10:61", 0},
        {"2012/05/17", 0},
        {"2012-05-17", EncodeDate(2012, 5, 17)},
        {"2012-5-7 1:02", At(2012, 5, 7, 1, 2, 0)},
        {"2012-05-17 10:20:30", At(2012, 5, 17, 10, 20, 30)},
        {" 2012-05-17 10:20:30.5 ", At(2012, 5, 17, 10, 20, 30, 500)},
        {"1899-12-30 06:00:00", 0.25},
        {"2012-05-17 10:20:30.", 0},
        {"2012-05-17 10:20:30.1234567890", 0},
        {"2012-05-1710:20:30", 0},
        {"2012-05-17 10:20:30 x", 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ReadTimeStamp(QString::fromUtf8(c.text)), c.expected, 1e-9) << c.text;
        EXPECT_NEAR(ReadTimeStamp(QLatin1StringView(c.text)), c.expected, 1e-9) << c.text;
    }
}

// "yyyy-mm-dd hh:nn:ss.zzz" is read by position; a leading blank sends the same text through
// the general steps, which must give the same value for every text, good or bad.
TEST_F(FormatTest, FixedFormTimeStampsReadAsTheGeneralStepsReadThem)
{
    for (const char* text : {"2012-05-17 10:20:30.250", "2012-05-17 10:20:30,250", "2012-02-29 23:59:59.999",
                             "2011-02-29 10:00:00.000", "2012-13-01 10:00:00.000", "2012-05-17 24:00:00.000",
                             "2012-05-17 10:60:00.000", "2012-05-17 10:00:60.000", "1899-12-30 00:00:00.000",
                             "1800-01-01 12:00:00.500", "0000-00-00 00:00:00.000", "NULL", "",
                             "2012-05-17 10:20:30"}) {
        const QString t = QString::fromLatin1(text);
        // Compared without a tolerance: both ways must arrive at exactly the same double.
        EXPECT_EQ(ReadTimeStamp(t), ReadTimeStamp(QLatin1Char(' ') + t)) << text;
        // Latin-1 text (a device's answer) is read in place, to the same value.
        EXPECT_EQ(ReadTimeStamp(QLatin1StringView(text)), ReadTimeStamp(t)) << text;
    }
    EXPECT_DOUBLE_EQ(ReadTimeStamp("2012-02-29 23:59:59.999"), At(2012, 2, 29, 23, 59, 59, 999));
    // A date before 1899-12-30 has a negative day number, so this checks a fixed-form text on the
    // other side of zero.
    EXPECT_DOUBLE_EQ(ReadTimeStamp("1800-01-01 12:00:00.500"), EncodeDateTime(1800, 1, 1, 12, 0, 0, 500));
}

TEST_F(FormatTest, RoundAndTruncTimeWithinTheDay)
{
    const TDateTime day = EncodeDate(2012, 5, 17);
    // step is in seconds. 17280 s is 0.2 day, so noon is 2.5 steps, goes to the even 2 and gives
    // 0.4 day, which is 9:36. 28800 s is a third of a day, so noon is 1.5 steps, goes to 2 and
    // gives 16:00. A result may be the next midnight, as for 23:59:59.8 with a step of 1 s.
    // TruncTime also moves up when a time is 1e-11 day, under a microsecond, short of a step, so
    // that binary noise does not cost a whole step.
    struct Case {
        bool round;
        double step;
        TDateTime t, expected;
    } cases[] = {
        // Exact halves (noon is exact in binary): 2.5 steps round to 2, 1.5 steps to 2.
        {true, 17280, day + 0.5, day + EncodeTime(9, 36, 0, 0)},
        {true, 28800, day + 0.5, day + EncodeTime(16, 0, 0, 0)},
        {true, 60, day + EncodeTime(10, 21, 29, 0), day + EncodeTime(10, 21, 0, 0)},
        {true, 60, day + EncodeTime(10, 21, 31, 0), day + EncodeTime(10, 22, 0, 0)},
        {true, 0.1, day + EncodeTime(10, 20, 30, 960), day + EncodeTime(10, 20, 31, 0)},
        {true, 1, day + EncodeTime(23, 59, 59, 800), day + 1},
        {true, 1, day + 1 - 1e-11, day + 1},                                               // a hair before midnight
        {false, 60, day + EncodeTime(10, 20, 59, 900), day + EncodeTime(10, 20, 0, 0)},
        {false, 1, day + EncodeTime(10, 20, 30, 999), day + EncodeTime(10, 20, 30, 0)},
        {false, 10, day + EncodeTime(10, 20, 30, 0), day + EncodeTime(10, 20, 30, 0)},   // exact stays
        {false, 1, day + 1 - 1e-11, day + 1},
    };
    for (const Case& c : cases) {
        const TDateTime got = c.round ? RoundTime(c.step, c.t) : TruncTime(c.step, c.t);
        EXPECT_NEAR(got, c.expected, 1e-9) << (c.round ? "RoundTime " : "TruncTime ") << c.step << " "
                                           << TimeStampText(c.t).toStdString();
    }
    EXPECT_DOUBLE_EQ(SecondsToDays(43200), 0.5);
    EXPECT_DOUBLE_EQ(DaysToSeconds(0.25), 21600);
}

TEST_F(FormatTest, TimeOfDayMillisecondsBothWays)
{
    // 10 h are 36000000 ms, 20 min 1200000 and 30 s 30000; with the 40 ms that makes 37230040. The
    // date part plays no role.
    EXPECT_EQ(TimeOfDayToMs(At(2012, 5, 17, 10, 20, 30, 40)), 37230040);
    EXPECT_EQ(TimeOfDayToMs(EncodeDate(2012, 5, 17)), 0);
    // Input outside the day is held at its ends: -5 gives midnight, and 1e9, more than the
    // 86400000 ms of a day, gives the last millisecond.
    struct Case {
        double ms;
        TDateTime expected;
    } cases[] = {
        {37230040, EncodeTime(10, 20, 30, 40)},
        {37230040.4, EncodeTime(10, 20, 30, 40)},
        {-5, 0},
        {1e9, EncodeTime(23, 59, 59, 999)},
        {999.6, EncodeTime(0, 0, 0, 999)},  // rounding never reaches 1000
    };
    // 1e-12 day is less than a tenth of a microsecond, so the 0.4 ms in the second row must really
    // be dropped.
    for (const Case& c : cases)
        EXPECT_NEAR(MsToTimeOfDay(c.ms), c.expected, 1e-12) << c.ms;
}

TEST_F(FormatTest, OrderPairForms)
{
    TDateTime a = 5, b = 3;
    OrderPair(a, b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    OrderPair(a, b);  // already in order
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    a = 5, b = 3;
    // With a third argument nothing is swapped: true keeps a and raises b to it, false keeps b and
    // lowers a to it. The last case below shows that false leaves an ordered pair alone.
    OrderPair(a, b, true);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(a, 5);
    a = 5, b = 3;
    OrderPair(a, b, false);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 3);
    a = 1, b = 2;
    OrderPair(a, b, false);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST_F(FormatTest, SizesInUnits)
{
    // Units step by 1024. Auto takes the largest unit that gives at least 1: 1048575 bytes stay
    // just under 1024 kB, and one byte more is 1 MB. A unit asked for by name acts as a lower
    // limit: 100 bytes in kB are about 0.098, but 2000000 bytes asked for in kB move up to about
    // 1.907 MB.
    struct Case {
        qint64 bytes;
        const char* unit;
        double value;
        const char* unitText;
    } cases[] = {
        {500, "Auto", 500, "B"},
        {1023, "Auto", 1023, "B"},
        {1024, "Auto", 1, "kB"},
        {1536, "Auto", 1.5, "kB"},
        {1048575, "Auto", 1048575 / 1024.0, "kB"},
        {1048576, "Auto", 1, "MB"},
        {100, "kB", 100 / 1024.0, "kB"},
        {100, "MB", 100 / 1048576.0, "MB"},
        {2000000, "kB", 2000000 / 1048576.0, "MB"},  // large sizes switch up whatever was asked
        {1073741824, "kB", 1, "GB"},
        {5LL * 1073741824, "Auto", 5, "GB"},
    };
    for (const Case& c : cases) {
        const TSizeInUnit s = SizeInUnit(c.bytes, c.unit);
        EXPECT_DOUBLE_EQ(s.Value, c.value) << c.bytes << " " << c.unit;
        EXPECT_EQ(s.UnitText, QString::fromUtf8(c.unitText)) << c.bytes << " " << c.unit;
    }
    EXPECT_EQ(SizeText(1536, true), "1.5 kB");
    EXPECT_EQ(SizeText(1536, false), "1.5kB");
    // The one decimal is written even for plain bytes.
    EXPECT_EQ(SizeText(0, true), "0.0 B");
    EXPECT_EQ(SizeText(2000000, true), "1.9 MB");
    EXPECT_EQ(SizeText(1024 + 973, true), "2.0 kB");  // 1.9502 rounds to 2.0
}

TEST_F(FormatTest, VersionAndLanguage)
{
    // The + 0 keeps each argument a valid number even if a macro expands to nothing.
    const QString all = QStringLiteral("%1.%2.%3.%4")
                            .arg(CORVANE_VERSION_MAJOR + 0)
                            .arg(CORVANE_VERSION_MINOR + 0)
                            .arg(CORVANE_VERSION_PATCH + 0)
                            .arg(CORVANE_VERSION_TWEAK + 0);
    EXPECT_EQ(VersionText(0), all);
    EXPECT_EQ(VersionText(4), all);
    // section counts fields from 0, so 0 to 2 are the first three. Above, 0 and 4 both ask for the
    // full four parts.
    EXPECT_EQ(VersionText(3), all.section('.', 0, 2));
    EXPECT_EQ(VersionText(1), all.section('.', 0, 0));

    EXPECT_EQ(SystemLanguageAbbrev(), "ENG");
    QLocale::setDefault(QLocale(QLocale::Polish));
    EXPECT_EQ(SystemLanguageAbbrev(), "POL");
    // The C locale names no language, which leads to the fallback text.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(SystemLanguageAbbrev(), "n/a");
}

TEST_F(FormatTest, UrlEncodeCases)
{
    // Bytes of the UTF-8 form that are not plain characters become %xx with lowercase digits,
    // three of them for the euro sign, while a blank becomes a plus. The last sign is U+1F600, in
    // UTF-16 the pair D83D DE00; its halves give ed a0 bd and ed b8 80.
    struct Case {
        QString text;
        const char* expected;
    } cases[] = {
        {"Az09", "Az09"},
        {"a b", "a+b"},
        {"-_.!*~\\()", "-_.!*~\\()"},
        {"/?&=%'\"", "%2f%3f%26%3d%25%27%22"},
        {QString::fromUtf8("ä"), "%c3%a4"},
        {QString::fromUtf8("€"), "%e2%82%ac"},
        // Outside the basic plane each UTF-16 unit is encoded on its own.
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "%ed%a0%bd%ed%b8%80"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlEncode(c.text), QByteArray(c.expected)) << c.text.toStdString();
}

TEST_F(FormatTest, FileSizesAndTimes)
{
    TTestDir dir;
    WriteFile(dir.file("a.txt"), "12345");
    EXPECT_EQ(FileSizeOf(dir.file("a.txt")), 5);
    // A missing file gives -1, because 0 is the size of an existing empty file.
    EXPECT_EQ(FileSizeOf(dir.file("missing.txt")), -1);

    QFile f(dir.file("a.txt"));
    // setFileTime needs an open file, and ReadWrite opens it without cutting its content.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime when(QDate(2011, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_NEAR(FileTimeOf(dir.file("a.txt")), At(2011, 3, 4, 5, 6, 7), 1e-8);
    EXPECT_EQ(FileTimeOf(dir.file("missing.txt")), -1);
    // A relative name is taken from the current folder.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_NEAR(FileTimeOf("a.txt"), At(2011, 3, 4, 5, 6, 7), 1e-8);
    QDir::setCurrent(saved);

    WriteFile(dir.file("tree/one.bin"), QByteArray(100, 'x'));
    WriteFile(dir.file("tree/sub/two.bin"), QByteArray(20, 'x'));
    WriteFile(dir.file("tree/sub/deeper/.hidden"), QByteArray(3, 'x'));
    QDir().mkpath(dir.file("tree/empty"));
    // 100 + 20 + 3 bytes: nested folders and the hidden file count too. An empty folder is 0,
    // whereas a missing path and a plain file give -1.
    EXPECT_EQ(FolderSize(dir.file("tree")), 123);
    EXPECT_EQ(FolderSize(dir.file("tree/empty")), 0);
    EXPECT_EQ(FolderSize(dir.file("no-such-folder")), -1);
    EXPECT_EQ(FolderSize(dir.file("a.txt")), -1);
}

TEST_F(FormatTest, DeleteToRecycleBinMovesIntoTheTrash)
{
    TTestDir dir;
    // The user's trash lives below the data home; point it into the test folder.
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file("home")));
    // Just the data home is made here; the Trash folder checked below has to come from the
    // deletion itself.
    ASSERT_TRUE(QDir().mkpath(dir.file("home")));
    WriteFile(dir.file("work/TXT/a.txt"), "abc");
    EXPECT_TRUE(DeleteToRecycleBin(dir.file("work")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("work")));
    // Not gone for good: the folder and what it held wait in the trash.
    EXPECT_EQ(FileSizeOf(dir.file("home/Trash/files/work/TXT/a.txt")), 3);
    EXPECT_FALSE(DeleteToRecycleBin(dir.file("work")));  // nothing left to delete
    EXPECT_FALSE(DeleteToRecycleBin(QString()));
    // qgetenv gives a null array for a variable that was not set, so isNull decides between
    // removing the variable and writing the old value back.
    if (savedDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome);
}

// Where no trash folder can be had (here the data home lies below a plain file), nothing is
// moved: the path stays, a reason is given, and no "files" or "info" folder appears in the
// working folder.
TEST_F(FormatTest, DeleteToRecycleBinWithoutATrashLeavesEverythingInPlace)
{
    TTestDir dir;
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    const QString savedCwd = QDir::currentPath();
    WriteFile(dir.file("plain"), "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file("plain/data")));
    // A fresh, empty working folder makes a stray folder show up in the listing taken below.
    ASSERT_TRUE(QDir().mkpath(dir.file("cwd")));
    ASSERT_TRUE(QDir::setCurrent(dir.file("cwd")));
    WriteFile(dir.file("work/TXT/a.txt"), "abc");
    QString reason;
    const bool moved = DeleteToRecycleBin(dir.file("work"), &reason);
    const QStringList left = QDir(dir.file("cwd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QDir::setCurrent(savedCwd);
    if (savedDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(FileSizeOf(dir.file("work/TXT/a.txt")), 3);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// Without a trash the user is asked whether to delete permanently: "No" leaves the path and
// says why, "Yes" deletes it.
TEST_F(FormatTest, DeleteWithoutATrashAsksToDeletePermanently)
{
    // The test changes answer between calls to play both choices. The " [No]" added to the
    // recorded text shows that No was offered as the default, so one string proves both the
    // question and its default.
    struct TAnswer : IUserPrompt {
        Answer answer = Answer::No;
        QStringList asked;
        void ShowMessage(const QString&, const QString&, Icon) override {}
        Answer AskYesNo(const QString&, const QString& text, Icon, bool defaultNo) override
        {
            asked << text + (defaultNo ? QStringLiteral(" [No]") : QString());
            return answer;
        }
        Answer AskOkCancel(const QString&, const QString&, Icon) override { return Answer::Cancel; }
    } prompt;
    TTestDir dir;
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    WriteFile(dir.file("plain"), "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file("plain/data")));
    WriteFile(dir.file("work/TXT/a.txt"), "abc");
    QString error;
    EXPECT_FALSE(DeleteToTrashOrPermanently(dir.file("work"), prompt, &error));
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked[0].contains(QDir::toNativeSeparators(dir.file("work")))) << prompt.asked[0].toStdString();
    EXPECT_TRUE(prompt.asked[0].endsWith(QStringLiteral(" [No]")));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(dir.file("work")))) << error.toStdString();
    EXPECT_EQ(FileSizeOf(dir.file("work/TXT/a.txt")), 3);
    prompt.answer = IUserPrompt::Answer::Yes;
    EXPECT_TRUE(DeleteToTrashOrPermanently(dir.file("work"), prompt, &error));
    EXPECT_FALSE(QFileInfo::exists(dir.file("work")));
    // A path that is already gone counts as success here, while DeleteToRecycleBin returns false
    // for it.
    EXPECT_TRUE(DeleteToTrashOrPermanently(dir.file("work"), prompt, &error)) << "nothing left is no failure";
    if (savedDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome);
}

TEST_F(FormatTest, SavePictureKindsAndFailures)
{
    TTestDir dir;
    QImage img(8, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    const struct {
        int kind;
        const char* format;
    } kinds[] = {{0, "bmp"}, {1, "jpeg"}, {2, "png"}};
    for (const auto& k : kinds) {
        // The names carry no extension, so the format has to follow from kind, and the reader has
        // to recognise it from the content.
        const QString file = dir.file(QStringLiteral("pic%1").arg(k.kind));
        SavePicture(img, k.kind, file);
        QImageReader reader(file);
        EXPECT_EQ(reader.format(), QByteArray(k.format));
        const QImage back = reader.read();
        EXPECT_EQ(back.size(), img.size());
        // JPEG is lossy, so red is required to be near 255 rather than equal to it.
        EXPECT_GT(qRed(back.pixel(3, 2)), 240);
    }
    try {
        SavePicture(img, 3, dir.file("pic3"));
        ADD_FAILURE() << "kind 3 saved";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown file format!");
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file("pic3")));
    EXPECT_THROW(SavePicture(img, 2, dir.file("no-such-folder/pic.png")), std::runtime_error);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);  // no temporary left behind
}

TEST_F(FormatTest, RotationsMovePixelsAsDescribed)
{
    const int w = 3, h = 2;
    QImage src(w, h, QImage::Format_RGB32);
    // With x up to 2 and y up to 1 the six pixels get six different colours, so a misplaced one
    // cannot pass for another.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.setPixel(x, y, qRgb(x * 40, y * 40, 7));
    QImage left, right;
    RotateLeft(src, left);
    RotateRight(src, right);
    ASSERT_EQ(left.size(), QSize(h, w));
    ASSERT_EQ(right.size(), QSize(h, w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Turning left makes the old row the new column and counts rows back from the old
            // right edge: the top right pixel (2,0) lands at (0,0). Turning right sends the top
            // left pixel (0,0) to (1,0), the new top right corner.
            EXPECT_EQ(left.pixel(y, w - 1 - x), src.pixel(x, y)) << x << "," << y;
            EXPECT_EQ(right.pixel(h - 1 - y, x), src.pixel(x, y)) << x << "," << y;
        }
    }

    QImage tall = left;  // 2 x 3
    MakeLandscape(tall);
    EXPECT_EQ(tall.size(), QSize(3, 2));
    QImage wide = src;
    MakeLandscape(wide);  // already landscape: unchanged
    EXPECT_EQ(wide, src);
    // A landscape picture is turned left to become portrait, hence the comparison with left rather
    // than right.
    MakePortrait(wide);
    EXPECT_EQ(wide, left);
    QImage portrait = left;
    MakePortrait(portrait);
    EXPECT_EQ(portrait, left);
}

TEST_F(FormatTest, SetLuminanceKeepsHueAndSaturation)
{
    // l runs from 0 for black to 240 for white, and values outside are held at these ends. Pure
    // red sits at 120 and stays unchanged there; 180 is three quarters of the scale and lifts
    // green and blue to 128. Grey at 60 is a quarter of 255, 63.75, and comes out as 63.
    struct Case {
        QColor in;
        int l;
        QColor expected;
    } cases[] = {
        {QColor(255, 0, 0), 120, QColor(255, 0, 0)},
        {QColor(255, 0, 0), 180, QColor(255, 128, 128)},
        {QColor(0, 0, 255), 60, QColor(0, 0, 128)},
        {QColor(128, 128, 128), 60, QColor(63, 63, 63)},
        {QColor(0, 0, 128), 240, QColor(255, 255, 255)},
        {QColor(0, 0, 128), 300, QColor(255, 255, 255)},  // clamped
        {QColor(10, 200, 30), -5, QColor(0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetLuminance(c.in, c.l), c.expected) << c.in.name().toStdString() << " L " << c.l;
}

TEST_F(FormatTest, NumberFormatRoundsTheDecimalForm)
{
    // minDec and maxDec bound the decimals, and zeros beyond minDec are dropped after rounding:
    // 9.96 becomes 10.0 and is written "10" with minDec 0, while 99.95 becomes "100.0" with minDec
    // 1. 1e20 is larger than a 64-bit integer can hold, so the digits must not pass through one.
    struct Case {
        double v;
        int minInt, minDec, maxDec;
        const char* expected;
    } cases[] = {
        {2.675, 1, 0, 2, "2.68"},  // 2.67499999... in binary, 2.675 as written
        {0.05, 1, 1, 1, "0.1"},
        {-0.04, 1, 0, 1, "0"},     // no minus sign on a zero
        {-1.25, 1, 2, 2, "-1.25"},
        {9.96, 2, 0, 1, "10"},
        {99.95, 1, 1, 1, "100.0"},
        {1e20, 1, 0, 0, "100000000000000000000"},
        {0.000123, 1, 0, 6, "0.000123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNumber(c.v, c.minInt, c.minDec, c.maxDec, '.'), QString::fromUtf8(c.expected)) << c.v;
}
