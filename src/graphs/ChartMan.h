#pragma once
#include "core/DateTimeU.h"
#include "graphs/GraphLogData.h"
#include "graphs/GraphNote.h"
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <vector>

class TReportDataset;
struct TReportRange;
class TNoteAppearances;
class TChannel;

// One gap between two samples, kept only with the switch "test" (the breaks window lists them).
struct TBreakInfo {
    TDateTime TimeAfter = 0;   // rounded time of the first sample after the gap
    TDateTime TimeBefore = 0;  // rounded time of the last sample before the gap
    qint64 SampleID = 0;       // id of the first sample after the gap
    int PointIndex = 0;
    long double Excess = 0;    // gap length minus the gap threshold, seconds
    QString ExcessText;
};

// A gap mark: a vertical line through the pane at a point of the time series.
struct TGapMark {
    QString Name;           // "TLDIF<g>" at a range edge, "BREAK<g>" between samples
    bool RangeEdge = false;
    int GapNumber = 0;      // index into TChartDescription::GapTexts
    int PointIndex = 0;
    qint64 SampleID = 0;
    quint32 LineColor = 0;  // 0x00BBGGRR
    int LineWidth = 1;
    QString FontName = QStringLiteral("Tahoma");
    int FontHeightPx = 11;
    bool FontBold = true;
    int TextOffsetX = 3;    // used for the text shown on hover
    int TextOffsetY = -14;
};

// How a channel's Y range is chosen.
enum class TRangeMode { Auto, Common, Manual };

// A drawn channel series (series number Channel + 1).
struct TChannelSeries {
    int Channel = 0;   // index in the channel list
    int SrcID = 0;
    // The channel's values, one per row, read directly from the samples dataset (NaN = no
    // value); null when the channel is not loaded (hidden and unloaded).
    const std::vector<double>* Values = nullptr;
    bool Loaded() const { return Values != nullptr; }

    quint32 Color = 0;              // line colour, border of the cross-hair value label
    quint32 LabelGradientEnd = 0;   // value label gradient: Color at luminance 220
    int LabelGradientSteps = 10;
    quint32 AxisTickColor = 0;      // black for a "Yc" channel, else Color
    quint32 AxisLabelColor = 0;     // black for a "Yc" channel, else Color darkened by 40
    quint32 MarkerColor = 0;        // selected-point marker
    quint32 MarkerLineColor = 0;    // Color darkened by 50
    QString ValueFormat;            // the channel's Precision mask
    TRangeMode Range = TRangeMode::Auto;
    double RangeMin = 0, RangeMax = 0;  // for TRangeMode::Manual
    int LineWidth = 1;
    QString Caption;                // legend caption
};

// Everything a graph window draws for one build; it makes no further decisions.
struct TChartDescription {
    bool Enabled = false;   // false: no rows; chart, legend and tool bar disabled
    int PointCount = 0;
    // Series 0: the rows' time stamps rounded to 0.1 s (the X axis is the point index).
    std::vector<TDateTime> Times;
    std::vector<TChannelSeries> Series;  // at most MaxChannelSeries
    std::vector<TGapMark> Gaps;
    QStringList GapTexts;                // index = gap number
    std::vector<TBreakInfo> Breaks;      // only with the switch "test", breaks only
    std::vector<TNoteMark> Notes;
    QString Title;
    int RangeFrom = 0, RangeTo = 0;      // the visible point range
    bool CommonScale = false;            // all series share one auto range
    bool TimeAxisVisible = false;        // series 0's Y axis ("Y" left, "Yc" right)
    QString TimeAxisLeftLabel = QStringLiteral("Y");
    QString TimeAxisRightLabel = QStringLiteral("Yc");
    int GridChannel = 0;                 // the channel whose axis drives grid and bands
    quint32 BandColor1 = 0xFFEAD7, BandColor2 = 0xFFF3E8;
    double GapThreshold = 0;             // seconds
};

// The legend panel of a new source.
struct TLegendRow {
    bool Present = false;
    bool YcEnabled = false;
    bool GreyAllowed = false;   // the visibility box may take the grey state
    quint32 AutoColor = 0;      // the "Automatic" entry: the row's default colour
    quint32 Color = 0;
    QString Caption;
};
struct TLegendDescription {
    bool YcHeaderEnabled = false;      // the "Yc" header and "Auto choose right Y-axis"
    int PanelHeight = 41;              // 18 x channels + 41
    std::array<TLegendRow, 6> Rows;
};

