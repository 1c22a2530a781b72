/*
 * Computes the description a graph window draws from the rows of a samples dataset. Rebuild binds
 * the channel columns, walks the rows once to find gaps and place notes, then sets scales, colours
 * and title. RedrawNote, SetChannelColor and LoadChannelSeries patch the stored description in
 * place, so a single change needs no new build. Loaded series point into the dataset's own
 * columns, so Rebuild has to run again once the dataset is replaced.
 */
#include "graphs/ChartMan.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "graphs/LogReference.h"
#include "graphs/NoteAppearances.h"
#include "reports/ReportDataset.h"
#include "reports/ReportTexts.h"
#include "storage/SampleQueries.h"
#include <algorithm>
#include <new>

namespace {

// Colours are laid out as 0x00BBGGRR: 0xAAAAFF has full red with green and blue at 0xAA, which
// makes a light red, not a light blue.
constexpr quint32 kRangeEdgeColor = 11184895;  // 0xAAAAFF
constexpr quint32 kBreakColor = 0x808000;      // teal
constexpr quint32 kBlack = 0;

// Seconds rounded to one decimal, halves to even.
double RoundTenth(double seconds) { return RoundHalfEven(seconds * 10) / 10; }

// The static is built on the first call and lives until the program ends, so the returned
// reference stays valid for the callers.
const TNoteAppearances& DefaultNoteTypes()
{
    static const TNoteAppearances types;
    return types;
}

}  // namespace

TChartMan::TChartMan() = default;

void TChartMan::SetYc(int channel, bool on)
{
    // Channels out of range are ignored here and read as false in Yc, so neither method can index
    // past the array.
    if (channel >= 0 && channel < MaxChannelSeries)
        m_yc[static_cast<size_t>(channel)] = on;
}

bool TChartMan::Yc(int channel) const
{
    return channel >= 0 && channel < MaxChannelSeries && m_yc[static_cast<size_t>(channel)];
}

double TChartMan::GapThreshold() const
{
    // A period of 10 s, an allowance of 5 s and a Step of 3 give (10 + 5) * 3 = 45 s. A Step below
    // 1 counts as 1, since a factor of 0 would turn every positive interval into a gap.
    double t = m_logData.Period() + m_logData.BreakAllowance();
    if (m_logData.IsLog() && m_range)
        t *= static_cast<double>(std::max<qint64>(1, m_range->Step));
    return t;
}

QString TChartMan::GapText(double seconds)
{
    // The unit letters come from the current catalogue, so texts already in the description keep
    // the old language until the next Rebuild, which also empties the text cache.
    return DurationText(_("h"), _("m"), _("s"), seconds, true, false, 1, false);
}

QString TChartMan::LegendCaption(const TChannel& channel) { return ChannelCaption(ReportChannelOf(channel)); }

// Records a gap that the caller has already found longer than the threshold. The text tells the
// excess, not the whole length: 70 s against a threshold of 45 s is shown as 25 s.
void TChartMan::AddGap(bool rangeEdge, double dt, double threshold, int pointIndex, qint64 id, TDateTime before,
                       TDateTime after)
{
    const long double excess = static_cast<long double>(dt) - threshold;
    // Gaps of one log mostly have the same few lengths: format each length once per build.
    const double key = static_cast<double>(excess);
    auto known = m_gapTextCache.find(key);
    if (known == m_gapTextCache.end())
        known = m_gapTextCache.emplace(key, GapText(key)).first;
    const QString text = known->second;
    // Taken before the text is appended, so g is the index of that text. Range edges and breaks
    // share one numbering: TLDIF0 at the start may be followed by BREAK1.
    const int g = m_desc.GapTexts.size();
    m_desc.GapTexts << text;
    // At a range edge one of the two times is a report limit and not a sample, so edges stay out
    // of the break list.
    if (m_test && !rangeEdge) {
        TBreakInfo b;
        b.TimeAfter = after;
        b.TimeBefore = before;
        b.SampleID = id;
        b.PointIndex = pointIndex;
        b.Excess = excess;
        b.ExcessText = text;
        m_desc.Breaks.push_back(b);
    }
    TGapMark m;
    m.Name = (rangeEdge ? QStringLiteral("TLDIF") : QStringLiteral("BREAK")) + QString::number(g);
    m.RangeEdge = rangeEdge;
    m.GapNumber = g;
    m.PointIndex = pointIndex;
    m.SampleID = id;
    m.LineColor = rangeEdge ? kRangeEdgeColor : kBreakColor;
    m.LineWidth = rangeEdge ? 2 : 1;
    m_desc.Gaps.push_back(m);
}

