// The time line widget: period codes and divisions, hints of parts and marks, painting only
// what is in view, and the mouse (move, resize, pan, wheel).
#include "core/DateTimeU.h"
#include "ui/reports/TimeLine.h"
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {
const TDateTime Day = EncodeDateTime(2024, 1, 10, 0, 0, 0, 0);
double Hours(double h) { return h / 24.0; }
}  // namespace

TEST(TimeLinePeriods, CodeOfSpanAndCalendarSteps)
{
    struct Case {
        double days;
        int code;
    } spans[] = {
        {1.0 / 96, 12}, {1.0 / 96 / 0.95, 12}, {1.0 / 96 / 0.95 * 1.01, 11}, {1.0 / 24, 11}, {0.1, 10},
        {0.5, 9},       {1, 8},                {2, 7},                      {7, 6},         {14, 5},
        {30, 4},        {31.5, 4},             {90, 3},                     {180, 2},       {200, 1}, {3000, 1},
    };
    for (const Case& c : spans)
        EXPECT_EQ(TTimeLine::PeriodCodeOfSpan(c.days), c.code) << c.days;

    // Months and years step by the calendar, clamped to the month's last day.
    const TDateTime jan31 = EncodeDateTime(2024, 1, 31, 12, 30, 0, 0);
    EXPECT_DOUBLE_EQ(TTimeLine::AddPeriod(jan31, 4, 1), EncodeDateTime(2024, 2, 29, 12, 30, 0, 0));
    EXPECT_DOUBLE_EQ(TTimeLine::AddPeriod(jan31, 3, -1), EncodeDateTime(2023, 10, 31, 12, 30, 0, 0));
    EXPECT_DOUBLE_EQ(TTimeLine::AddPeriod(EncodeDate(2024, 2, 29), 1, 1), EncodeDate(2025, 2, 28));
    EXPECT_DOUBLE_EQ(TTimeLine::AddPeriod(Day, 5, -1), Day - 14);
    EXPECT_NEAR(TTimeLine::AddPeriod(Day, 12, 1), Day + 15.0 / 1440, 1e-12);
    EXPECT_DOUBLE_EQ(TTimeLine::AddPeriod(Day, 0, 1), Day);

    TTLDivisions d;
    ASSERT_TRUE(TTimeLine::DivisionsOf(11, d));
    EXPECT_EQ(d.TimeUnit, TTLDivisions::Minutes);
    EXPECT_EQ(d.MajorCount, 20);
    EXPECT_EQ(d.MinorCount, 5);
    EXPECT_EQ(d.MinorFormat, QStringLiteral("nn"));
    ASSERT_TRUE(TTimeLine::DivisionsOf(1, d));
    EXPECT_EQ(d.MajorFormat, QStringLiteral("yyyy"));
    EXPECT_FALSE(TTimeLine::DivisionsOf(0, d)) << "code 0 keeps the divisions";

    // Setting a view: reversed ends are swapped and the total range widens to hold them.
    TTimeLine tl;
    tl.SetTotalRange(Day, Day + 1);
    tl.SetVisibleRange(Day + 2, Day - 1, 0);
    EXPECT_DOUBLE_EQ(tl.VisibleStart(), Day - 1);
    EXPECT_DOUBLE_EQ(tl.TotalStart(), Day - 1);
    EXPECT_DOUBLE_EQ(tl.TotalEnd(), Day + 2);
    EXPECT_EQ(tl.PeriodCode(), 8) << "code 0 left the divisions as they were";
}

// A log of 10,000 one-hour parts with a start-up mark in each and a shutdown in every other.
class TimeLineWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVector<TTLSection> parts;
        QVector<TTLMark> marks;
        for (int i = 0; i < 10000; ++i) {
            parts << TTLSection{Day + Hours(i), Day + Hours(i + 1) - 1.0 / 86400, QString::number(i),
                                QStringLiteral("part%1").arg(i)};
            marks << TTLMark{Day + Hours(i + 0.5), 1, QStringLiteral("Startup %1").arg(i)};
            if (i % 2)
                marks << TTLMark{Day + Hours(i + 0.25), 2, QStringLiteral("Shutdown %1").arg(i)};
        }
        tl.resize(800, 74);
        tl.SetTotalRange(Day, Day + Hours(10000));
        tl.SetDataSection(Day, Day + Hours(10000));
        tl.SetPartSections(parts);
        tl.SetPowerMarks(marks);
        tl.SetSelection(Day + Hours(2), Day + Hours(4));
        tl.SetVisibleRange(Day, Day + Hours(8), 9);
        tl.show();
    }
    QPoint At(TDateTime t, int y) const { return QPoint(qRound(tl.TimeToX(t)), y); }
    TTimeLine tl;
};