// Turns the rows of a samples dataset into the chart description: gap marks, note marks,
// colours, scales, captions and titles.
//
// Thread: main thread. Owns its TGraphLogData; the samples dataset, notes, report range and
// note types are only referred to and must outlive the build that reads them (their owners:
// the data module or the reference graph window, and the application settings).
class TChartMan {
public:
    static constexpr int MaxChannelSeries = 6;

    TChartMan();

    TGraphLogData& LogData() { return m_logData; }
    const TGraphLogData& LogData() const { return m_logData; }

    void AssignSamples(const TReportDataset* samples) { m_samples = samples; }
    void AssignNotes(const TGraphNotes* notes) { m_notes = notes; }
    // The report record of a log (its StartTime, EndTime and Step); not used for a reference.
    void AssignReportRange(const TReportRange* range) { m_range = range; }
    void AssignNoteTypes(const TNoteAppearances* types) { m_noteTypes = types; }
    // The diagnostic switch "test": keep the break list.
    void SetTestSwitch(bool on) { m_test = on; }
    // The channel's "Yc" box (window state; used by the scaling and colour rules).
    void SetYc(int channel, bool on);
    bool Yc(int channel) const;

    // Gap threshold T in seconds: period + break allowance, times the report's Step for a log.
    double GapThreshold() const;
    // Builds the description from the current rows.
    const TChartDescription& Rebuild();
    const TChartDescription& Description() const { return m_desc; }
    // The legend for a new source (after Rebuild when SourceChanged); clears every "Yc" box.
    TLegendDescription SetupLegend();
    // Legend captions of the present channels (after a change of language).
    QStringList LegendCaptions() const;
    // Reads (load) or drops one channel's values; false when the samples have no column ch<i>.
    bool LoadChannelSeries(int channel, bool load);
    // Stores the colour in the channel of the log or reference and recomputes the series colours.
    void SetChannelColor(int channel, quint32 color);
    // The pane title for a visible range: "%s ( %s )" with the group or reference name.
    QString PaneTitle(int rangeFrom, int rangeTo) const;
    // Start of the visible range of width rangeTo - rangeFrom centred on row number rowNo (1-based).
    static int CenteredRangeStart(int rowNo, int rangeFrom, int rangeTo);

    // The mark of one (sampleID, chanID) pair again after its note was saved or deleted in the
    // window (the notes data set already changed): the old mark goes, the note's new one is
    // added when its sample is shown. Cheaper than Rebuild for one note among many.
    void RedrawNote(qint64 sampleID, int chanID);
    // Every mark again (after the note types changed); the view stays as it is.
    void RedrawNotes();

    // The position of the row with this sample id (ids ascend), -1 when it is not shown; a
    // note saved in the window is drawn there.
    static int PointIndexOfSample(const TReportDataset& samples, qint64 sampleID);
    // The lines of the breaks window: one per break, a rule, the count and, when there are
    // breaks, their total, longest and shortest excess.
    static QStringList BreaksWindowLines(const std::vector<TBreakInfo>& breaks);

    // The gap text of a duration (seconds): "1h 5m 3.5s".
    static QString GapText(double seconds);
    // The caption of a legend row.
    static QString LegendCaption(const TChannel& channel);

private:
    // The mark of a note at point p; false when its channel is not drawn here.
    bool NoteMarkAt(const TGraphNote& note, int p, TNoteMark& mark) const;
    void ColourSeries(TChannelSeries& s, quint32 color) const;
    void AddGap(bool rangeEdge, double dt, double threshold, int pointIndex, qint64 id, TDateTime before,
                TDateTime after);

    TGraphLogData m_logData;
    const TReportDataset* m_samples = nullptr;
    const TGraphNotes* m_notes = nullptr;
    const TReportRange* m_range = nullptr;
    const TNoteAppearances* m_noteTypes = nullptr;
    bool m_test = false;
    std::array<bool, MaxChannelSeries> m_yc{};
    // Which channels were loaded in the last build (a hidden, unloaded channel stays so while
    // the same source is regenerated).
    std::array<bool, MaxChannelSeries> m_loaded{};
    TChartDescription m_desc;
    std::map<double, QString> m_gapTextCache;  // excess -> text, for one build
};