// Derives the label, axis and marker colours from the line colour. The axis colours also depend on
// the channel's Yc box, so they are up to date only if this runs after the box has changed.
void TChartMan::ColourSeries(TChannelSeries& s, quint32 color) const
{
    const int lum = BgrLuminance(color);
    s.Color = color;
    s.LabelGradientEnd = BgrWithLuminance(color, 220);
    s.LabelGradientSteps = 10;
    if (Yc(s.Channel)) {
        s.AxisTickColor = kBlack;
        s.AxisLabelColor = kBlack;
    } else {
        s.AxisTickColor = color;
        s.AxisLabelColor = BgrWithLuminance(color, lum - 40);
    }
    s.MarkerColor = color;
    s.MarkerLineColor = BgrWithLuminance(color, lum - 50);
}

const TChartDescription& TChartMan::Rebuild()
{
    const bool sourceChanged = m_logData.SourceChanged();
    m_desc = TChartDescription();
    m_gapTextCache.clear();
    const TChannels* channels = m_logData.Channels();
    const int rows = m_samples ? m_samples->RowCount() : 0;
    const int seriesCount = std::min(channels->Count(), static_cast<int>(MaxChannelSeries));
    m_desc.GapThreshold = GapThreshold();
    m_desc.GridChannel = 0;
    // This return comes before m_loaded is touched, so a build without rows does not forget which
    // channels were unloaded.
    if (rows == 0) {
        m_desc.Enabled = false;
        m_desc.Title = m_logData.GroupName();
        return m_desc;
    }
    m_desc.Enabled = true;
    if (m_logData.IsReference()) {
        // Light greens set reference graphs apart from the light blues of logs.
        m_desc.BandColor1 = 0xDFFFE6;
        m_desc.BandColor2 = 0xF0FFF3;
    }

    try {
        // Sized up front because the row loop writes by index.
        m_desc.Times.resize(static_cast<size_t>(rows));
    } catch (const std::bad_alloc&) {
        UserPrompt().ShowMessage(_("Exception"), QString::fromLatin1("Out of memory at %1").arg(m_samples->Id(0)),
                                 IUserPrompt::Icon::Error);
        // A fresh description is disabled by default, so nothing of the half-made build remains to
        // be drawn.
        m_desc = TChartDescription();
        m_desc.Title = m_logData.GroupName();
        return m_desc;
    }
    m_desc.PointCount = rows;

    // Channel series read the dataset's columns in place. A channel hidden and unloaded while
    // the same source is regenerated stays unloaded (its column is not read).
    for (int i = 0; i < seriesCount; ++i) {
        const TChannel* ch = channels->Items(i);
        TChannelSeries s;
        s.Channel = i;
        s.SrcID = ch->SrcID();
        const bool load = sourceChanged || m_loaded[static_cast<size_t>(i)];
        const int col = m_samples->ChannelOfField(QStringLiteral("ch%1").arg(i));
        s.Values = load && col >= 0 ? &m_samples->ChannelValues(col) : nullptr;
        m_loaded[static_cast<size_t>(i)] = s.Values != nullptr;
        m_desc.Series.push_back(s);
    }
    for (int i = seriesCount; i < MaxChannelSeries; ++i)
        m_loaded[static_cast<size_t>(i)] = false;

    const double T = m_desc.GapThreshold;
    const bool log = m_logData.IsLog() && m_range;

    // Start edge: the report starts before the first sample.
    if (log) {
        const TDateTime S = RoundTime(0.1, m_range->StartTime);
        const TDateTime F = RoundTime(0.1, m_samples->Time(0));
        // Times count in days, hence the factor. Rounding to a tenth removes floating-point noise:
        // an interval of 15.0000001 s becomes 15 s and does not exceed a threshold of 15 s.
        const double dt = RoundTenth((F - S) * SecsPerDay);
        if (dt > T)
            AddGap(true, dt, T, 0, m_samples->Id(0), S, F);
    }

    const TGraphNotes* notes = m_notes;
    // Notes and rows are merged in one pass, which needs both in ascending sample id, as nextNote
    // never moves back. With notes for samples 5, 7, 7 and 9 and rows 7 and 9, note 5 is skipped,
    // both notes of 7 land on point 0 and note 9 on point 1.
    size_t nextNote = 0;
    TDateTime prev = 0;
    for (int p = 0; p < rows; ++p) {
        const TDateTime t = RoundTime(0.1, m_samples->Time(p));
        m_desc.Times[static_cast<size_t>(p)] = t;
        const qint64 id = m_samples->Id(p);
        if (p > 0) {
            const double dt = RoundTenth((t - prev) * SecsPerDay);
            if (dt > T)
                AddGap(false, dt, T, p, id, prev, t);
        }
        // After the loop prev holds the last row's time, from which the end edge is measured.
        prev = t;
        if (notes) {
            // Notes of samples that are not shown are passed over.
            while (nextNote < notes->size() && (*notes)[nextNote].SampleID < id)
                ++nextNote;
            for (; nextNote < notes->size() && (*notes)[nextNote].SampleID == id; ++nextNote) {
                TNoteMark mark;
                if (NoteMarkAt((*notes)[nextNote], p, mark))
                    m_desc.Notes.push_back(mark);
            }
        }
    }

    // End edge: the report ends after the last sample.
    if (log) {
        const TDateTime E = TruncTime(1, m_range->EndTime);
        const TDateTime L = TruncTime(0.1, prev);
        const double dt = RoundTenth((E - L) * SecsPerDay);
        if (dt > T)
            AddGap(true, dt, T, rows - 1, m_samples->Id(rows - 1), L, E);
    }

    // Scales and colours.
    m_desc.RangeFrom = 0;
    // One past the last point; PaneTitle clamps it to rows - 1. The title can be made only now,
    // because it reads the filled Times.
    m_desc.RangeTo = rows;
    m_desc.Title = PaneTitle(0, rows);
    m_desc.CommonScale = m_logData.CommonScale();
    m_desc.TimeAxisVisible = m_desc.CommonScale;
    for (TChannelSeries& s : m_desc.Series) {
        const TChannel* ch = channels->Items(s.Channel);
        ColourSeries(s, ch->ChartColor());
        s.ValueFormat = ch->Precision();
        s.Caption = LegendCaption(*ch);
        // The common scale and the Yc box take precedence over a manual range, whose limits are
        // then not copied.
        if (m_desc.CommonScale || Yc(s.Channel)) {
            s.Range = TRangeMode::Common;
        } else if (ch->ChartManualRange()) {
            s.Range = TRangeMode::Manual;
            s.RangeMin = ch->ChartMin();
            s.RangeMax = ch->ChartMax();
        } else {
            s.Range = TRangeMode::Auto;
        }
    }
    return m_desc;
}

