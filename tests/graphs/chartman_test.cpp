#include "GraphTestUtil.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "fixtures/TestPaths.h"
#include "graphs/ChartMan.h"
#include "graphs/LogReference.h"
#include "storage/LogDbSchema.h"
#include "storage/NotesDBManager.h"
#include <QDir>

namespace {

// A function, not a constant: the day numbers depend on other units' static data.
TDateTime Start0() { return EncodeDateTime(2024, 3, 5, 8, 0, 0, 0); }

// Samples 1 s apart in two parts of 5, the second part one extra second later: ids 1..5 at
// 0..4 s, ids 6..10 at 6..10 s. Period 1 s, break allowance 0.5 s: T = 1.5 s.
TLogLayout GapLayout()
{
    TLogLayout s;
    s.start = Start0();
    s.channels = 3;
    s.parts = 2;
    s.samplesPerPart = 5;
    s.step = 1.0;
    s.partGap = 1.0;
    return s;
}

QStringList MarkNames(const TChartDescription& d)
{
    QStringList names;
    for (const TGapMark& g : d.Gaps)
        names << QStringLiteral("%1@%2").arg(g.Name).arg(g.PointIndex);
    return names;
}

}  // namespace

// The unit letters of a gap mark follow the user's language like the other durations.
TEST(ChartMan, GapTextsInTheUsersLanguage)
{
    struct TEnglishAgain {
        ~TEnglishAgain() { SelectCatalogue(QStringLiteral("en")); }
    } englishAgain;
    const std::pair<const char*, const char*> cases[] = {
        {"en", "1h 2m 5.5s"}, {"de", "1h 2min 5.5s"}, {"ru", "1\u0447 2\u043c\u0438\u043d 5.5\u0441"}};
    for (const auto& [lang, text] : cases) {
        ASSERT_TRUE(SelectCatalogue(QString::fromLatin1(lang), TestBinDir() + QStringLiteral("/locale"))) << lang;
        QString got = TChartMan::GapText(3725.5);
        got.replace(TFormatSettings::System().DecimalSeparator, QLatin1Char('.'));
        EXPECT_EQ(got, QString::fromUtf8(text)) << lang;
    }
}