TEST_F(TimeLineWidget, PaintsOnlyWhatIsInViewAndGivesHints)
{
    tl.grab();
    // 8 or 9 parts and their marks are in an 8-hour view.
    EXPECT_GT(tl.LastPaintedItems(), 16);
    EXPECT_LT(tl.LastPaintedItems(), 40);
    // The whole log: at most a few per pixel column, never all 25,000.
    tl.SetVisibleRange(tl.TotalStart(), tl.TotalEnd(), 1);
    tl.grab();
    EXPECT_LE(tl.LastPaintedItems(), 3 * 800 + 10);
    EXPECT_GT(tl.LastPaintedItems(), 100);

    tl.SetVisibleRange(Day, Day + Hours(8), 9);
    const int bandY = tl.height() / 2, marksY = tl.height() - 5;
    EXPECT_EQ(tl.HintAt(At(Day + Hours(3.7), bandY)), QStringLiteral("part3"));
    EXPECT_EQ(tl.HintAt(At(Day + Hours(2.5), marksY)), QStringLiteral("Startup 2"));
    EXPECT_EQ(tl.HintAt(At(Day + Hours(3.25), marksY)), QStringLiteral("Shutdown 3"));
    EXPECT_EQ(tl.HintAt(At(Day + Hours(3.25), 5)), QString()) << "nothing on the ruler";
}

TEST_F(TimeLineWidget, MouseMovesResizesAndPans)
{
    QSignalSpy changing(&tl, &TTimeLine::SelectionChanging);
    QSignalSpy changed(&tl, &TTimeLine::SelectionChanged);
    const int y = tl.height() / 2;
    // Resize by the end edge: one hour later.
    QTest::mousePress(&tl, Qt::LeftButton, Qt::NoModifier, At(Day + Hours(4), y));
    QTest::mouseMove(&tl, At(Day + Hours(5), y));
    EXPECT_GE(changing.count(), 1);
    EXPECT_EQ(changed.count(), 0) << "only when the button is released";
    QTest::mouseRelease(&tl, Qt::LeftButton, Qt::NoModifier, At(Day + Hours(5), y));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_NEAR(tl.SelStart(), Day + Hours(2), 1e-9);
    EXPECT_NEAR(tl.SelEnd(), Day + Hours(5), Hours(0.02));

    // Move as a whole, held inside the log's time at its start.
    QTest::mousePress(&tl, Qt::LeftButton, Qt::NoModifier, At(Day + Hours(3), y));
    QTest::mouseMove(&tl, At(Day + Hours(-1), y));
    QTest::mouseRelease(&tl, Qt::LeftButton, Qt::NoModifier, At(Day + Hours(-1), y));
    EXPECT_NEAR(tl.SelStart(), Day, 1e-9);
    EXPECT_NEAR(tl.SelEnd() - tl.SelStart(), Hours(3), Hours(0.02));

    // Dragging outside the selection pans the view and leaves the selection.
    const TDateTime selStart = tl.SelStart();
    QTest::mousePress(&tl, Qt::LeftButton, Qt::NoModifier, At(Day + Hours(6), y));
    QTest::mouseMove(&tl, At(Day + Hours(4), y));
    QTest::mouseRelease(&tl, Qt::LeftButton, Qt::NoModifier, At(Day + Hours(4), y));
    EXPECT_NEAR(tl.VisibleStart(), Day + Hours(2), Hours(0.02));
    EXPECT_NEAR(tl.VisibleEnd() - tl.VisibleStart(), Hours(8), 1e-9);
    EXPECT_DOUBLE_EQ(tl.SelStart(), selStart);
    EXPECT_EQ(changed.count(), 2);

    // Wheel pans a tenth; Ctrl+wheel zooms in around the mouse and picks finer divisions.
    const TDateTime vs = tl.VisibleStart();
    auto wheel = [&](int dy, Qt::KeyboardModifiers mods, QPoint pos) {
        QWheelEvent e(pos, tl.mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&tl, &e);
    };
    wheel(-120, Qt::NoModifier, QPoint(400, y));
    EXPECT_NEAR(tl.VisibleStart(), vs + Hours(0.8), 1e-9);
    const QPoint mid(400, y);
    const TDateTime pivot = tl.XToTime(mid.x());
    for (int i = 0; i < 8; ++i)
        wheel(120, Qt::ControlModifier, mid);
    EXPECT_LT(tl.VisibleEnd() - tl.VisibleStart(), Hours(2));
    EXPECT_NEAR(tl.XToTime(mid.x()), pivot, 1e-9) << "the time under the mouse stays put";
    EXPECT_EQ(tl.PeriodCode(), TTimeLine::PeriodCodeOfSpan(tl.VisibleEnd() - tl.VisibleStart()));
}