TLegendDescription TChartMan::SetupLegend()
{
    TLegendDescription l;
    const TChannels* channels = m_logData.Channels();
    const bool common = m_logData.CommonScale();
    const int count = std::min(channels->Count(), static_cast<int>(MaxChannelSeries));
    l.YcHeaderEnabled = !common;
    l.PanelHeight = 18 * count + 41;
    m_yc.fill(false);
    for (int r = 0; r < MaxChannelSeries; ++r) {
        TLegendRow& row = l.Rows[static_cast<size_t>(r)];
        row.AutoColor = TChannel::DefaultColor(r);
        // Rows without a channel keep only their automatic colour and stay marked as not present.
        if (r >= count)
            continue;
        const TChannel* ch = channels->Items(r);
        row.Present = true;
        row.YcEnabled = true;
        row.GreyAllowed = !common;
        row.Color = ch->ChartColor();
        row.Caption = LegendCaption(*ch);
    }
    // With the Yc boxes cleared, colouring each series again replaces black axis colours by those
    // derived from its own colour.
    for (TChannelSeries& s : m_desc.Series)
        ColourSeries(s, s.Color);
    return l;
}

QStringList TChartMan::LegendCaptions() const
{
    QStringList captions;
    const TChannels* channels = m_logData.Channels();
    for (int i = 0; i < std::min(channels->Count(), static_cast<int>(MaxChannelSeries)); ++i)
        captions << LegendCaption(*channels->Items(i));
    return captions;
}