// Rows 1.0 s apart make no mark at T = 1.5 s, rows 2.0 s apart a break mark reading 0.5s; a
// report starting and ending 10 s beyond the samples makes range-edge marks at the first and
// last points. The break list is kept only with the switch "test".
TEST(ChartMan, GapMarksOnARealReport)
{
    TTestDir tmp;
    TLoadedLog l = LoadFixtureLog(tmp.path(), GapLayout(), 0.5);
    ASSERT_TRUE(l.log);
    TMeasData meas;
    TReportRange range = LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 10));
    ASSERT_EQ(meas.qryMeas().RowCount(), 10);

    TChartMan cm;
    cm.AssignSamples(&meas.qryMeas());
    cm.AssignReportRange(&range);
    cm.LogData().SetLog(l.log);
    EXPECT_DOUBLE_EQ(cm.GapThreshold(), 1.5);
    const TChartDescription& d = cm.Rebuild();
    EXPECT_TRUE(d.Enabled);
    EXPECT_EQ(MarkNames(d), QStringList{QStringLiteral("BREAK0@5")});
    ASSERT_EQ(d.Gaps.size(), 1u);
    EXPECT_EQ(d.Gaps[0].SampleID, 6);
    EXPECT_EQ(d.Gaps[0].LineColor, 0x808000u);
    EXPECT_EQ(d.Gaps[0].LineWidth, 1);
    EXPECT_EQ(d.GapTexts, QStringList{QStringLiteral("0.5s")});
    EXPECT_TRUE(d.Breaks.empty());

    // Ten seconds of report on either side of the samples.
    range = LoadReport(meas, *l.log, AddSeconds(Start0(), -10), AddSeconds(Start0(), 20));
    ASSERT_EQ(meas.qryMeas().RowCount(), 10);
    cm.SetTestSwitch(true);
    const TChartDescription& e = cm.Rebuild();
    EXPECT_EQ(MarkNames(e), (QStringList{"TLDIF0@0", "BREAK1@5", "TLDIF2@9"}));
    EXPECT_EQ(e.GapTexts, (QStringList{"8.5s", "0.5s", "8.5s"}));
    EXPECT_EQ(e.Gaps[0].LineColor, 11184895u);
    EXPECT_EQ(e.Gaps[0].LineWidth, 2);
    ASSERT_EQ(e.Breaks.size(), 1u);  // breaks only, not range edges
    EXPECT_EQ(e.Breaks[0].SampleID, 6);
    EXPECT_EQ(e.Breaks[0].PointIndex, 5);
    EXPECT_NEAR(static_cast<double>(e.Breaks[0].Excess), 0.5, 1e-9);
    EXPECT_NEAR((e.Breaks[0].TimeAfter - e.Breaks[0].TimeBefore) * SecsPerDay, 2.0, 1e-6);
    EXPECT_EQ(e.Title, QStringLiteral("Group 1 ( 2024-03-05 08:00:00.0 ... 08:00:10.0 )"));
    EXPECT_EQ(TChartMan::BreaksWindowLines(e.Breaks),
              (QStringList{"      6\t2024-03-05 08:00:06.0\t[dt = 0.5s]", QString(44, QLatin1Char('-')),
                           "Liczba dziur:  1", "Czas dziur:  0.5 sekund", "Maksymalna:  0.5 sekund",
                           "Minimalna:  0.5 sekund"}));
    EXPECT_EQ(TChartMan::BreaksWindowLines({}).last(), QStringLiteral("Liczba dziur:  0"));
    EXPECT_EQ(TChartMan::PointIndexOfSample(meas.qryMeas(), 6), 5);
    EXPECT_EQ(TChartMan::PointIndexOfSample(meas.qryMeas(), 11), -1);
    EXPECT_EQ(e.RangeFrom, 0);
    EXPECT_EQ(e.RangeTo, 10);
}

// Step 10 multiplies T for a log; a reference keeps period + allowance = 2 x its stored
// maximum period, whatever the report record says.
TEST(ChartMan, ThresholdOfThinnedLogAndOfReference)
{
    TTestDir tmp;
    TLogLayout layout = GapLayout();
    layout.parts = 1;
    layout.samplesPerPart = 1000;
    TLoadedLog l = LoadFixtureLog(tmp.path(), layout, 0.5);
    ASSERT_TRUE(l.log);
    TMeasData meas;
    TReportRange range = LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 999), true, 100);
    ASSERT_EQ(range.Step, 10);
    TChartMan cm;
    cm.AssignSamples(&meas.qryMeas());
    cm.AssignReportRange(&range);
    cm.LogData().SetLog(l.log);
    EXPECT_DOUBLE_EQ(cm.GapThreshold(), 15.0);
    // The thinned rows are 10 s apart: no gap at 15 s.
    EXPECT_TRUE(cm.Rebuild().Gaps.empty());

    std::unique_ptr<TLogReference> ref = TLogReference::CreateFromLog(*l.log, -1, {}, 10);
    EXPECT_DOUBLE_EQ(ref->OriginData.MaxLogPeriod, 10.0);
    cm.LogData().SetReference(ref.get());
    EXPECT_TRUE(cm.LogData().IsReference());
    EXPECT_DOUBLE_EQ(cm.GapThreshold(), 20.0);
    const TChartDescription& d = cm.Rebuild();
    EXPECT_EQ(d.BandColor1, 0xDFFFE6u);  // reference graphs are green
    EXPECT_TRUE(d.Gaps.empty());         // no range edges for a reference
}

// Notes: one whose sample is not shown is passed over without hiding the next; one of an
// unknown channel is not shown; one for all channels goes on the time series.
TEST(ChartMan, NotesMergeOnShownRows)
{
    TTestDir tmp;
    TLogLayout layout = GapLayout();
    layout.parts = 1;
    layout.samplesPerPart = 100;
    TLoadedLog l = LoadFixtureLog(tmp.path(), layout, 0.5);
    ASSERT_TRUE(l.log);
    TMeasData meas;
    TReportRange range = LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 99), true, 50);
    const TReportDataset& ds = meas.qryMeas();
    ASSERT_EQ(range.Step, 2);
    const qint64 a = ds.Id(3), b = ds.Id(4);
    ASSERT_GE(b - a, 2);  // a + 1 is not a shown row

    TNotesDBManager notesDb(QDir(l.log->DevLogConfDir()).filePath(QString::fromLatin1(LogSettingsDbName)));
    auto save = [&](qint64 sample, int chan, const char* text) {
        TGraphNote n;
        n.SampleID = sample;
        n.ChanID = chan;
        n.Text = QString::fromLatin1(text);
        notesDb.SaveNote(n);
    };
    save(a + 1, 1, "hidden sample");
    save(b, 1, "next shown");
    save(b, 99, "unknown channel");
    save(b, -1, "all channels");
    const TGraphNotes notes = notesDb.OpenNotes();

    TChartMan cm;
    cm.AssignSamples(&ds);
    cm.AssignNotes(&notes);
    cm.AssignReportRange(&range);
    cm.LogData().SetLog(l.log);
    const TChartDescription& d = cm.Rebuild();
    ASSERT_EQ(d.Notes.size(), 2u);
    EXPECT_EQ(d.Notes[0].Text, QStringLiteral("all channels"));
    EXPECT_EQ(d.Notes[0].Series, 0);
    EXPECT_EQ(d.Notes[0].PointIndex, 4);
    EXPECT_EQ(d.Notes[1].Text, QStringLiteral("next shown"));
    EXPECT_EQ(d.Notes[1].Series, 2);
    EXPECT_EQ(d.Notes[1].PointIndex, 4);
    // Drawn in the channel's colour: the box fades into it.
    EXPECT_EQ(d.Notes[1].FillEnd, BgrWithLuminance(l.log->Channels()->Items(1)->ChartColor(), 220));
}

// An empty report: nothing drawn, disabled, titled with the group name.
TEST(ChartMan, EmptyReportDisablesTheChart)
{
    TTestDir tmp;
    TLoadedLog l = LoadFixtureLog(tmp.path(), GapLayout(), 0.5);
    ASSERT_TRUE(l.log);
    TMeasData meas;
    TReportRange range = LoadReport(meas, *l.log, AddSeconds(Start0(), 86400), AddSeconds(Start0(), 86500));
    ASSERT_EQ(meas.qryMeas().RowCount(), 0);
    TChartMan cm;
    cm.AssignSamples(&meas.qryMeas());
    cm.AssignReportRange(&range);
    cm.LogData().SetLog(l.log);
    const TChartDescription& d = cm.Rebuild();
    EXPECT_FALSE(d.Enabled);
    EXPECT_EQ(d.Title, QStringLiteral("Group 1"));
    EXPECT_TRUE(d.Series.empty());
    EXPECT_TRUE(d.Gaps.empty());
}