bool TChartMan::LoadChannelSeries(int channel, bool load)
{
    if (channel < 0 || channel >= MaxChannelSeries)
        return false;
    // Without a dataset the column is -1: loading fails, while unloading still works. A column of
    // 0 or more therefore also proves that m_samples is set when it is dereferenced below.
    const int col = m_samples ? m_samples->ChannelOfField(QStringLiteral("ch%1").arg(channel)) : -1;
    if (load && col < 0)
        return false;
    m_loaded[static_cast<size_t>(channel)] = load;
    for (TChannelSeries& s : m_desc.Series)
        if (s.Channel == channel)
            s.Values = load ? &m_samples->ChannelValues(col) : nullptr;
    return true;
}

void TChartMan::SetChannelColor(int channel, quint32 color)
{
    // This list is the private copy, so the colour is written twice: to the source's channel with
    // the same ID, and to the copy, which Rebuild and the legend read.
    TChannels* copy = m_logData.Channels();
    if (channel < 0 || channel >= copy->Count())
        return;
    TChannel* c = copy->Items(channel);
    // The colour belongs to the log or reference itself, so it persists with it.
    if (TChannels* source = m_logData.SourceChannels())
        if (TChannel* own = source->FindByID(c->ID()))
            own->SetChartColor(color);
    c->SetChartColor(color);
    for (TChannelSeries& s : m_desc.Series)
        if (s.Channel == channel)
            ColourSeries(s, color);
}

QString TChartMan::PaneTitle(int rangeFrom, int rangeTo) const
{
    const QString name = m_logData.IsReference() ? m_logData.Reference()->Name : m_logData.GroupName();
    const int n = static_cast<int>(m_desc.Times.size());
    if (n == 0)
        return name;
    // Both ends are clamped to existing points, so a view scrolled past the data still gets a
    // title: with 100 points, a range of 0 to 100 shows the times of points 0 and 99.
    const int a = std::clamp(rangeFrom, 0, n - 1);
    const int b = std::clamp(rangeTo, 0, n - 1);
    const QString range = TimeRangeText(true, true, QStringLiteral(" ... "), m_desc.Times[static_cast<size_t>(a)],
                                        m_desc.Times[static_cast<size_t>(b)], QStringLiteral(" "), QStringLiteral("-"),
                                        QStringLiteral(":"));
    return QStringLiteral("%1 ( %2 )").arg(name, range);
}

int TChartMan::CenteredRangeStart(int rowNo, int rangeFrom, int rangeTo)
{
    const int w = rangeTo - rangeFrom;
    // The extra 1 turns the 1-based row into a point index. For row 50 and a width of 20 the start
    // is 50 - 10 - 1 = 39, which puts point 49 in the middle. The result may be negative near the
    // start, as nothing is clamped here.
    return rowNo - w / 2 - 1;
}

bool TChartMan::NoteMarkAt(const TGraphNote& note, int p, TNoteMark& mark) const
{
    const TNoteAppearances& types = m_noteTypes ? *m_noteTypes : DefaultNoteTypes();
    // A channel ID of -1 places the note on series 0, the time series. Other notes go to the
    // series after their channel's index, so the channel at index 2 uses series 3.
    if (note.ChanID == -1) {
        mark = MakeNoteMark(note, 0, p, TNoteAppearance::NoColor, types);
        return true;
    }
    const TChannels* channels = m_logData.Channels();
    const int i = channels->IndexOfSrcID(note.ChanID);
    if (i < 0 || i >= std::min(channels->Count(), static_cast<int>(MaxChannelSeries)))
        return false;  // a channel this graph does not show
    mark = MakeNoteMark(note, i + 1, p, channels->Items(i)->ChartColor(), types);
    return true;
}