// Scales: common scale shares one range; otherwise "Yc" joins the common range, a manual range
// is fixed, the rest auto. Colours: a "Yc" axis is black, others take the channel colour with
// labels 40 luminance steps darker. A colour change reaches the log's own channel.
TEST(ChartMan, ScalesColoursAndLegend)
{
    TTestDir tmp;
    TLoadedLog l = LoadFixtureLog(tmp.path(), GapLayout(), 0.5);
    ASSERT_TRUE(l.log);
    TChannels* chans = l.log->Channels();
    chans->Items(0)->SetChartColor(255);  // red
    chans->Items(1)->SetChartManualRange(true);
    chans->Items(1)->SetChartMin(-5);
    chans->Items(1)->SetChartMax(50);
    TMeasData meas;
    TReportRange range = LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 10));
    TChartMan cm;
    cm.AssignSamples(&meas.qryMeas());
    cm.AssignReportRange(&range);
    cm.LogData().SetLog(l.log);
    const TLegendDescription legend = cm.SetupLegend();
    EXPECT_EQ(legend.PanelHeight, 18 * 3 + 41);
    EXPECT_TRUE(legend.YcHeaderEnabled);
    EXPECT_TRUE(legend.Rows[2].Present);
    EXPECT_TRUE(legend.Rows[2].GreyAllowed);
    EXPECT_FALSE(legend.Rows[3].Present);
    EXPECT_EQ(legend.Rows[3].AutoColor, 16711935u);  // fuchsia for row 3
    EXPECT_EQ(legend.Rows[1].Caption, QStringLiteral("Channel 2 [V] (2)"));

    cm.SetYc(2, true);
    const TChartDescription& d = cm.Rebuild();
    ASSERT_EQ(d.Series.size(), 3u);
    EXPECT_FALSE(d.TimeAxisVisible);
    EXPECT_EQ(d.Series[0].Range, TRangeMode::Auto);
    EXPECT_EQ(d.Series[1].Range, TRangeMode::Manual);
    EXPECT_DOUBLE_EQ(d.Series[1].RangeMin, -5);
    EXPECT_DOUBLE_EQ(d.Series[1].RangeMax, 50);
    EXPECT_EQ(d.Series[2].Range, TRangeMode::Common);
    EXPECT_EQ(d.Series[2].AxisLabelColor, 0u);
    EXPECT_EQ(d.Series[0].Color, 255u);
    EXPECT_EQ(BgrLuminance(d.Series[0].LabelGradientEnd), 220);
    EXPECT_EQ(BgrLuminance(d.Series[0].AxisLabelColor), 120 - 40);
    EXPECT_EQ(d.Series[0].AxisLabelColor & 0xFFFF00u, 0u);  // still a pure red
    EXPECT_EQ(BgrLuminance(d.Series[0].MarkerLineColor), 120 - 50);
    // Values are the dataset's own column, not a copy.
    EXPECT_EQ(d.Series[1].Values, &meas.qryMeas().ChannelValues(1));

    cm.SetChannelColor(1, 0x3399FF);
    EXPECT_EQ(chans->Items(1)->ChartColor(), 0x3399FFu);
    EXPECT_EQ(cm.Description().Series[1].Color, 0x3399FFu);

    l.log->SetCommonScale(true);
    cm.LogData().SetLog(l.log);
    const TLegendDescription common = cm.SetupLegend();
    EXPECT_FALSE(common.YcHeaderEnabled);
    EXPECT_FALSE(common.Rows[0].GreyAllowed);
    const TChartDescription& c = cm.Rebuild();
    EXPECT_TRUE(c.CommonScale);
    EXPECT_TRUE(c.TimeAxisVisible);
    for (const TChannelSeries& s : c.Series)
        EXPECT_EQ(s.Range, TRangeMode::Common) << s.Channel;
}

// Regenerating the same log keeps a hidden, unloaded channel unloaded; a new source loads all.
TEST(ChartMan, HiddenChannelStaysUnloadedAcrossRegeneration)
{
    TTestDir tmp;
    TLoadedLog l = LoadFixtureLog(tmp.path(), GapLayout(), 0.5);
    ASSERT_TRUE(l.log);
    TMeasData meas;
    TReportRange range = LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 10));
    TChartMan cm;
    cm.AssignSamples(&meas.qryMeas());
    cm.AssignReportRange(&range);
    cm.LogData().SetLog(l.log);
    EXPECT_TRUE(cm.LogData().SourceChanged());
    cm.Rebuild();
    ASSERT_TRUE(cm.LoadChannelSeries(1, false));
    EXPECT_FALSE(cm.Description().Series[1].Loaded());

    range = LoadReport(meas, *l.log, Start0(), AddSeconds(Start0(), 5));
    cm.LogData().SetLog(l.log);
    EXPECT_FALSE(cm.LogData().SourceChanged());
    const TChartDescription& d = cm.Rebuild();
    EXPECT_TRUE(d.Series[0].Loaded());
    EXPECT_FALSE(d.Series[1].Loaded());
    ASSERT_TRUE(cm.LoadChannelSeries(1, true));
    EXPECT_TRUE(cm.Description().Series[1].Loaded());
    EXPECT_FALSE(cm.LoadChannelSeries(5, true));  // no column ch5

    cm.LoadChannelSeries(1, false);
    std::unique_ptr<TLogReference> ref = TLogReference::CreateFromLog(*l.log, -1, {}, 1);
    cm.LogData().SetReference(ref.get());
    EXPECT_TRUE(cm.LogData().SourceChanged());
    EXPECT_TRUE(cm.Rebuild().Series[1].Loaded());
}

// The look of a note mark by its type's shape, the note's channel and the type's colours.
TEST(NoteMarks, GeometryAndColoursByShape)
{
    TNoteAppearances types;
    TNoteAppearance balloon;
    balloon.ID = 3;
    balloon.Shape = 3;
    balloon.SetOffsetText(QStringLiteral("-5;12"));
    types.InsertInOrder(balloon);
    TNoteAppearance line;
    line.ID = 4;
    line.Shape = 4;
    line.BorderW = 3;
    line.LineColor = 0x00FF00;
    types.InsertInOrder(line);
    TNoteAppearance filled;
    filled.ID = 5;
    filled.Shape = 0;
    filled.BkColor = 0x00FFFF;
    types.InsertInOrder(filled);

    struct Case {
        int appr, chan;
        bool plain, italic;
        int pointerW;
        quint32 pointerColor;
        int ox, oy;
        TNoteMark::TBalloonDirection dir;
        bool gradient;
    };
    const quint32 none = TNoteAppearance::NoColor;
    const Case cases[] = {
        {0, 1, false, false, 1, 0, 7, 15, TNoteMark::UpLeft, true},
        {77, 1, false, false, 1, 0, 7, 15, TNoteMark::UpLeft, true},  // removed type: default look
        {3, 1, true, false, 1, none, -11, 16, TNoteMark::UpLeft, true},
        {3, -1, true, true, 2, none, -14, -40, TNoteMark::DownLeft, true},
        {4, 1, true, false, 3, 0x00FF00, 7, 15, TNoteMark::UpLeft, true},
        {4, -1, true, true, 3, 0x00FF00, 4, -39, TNoteMark::DownLeft, true},
        {5, 1, false, false, 1, 0, 7, 15, TNoteMark::UpLeft, false},
    };
    for (const Case& c : cases) {
        TGraphNote n;
        n.SampleID = 10;
        n.ChanID = c.chan;
        n.NoteApprID = c.appr;
        n.Text = QStringLiteral("t");
        const quint32 colour = c.chan == -1 ? none : 0xFF0000;
        const TNoteMark m = MakeNoteMark(n, c.chan == -1 ? 0 : 1, 7, colour, types);
        SCOPED_TRACE(QStringLiteral("type %1 channel %2").arg(c.appr).arg(c.chan).toStdString());
        EXPECT_EQ(m.Name, QStringLiteral("NOTE"));
        EXPECT_EQ(m.PlainLine, c.plain);
        EXPECT_EQ(m.Italic, c.italic);
        EXPECT_EQ(m.PointerWidth, c.pointerW);
        EXPECT_EQ(m.PointerColor, c.pointerColor);
        EXPECT_EQ(m.OffsetX, c.ox);
        EXPECT_EQ(m.OffsetY, c.oy);
        EXPECT_EQ(m.Balloon, c.dir);
        EXPECT_EQ(m.Gradient, c.gradient);
        if (c.gradient) {
            EXPECT_EQ(m.FillStart, 0xFFFFFFu);
            EXPECT_NEAR(BgrLuminance(m.FillEnd), 220, 1);
            if (c.chan == -1) {
                EXPECT_EQ(m.FillEnd & 0xFF, (m.FillEnd >> 8) & 0xFF);  // grey without a channel colour
            }
        } else {
            EXPECT_EQ(m.FillStart, 0x00FFFFu);
        }
    }
}