void TChartMan::RedrawNote(qint64 sampleID, int chanID)
{
    std::vector<TNoteMark>& marks = m_desc.Notes;
    // The old mark goes first, so for a deleted note the early return below already leaves the
    // right result.
    marks.erase(std::remove_if(marks.begin(), marks.end(),
                               [&](const TNoteMark& m) { return m.SampleID == sampleID && m.ChanID == chanID; }),
                marks.end());
    const TGraphNote* note = m_notes ? FindNoteIn(*m_notes, sampleID, chanID) : nullptr;
    if (!note || !m_samples || !m_desc.Enabled)
        return;
    const int p = PointIndexOfSample(*m_samples, sampleID);
    TNoteMark mark;
    if (p < 0 || !NoteMarkAt(*note, p, mark))
        return;
    // Marks stay in the order Rebuild leaves them: by point, then by channel (-1 first).
    auto at = std::upper_bound(marks.begin(), marks.end(), std::make_pair(p, chanID),
                               [](const std::pair<int, int>& key, const TNoteMark& m) {
                                   return key < std::make_pair(m.PointIndex, m.ChanID);
                               });
    marks.insert(at, mark);
}

void TChartMan::RedrawNotes()
{
    m_desc.Notes.clear();
    if (!m_notes || !m_samples || !m_desc.Enabled)
        return;
    // Each note is looked up by its sample, so the marks follow the order of the notes, and notes
    // whose sample is not shown are left out.
    for (const TGraphNote& n : *m_notes) {
        const int p = PointIndexOfSample(*m_samples, n.SampleID);
        TNoteMark mark;
        if (p >= 0 && NoteMarkAt(n, p, mark))
            m_desc.Notes.push_back(mark);
    }
}

int TChartMan::PointIndexOfSample(const TReportDataset& samples, qint64 sampleID)
{
    int lo = 0, hi = samples.RowCount() - 1;
    // The current record is tried first, which spares the search when the note belongs to the
    // selected row.
    if (samples.RecNo() >= 0 && !samples.Eof() && samples.CurId() == sampleID)
        return samples.RecNo();
    // Halving works only on ascending ids. Among 3, 5 and 9, a search for 9 tries point 1, moves
    // lo to 2 and finds it there. Without rows hi starts at -1 and the loop is skipped.
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const qint64 id = samples.Id(mid);
        if (id == sampleID)
            return mid;
        if (id < sampleID)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

QStringList TChartMan::BreaksWindowLines(const std::vector<TBreakInfo>& breaks)
{
    const QChar sep = TFormatSettings::System().DecimalSeparator;
    auto longText = [](long double seconds) {
        return DurationText(QStringLiteral("godzin"), QStringLiteral("minut"), QStringLiteral("sekund"),
                            static_cast<double>(seconds), true, false, 3, true);
    };
    QStringList lines;
    long double total = 0, longest = 0, shortest = 0;
    for (size_t i = 0; i < breaks.size(); ++i) {
        const TBreakInfo& b = breaks[i];
        // The separator is quoted in the mask so that it is taken as literal text.
        QString time = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss") + QStringLiteral("\"%1\"").arg(sep) +
                                          QStringLiteral("zzz"),
                                      b.TimeAfter);
        // Drops the last two of the three millisecond digits, turning 03.400 into 03.4; the times
        // were already rounded to tenths in Rebuild.
        time.chop(2);
        lines << QStringLiteral("%1\t%2\t[dt = %3]").arg(b.SampleID, 7).arg(time, b.ExcessText);
        total += b.Excess;
        // The first break seeds both extremes, as a shortest value starting at 0 would never rise.
        // Excesses of 25, 4 and 10 s give a total of 39, a longest of 25 and a shortest of 4.
        longest = i == 0 ? b.Excess : std::max(longest, b.Excess);
        shortest = i == 0 ? b.Excess : std::min(shortest, b.Excess);
    }
    lines << QString(44, QLatin1Char('-'));
    lines << QStringLiteral("Liczba dziur:  %1").arg(breaks.size());
    if (!breaks.empty()) {
        lines << QStringLiteral("Czas dziur:  %1").arg(longText(total));
        lines << QStringLiteral("Maksymalna:  %1").arg(longText(longest));
        lines << QStringLiteral("Minimalna:  %1").arg(longText(shortest));
    }
    return lines;
}
