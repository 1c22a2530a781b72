/*
 * Draws a scrollable, zoomable time axis and turns mouse and wheel input into view and selection
 * changes. A period code picks the tick spacing and label formats through DivisionsOf, and both
 * painting and hit testing map between time and pixels with TimeToX and XToTime over the visible
 * range. Times are day counts with the time of day in the fraction, so spans and steps are plain
 * arithmetic except for months. Setters store state and ask for a repaint through Changed, which
 * holds it back while an update lock is open. A drag works from a snapshot taken at the press, and
 * user pans and zooms go through SetUserView, which picks the code again from the new span.
 */
#include "ui/reports/TimeLine.h"
#include "core/FormatU.h"
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
constexpr int RulerHeight = 30;  // major labels above, minor labels below
// Strip along the bottom edge for the power marks; BandRect leaves it free.
constexpr int MarksRowHeight = 12;
constexpr int EdgeGrip = 5;       // pixels around a selection edge that resize it
constexpr double MinSpan = 1.0 / 86400.0 * 10;  // the view never gets narrower than 10 s

// Works on a zero-based month count so that year carries fall out of the division. 31 Jan 2024
// plus 1 gives m = 24289, thus year 2024, month 2, and the day is cut from 31 to 29. The cut is
// not undone by later steps: 31 Jan, 29 Feb, 29 Mar. Tick stepping avoids this because AlignDown
// hands it the first of a month.
TDateTime IncMonth(TDateTime t, int months)
{
    const TDateTimeParts p = DecodeDateTime(t);
    int m = p.year * 12 + (p.month - 1) + months;
    const int year = m / 12, month = m % 12 + 1;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int dim = days[month - 1];
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        dim = 29;
    // The fraction added back is the time of day, which EncodeDate alone would drop.
    return EncodeDate(year, month, std::min(p.day, dim)) + (t - std::floor(t));
}

// The first division boundary at or before t.
TDateTime AlignDown(TDateTime t, TTLDivisions::Unit unit, int count)
{
    switch (unit) {
    case TTLDivisions::Months: {
        const TDateTimeParts p = DecodeDateTime(t);
        int m = p.year * 12 + (p.month - 1);
        // With a count of 12 this lands on January, with 6 on January or July, since year * 12 is
        // a multiple of both.
        m -= ((m % count) + count) % count;
        return EncodeDate(m / 12, m % 12 + 1, 1);
    }
    case TTLDivisions::Days: {
        // Weeks and longer steps start on a Monday (day 2 was one).
        const double origin = count % 7 == 0 ? 2.0 : 0.0;
        // Day 45000 with a count of 7: 44998 / 7 is 6428.3, floored to 6428, and 2 + 6428 * 7 =
        // 44998, the Monday before. A fixed origin keeps the ticks on the same dates while the
        // view pans.
        return origin + std::floor((std::floor(t) - origin) / count) * count;
    }
    case TTLDivisions::Hours:
    case TTLDivisions::Minutes: {
        // Steps are counted from midnight of t's own day. The hour and minute counts in
        // DivisionsOf divide a day evenly, so the grid joins up across midnight. 14:30 with 6
        // hours is 2.4 steps, floored to 2, which gives 12:00.
        const double step = (unit == TTLDivisions::Hours ? 1.0 / 24 : 1.0 / 1440) * count;
        const double day = std::floor(t);
        // round the step count so that a boundary a hair away is not lost to rounding
        return day + std::floor((t - day) / step + 1e-9) * step;
    }
    }
    return t;
}

// Moves from one boundary to the next; the ruler loops start at AlignDown and advance with this.
// Months need calendar steps because their lengths differ, the other units are fixed fractions of
// a day.
TDateTime StepTime(TDateTime t, TTLDivisions::Unit unit, int count)
{
    switch (unit) {
    case TTLDivisions::Months:
        return IncMonth(t, count);
    case TTLDivisions::Days:
        return t + count;
    case TTLDivisions::Hours:
        return t + count / 24.0;
    case TTLDivisions::Minutes:
        return t + count / 1440.0;
    }
    // Still moves forward for an unknown unit, so a loop stepping with it makes progress.
    return t + 1;
}

QString TipHtml(const QString& hint)
{
    QString text = hint;
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    // Escaping comes before the line breaks are put in; the other way round the br tags would be
    // escaped too and show up as text.
    return QStringLiteral("<span style=\"font-size:8pt\">") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</span>");
}
}  // namespace

TTimeLine::TTimeLine(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is down, and the hover cursor in
    // mouseMoveEvent would not change.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(84);
    setFocusPolicy(Qt::ClickFocus);
    // Brings the divisions in line with the initial period code; the defaults of the struct are
    // plain day steps.
    DivisionsOf(m_code, m_div);
}

// --- period codes --------------------------------------------------------------------------

TDateTime TTimeLine::AddPeriod(TDateTime t, int code, int count)
{
    // Codes 1 to 4 are calendar steps of 12, 6, 3 and 1 months; from 5 on the periods have a fixed
    // length, down to a quarter of an hour. A negative count goes back in time, and a code outside
    // 1 to 12 leaves t as it is.
    switch (code) {
    case 1: return IncMonth(t, 12 * count);
    case 2: return IncMonth(t, 6 * count);
    case 3: return IncMonth(t, 3 * count);
    case 4: return IncMonth(t, count);
    case 5: return t + 14.0 * count;
    case 6: return t + 7.0 * count;
    case 7: return t + 3.0 * count;
    case 8: return t + 1.0 * count;
    case 9: return t + 0.5 * count;
    case 10: return t + count / 6.0;
    case 11: return t + count / 24.0;
    case 12: return t + count / 96.0;
    default: return t;
    }
}

int TTimeLine::PeriodCodeOfSpan(double days)
{
    // Taking 5 % off lets a span slightly over a period keep that period's code: 7.3 days becomes
    // 6.935 and still gives 6, while 7.5 becomes 7.125 and gives 5.
    const double c = days - 0.05 * days;
    if (c <= 1.0 / 96) return 12;
    if (c <= 1.0 / 24) return 11;
    if (c <= 1.0 / 6) return 10;
    if (c <= 0.5) return 9;
    if (c <= 1) return 8;
    if (c <= 3) return 7;
    if (c <= 7) return 6;
    if (c <= 14) return 5;
    // 30.4375 days is the mean month, 365.25 / 12, as a span alone does not tell which months it
    // covers.
    if (c <= 30.4375) return 4;
    if (c <= 3 * 30.4375) return 3;
    if (c <= 6 * 30.4375) return 2;
    return 1;
}

// The minor count divides the major count in each row, so a major boundary also falls on a minor
// one; PaintRuler relies on that to leave out the doubled label. Keep it so when changing a row.
// In the patterns mm is the month and nn the minutes.
bool TTimeLine::DivisionsOf(int code, TTLDivisions& d)
{
    using U = TTLDivisions;
    const QString dayLong = QStringLiteral("dd-mm-yyyy"), dayShort = QStringLiteral("dd-mm-yy"),
                  hourMajor = QStringLiteral("dd-mm-yy hh:nn");
    switch (code) {
    case 1: d = {U::Months, 12, 1, QStringLiteral("yyyy"), QStringLiteral("mm")}; break;
    case 2: d = {U::Months, 6, 1, QStringLiteral("mm-yyyy"), QStringLiteral("mm")}; break;
    case 3: d = {U::Days, 28, 14, dayLong, QStringLiteral("d")}; break;
    case 4:
    case 5: d = {U::Days, 7, 1, dayLong, QStringLiteral("d")}; break;
    case 6: d = {U::Days, 7, 1, dayShort, QStringLiteral("d")}; break;
    case 7: d = {U::Hours, 24, 6, hourMajor, QStringLiteral("hh:nn")}; break;
    case 8: d = {U::Hours, 24, 2, hourMajor, QStringLiteral("hh:nn")}; break;
    case 9: d = {U::Hours, 6, 1, hourMajor, QStringLiteral("hh:nn")}; break;
    case 10: d = {U::Hours, 2, 1, hourMajor, QStringLiteral("hh:nn")}; break;
    case 11: d = {U::Minutes, 20, 5, hourMajor, QStringLiteral("nn")}; break;
    case 12: d = {U::Minutes, 5, 1, hourMajor, QStringLiteral("nn")}; break;
    // d is left untouched here, and the callers keep their old code along with their old
    // divisions.
    default: return false;
    }
    return true;
}

// --- state ---------------------------------------------------------------------------------

void TTimeLine::Changed()
{
    // Under a lock the request is only remembered; EndUpdate turns any number of them into one
    // repaint.
    if (m_updateLock > 0)
        m_pending = true;
    else
        update();
}

void TTimeLine::EndUpdate()
{
    // Locks nest, so only the outermost EndUpdate repaints, and then only if something changed. A
    // call without a matching BeginUpdate does nothing, as the count does not drop below zero.
    if (m_updateLock > 0 && --m_updateLock == 0 && m_pending) {
        m_pending = false;
        update();
    }
}

void TTimeLine::SetTotalRange(TDateTime start, TDateTime end)
{
    // The order matters beyond display: std::clamp in mouseMoveEvent requires start <= end, and
    // the other writers of the total range only widen it.
    if (start > end)
        std::swap(start, end);
    m_totalStart = start;
    m_totalEnd = end;
    Changed();
}

void TTimeLine::SetVisibleRange(TDateTime start, TDateTime end, int code)
{
    if (start > end)
        std::swap(start, end);
    // Also covers an empty range, which would leave TimeToX without a span to divide by.
    if (end - start < MinSpan)
        end = start + MinSpan;
    m_totalStart = std::min(m_totalStart, start);
    m_totalEnd = std::max(m_totalEnd, end);
    m_visStart = start;
    m_visEnd = end;
    // Code and divisions change together or not at all, so PeriodCode keeps describing what the
    // ruler shows.
    if (DivisionsOf(code, m_div))
        m_code = code;
    Changed();
    // Emitted on each call, even when the range is the same or an update lock is open. A slot that
    // sets the range again from here must stop the loop itself.
    emit VisibleRangeChanged();
}

// Unlike SetVisibleRange this neither swaps nor widens its arguments, so callers pass an ordered
// range. Dragging keeps the span of the press and zooming limits it beforehand.
void TTimeLine::SetUserView(TDateTime start, TDateTime end)
{
    const int code = PeriodCodeOfSpan(end - start);
    m_visStart = start;
    m_visEnd = end;
    m_totalStart = std::min(m_totalStart, start);
    m_totalEnd = std::max(m_totalEnd, end);
    if (DivisionsOf(code, m_div))
        m_code = code;
    Changed();
    emit VisibleRangeChanged();
}

void TTimeLine::SetPartSections(QVector<TTLSection> sections)
{
    // HintAt and paintEvent find their first part by binary search and stop at the first one
    // starting too late; both need this order.
    std::sort(sections.begin(), sections.end(), [](const TTLSection& a, const TTLSection& b) { return a.Start < b.Start; });
    m_parts = std::move(sections);
    Changed();
}

void TTimeLine::SetDataSection(TDateTime start, TDateTime end)
{
    // Stored as given: an end not after the start counts as no log, and paintEvent then draws an
    // empty axis.
    m_dataStart = start;
    m_dataEnd = end;
    Changed();
}

void TTimeLine::SetSelection(TDateTime start, TDateTime end)
{
    // Emits no signal, as SelectionChanging and SelectionChanged report mouse drags only. The two
    // ends may come in either order.
    m_selStart = start;
    m_selEnd = end;
    Changed();
}

void TTimeLine::SetMarker0(TDateTime time, bool visible)
{
    m_marker0 = time;
    m_marker0Visible = visible;
    Changed();
}

void TTimeLine::SetPowerMarks(QVector<TTLMark> marks)
{
    // The binary searches in HintAt and paintEvent depend on this order.
    std::sort(marks.begin(), marks.end(), [](const TTLMark& a, const TTLMark& b) { return a.Time < b.Time; });
    m_marks = std::move(marks);
    Changed();
}

// --- geometry ------------------------------------------------------------------------------

double TTimeLine::TimeToX(TDateTime t) const
{
    const double span = m_visEnd - m_visStart;
    // Not clamped: times outside the view give values below 0 or above width(), and painting trims
    // them where needed.
    return span <= 0 ? 0 : (t - m_visStart) / span * width();
}

TDateTime TTimeLine::XToTime(double x) const
{
    // Keeps the division valid while the widget has no width.
    const int w = std::max(1, width());
    return m_visStart + (m_visEnd - m_visStart) * x / w;
}

QRect TTimeLine::BandRect() const
{
    // At the fixed height of 84 this is 42 pixels high, rows 30 to 71.
    return QRect(0, RulerHeight, width(), height() - RulerHeight - MarksRowHeight);
}

TTimeLine::DragKind TTimeLine::HitSelection(const QPoint& pos) const
{
    // The band is stretched over the marks row, so the selection can be gripped there as well.
    if (!BandRect().adjusted(0, 0, 0, MarksRowHeight).contains(pos) && pos.y() >= RulerHeight)
        return DragNone;
    const double x1 = TimeToX(std::min(m_selStart, m_selEnd)), x2 = TimeToX(std::max(m_selStart, m_selEnd));
    // When both edges are within reach the nearer one wins, and a tie goes to the left one, so a
    // very narrow selection can still be resized.
    if (std::abs(pos.x() - x1) <= EdgeGrip && std::abs(pos.x() - x1) <= std::abs(pos.x() - x2))
        return m_selStart <= m_selEnd ? DragStart : DragEnd;
    if (std::abs(pos.x() - x2) <= EdgeGrip)
        return m_selStart <= m_selEnd ? DragEnd : DragStart;
    if (pos.x() > x1 && pos.x() < x2)
        return DragMove;
    return DragNone;
}

QString TTimeLine::HintAt(const QPoint& pos) const
{
    const TDateTime t = XToTime(pos.x());
    // Four pixels expressed as time, so the reach around a mark feels the same at any zoom.
    const double tol = (m_visEnd - m_visStart) * 4.0 / std::max(1, width());
    // The reach starts two pixels above the marks row and so overlaps the band: at a height of 84
    // rows 70 and 71 belong to both. There a mark goes first, and without one the search falls
    // through to the parts.
    if (pos.y() >= height() - MarksRowHeight - 2) {
        // Starts at the first mark within reach and walks to the last one, keeping the closest; of
        // two equally close marks the earlier stays.
        auto it = std::lower_bound(m_marks.begin(), m_marks.end(), t - tol,
                                   [](const TTLMark& m, TDateTime v) { return m.Time < v; });
        const TTLMark* best = nullptr;
        for (; it != m_marks.end() && it->Time <= t + tol; ++it)
            if (!best || std::abs(it->Time - t) < std::abs(best->Time - t))
                best = &*it;
        if (best)
            return best->Hint;
    }
    if (BandRect().contains(pos)) {
        // Part sections do not overlap and are sorted, so their ends are sorted too.
        auto it = std::lower_bound(m_parts.begin(), m_parts.end(), t,
                                   [](const TTLSection& s, TDateTime v) { return s.End < v; });
        // The search gives the first part ending at or after t; if it starts later than t, the
        // point lies in a gap between parts.
        if (it != m_parts.end() && it->Start <= t)
            return it->Hint;
    }
    return QString();
}

// --- painting ------------------------------------------------------------------------------

void TTimeLine::PaintRuler(QPainter& p, const QRect& r)
{
    const double span = m_visEnd - m_visStart;
    if (span <= 0)
        return;
    const QFontMetrics fm(font());
    const double pxPerDay = width() / span;
    // Estimate the pixel width of one step of a division to thin ticks and labels.
    auto stepPx = [&](int count) {
        // On a 600 pixel wide view of one day with code 8, the 24 hour major step gives 600 pixels
        // and the 2 hour minor step gives 50.
        double days = count;
        switch (m_div.TimeUnit) {
        case TTLDivisions::Months: days = count * 30.4375; break;
        case TTLDivisions::Days: break;
        case TTLDivisions::Hours: days = count / 24.0; break;
        case TTLDivisions::Minutes: days = count / 1440.0; break;
        }
        return days * pxPerDay;
    };
    const TFormatSettings fmt = TFormatSettings::Invariant();
    const QColor tick(110, 118, 130), text(45, 52, 64);
    // Minor ticks (and their labels when there is room).
    const double minorPx = stepPx(m_div.MinorCount);
    // Closer ticks would merge into a solid bar.
    if (minorPx >= 4) {
        const int minorLabelW = fm.horizontalAdvance(QStringLiteral("00:00")) + 6;
        const bool labels = m_div.MinorCount != m_div.MajorCount && minorPx >= minorLabelW;
        p.setPen(tick);
        // Bounds the loop whatever the span and step, so a paint cannot hang on an extreme view.
        int guard = 0;
        for (TDateTime t = AlignDown(m_visStart, m_div.TimeUnit, m_div.MinorCount); t <= m_visEnd && guard < 5000;
             t = StepTime(t, m_div.TimeUnit, m_div.MinorCount), ++guard) {
            const int x = qRound(TimeToX(t));
            p.drawLine(x, r.bottom() - 4, x, r.bottom());
            // The lower row; a boundary that is also a major one carries the major label only.
            if (labels && x > 0 && AlignDown(t, m_div.TimeUnit, m_div.MajorCount) != t)
                p.drawText(QRect(x - 30, r.top() + 14, 60, r.height() - 16), Qt::AlignHCenter | Qt::AlignTop,
                           FormatDateTime(m_div.MinorFormat, t, fmt));
        }
    }
    // Major ticks with their labels; labels thinned to every k-th when they would collide.
    const double majorPx = stepPx(m_div.MajorCount);
    const int labelW = fm.horizontalAdvance(FormatDateTime(m_div.MajorFormat, m_visStart, fmt)) + 12;
    // For labels 80 pixels wide on steps of 30, 80 / 30 rounds up to 3 and every third boundary is
    // labelled. The floor of 1.0 avoids dividing by a step near zero.
    const int every = majorPx >= labelW ? 1 : static_cast<int>(std::ceil(labelW / std::max(1.0, majorPx)));
    int i = 0, guard = 0;
    for (TDateTime t = AlignDown(m_visStart, m_div.TimeUnit, m_div.MajorCount); t <= m_visEnd && guard < 5000;
         t = StepTime(t, m_div.TimeUnit, m_div.MajorCount), ++i, ++guard) {
        const int x = qRound(TimeToX(t));
        if (majorPx >= 3) {
            p.setPen(QPen(tick, 1));
            p.drawLine(x, r.top() + 2, x, r.bottom());
        }
        // i counts from the first boundary at or before the left edge, so which labels survive the
        // thinning depends on where the view starts.
        if (i % every == 0) {
            p.setPen(text);
            QFont bold = font();
            bold.setBold(true);
            p.setFont(bold);
            p.drawText(QRect(x + 3, r.top() + 1, labelW + 40, 14), Qt::AlignLeft | Qt::AlignTop,
                       FormatDateTime(m_div.MajorFormat, t, fmt));
            p.setFont(font());
        }
    }
}

// Layers go from back to front: hatching, data bar, parts, selection, marks, marker 0, then ruler
// and frame. Later ones cover earlier ones, so the order of the blocks is part of the look.
void TTimeLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect band = BandRect();
    const QRect ruler(0, 0, width(), RulerHeight);
    const bool on = isEnabled();
    p.fillRect(rect(), on ? QColor(250, 251, 253) : palette().color(QPalette::Window));
    p.fillRect(ruler, on ? QColor(232, 236, 242) : palette().color(QPalette::Window));
    p.setPen(QColor(190, 196, 206));
    p.drawLine(0, RulerHeight - 1, width(), RulerHeight - 1);
    if (m_visEnd <= m_visStart || m_dataEnd <= m_dataStart) {
        // No log yet: an empty axis rather than dates of day 0.
        p.setPen(QColor(190, 196, 206));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        m_lastPainted = 0;
        return;
    }
    int painted = 0;
    const double wTime = m_visEnd - m_visStart;
    // Time covered by one pixel, used to thin narrow parts and to widen the search for marks.
    const double onePx = wTime / std::max(1, width());

    // Outside the total range: hatched, so the ends of the log are plain to see.
    const double tx1 = TimeToX(m_totalStart), tx2 = TimeToX(m_totalEnd);
    if (tx1 > 0)
        p.fillRect(QRectF(0, band.top(), tx1, band.height() + MarksRowHeight), QBrush(QColor(215, 218, 224), Qt::BDiagPattern));
    if (tx2 < width())
        p.fillRect(QRectF(tx2, band.top(), width() - tx2, band.height() + MarksRowHeight),
                   QBrush(QColor(215, 218, 224), Qt::BDiagPattern));

    // Data section: a bar over the logged time.
    const QRect dataRow(0, band.top() + band.height() * 2 / 3, width(), band.height() / 3);
    if (m_dataEnd > m_dataStart) {
        const double x1 = std::max(-1.0, TimeToX(m_dataStart)), x2 = std::min(width() + 1.0, TimeToX(m_dataEnd));
        if (x2 > x1)
            p.fillRect(QRectF(x1, dataRow.top() + 2, std::max(1.0, x2 - x1), dataRow.height() - 4), QColor(170, 214, 170));
    }

    // Part sections: only those in view, one per pixel column at most.
    const QRect partRow(0, band.top() + 2, width(), band.height() * 2 / 3 - 3);
    // Skips the parts that end before the view; the loop stops at the first one starting after it,
    // so the cost follows what is visible and not the size of the list.
    auto it = std::lower_bound(m_parts.begin(), m_parts.end(), m_visStart,
                               [](const TTLSection& s, TDateTime v) { return s.End < v; });
    double lastX2 = -2;
    int n = 0;
    const QFontMetrics fm(font());
    for (; it != m_parts.end() && it->Start <= m_visEnd; ++it, ++n) {
        // Applies only to parts narrower than a pixel. If the last drawn part ended at x = 100,
        // one starting at 100.4 is dropped because 100.4 < 101; wider parts are drawn regardless.
        if (it->End - it->Start < onePx && TimeToX(it->Start) < lastX2 + 1)
            continue;  // shares a pixel with the previous one
        // Cutting one pixel outside the widget keeps the outline of a part running past the edge
        // out of sight, and the caption starts at the visible piece, so it stays readable while
        // panning.
        const double x1 = std::max(-1.0, TimeToX(it->Start)), x2 = std::min(width() + 1.0, TimeToX(it->End));
        const QRectF r(x1, partRow.top(), std::max(1.0, x2 - x1), partRow.height());
        // Parity comes from the index in the whole list, not from the parts on screen, so a part
        // keeps its shade while the view moves.
        const bool odd = (it - m_parts.begin()) % 2;
        p.fillRect(r, odd ? QColor(203, 220, 240) : QColor(184, 206, 232));
        if (x2 - x1 >= 3) {
            p.setPen(QColor(120, 145, 180));
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (x2 - x1 > fm.horizontalAdvance(it->Caption) + 6) {
            p.setPen(QColor(30, 50, 80));
            p.drawText(r.adjusted(4, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, it->Caption);
        }
        lastX2 = x2;
        ++painted;
    }

    // Selection section.
    const double s1 = TimeToX(std::min(m_selStart, m_selEnd)), s2 = TimeToX(std::max(m_selStart, m_selEnd));
    if (s2 >= -EdgeGrip && s1 <= width() + EdgeGrip) {
        // At least two pixels wide, so that an empty selection still shows. The fill is
        // translucent to let the parts and captions through.
        const QRectF sel(s1, band.top(), std::max(2.0, s2 - s1), band.height());
        p.fillRect(sel, QColor(40, 110, 220, on ? 70 : 30));
        p.setPen(QPen(QColor(25, 85, 190), 2));
        p.drawLine(QPointF(s1, band.top()), QPointF(s1, band.bottom()));
        p.drawLine(QPointF(s2, band.top()), QPointF(s2, band.bottom()));
        // grips
        p.setBrush(QColor(25, 85, 190));
        p.setPen(Qt::NoPen);
        const double gy = band.center().y();
        p.drawRect(QRectF(s1 - 2, gy - 6, 4, 12));
        p.drawRect(QRectF(s2 - 2, gy - 6, 4, 12));
        p.setBrush(Qt::NoBrush);
    }

    // Power marks in the bottom row.
    const int my = height() - MarksRowHeight;
    // Starts six pixels early because a symbol reaches up to five pixels to each side of its time
    // and may stick into view.
    auto mt = std::lower_bound(m_marks.begin(), m_marks.end(), m_visStart - onePx * 6,
                               [](const TTLMark& m, TDateTime v) { return m.Time < v; });
    // One slot per kind, indexed by k: a start-up and a shutdown on the same pixel are both drawn,
    // repeats of one kind are not. The start value lies left of any x the loop can reach.
    int lastX[3] = {-100, -100, -100};
    p.setRenderHint(QPainter::Antialiasing, true);
    for (; mt != m_marks.end() && mt->Time <= m_visEnd + onePx * 6; ++mt) {
        const int x = qRound(TimeToX(mt->Time));
        const int k = mt->Kind == 2 ? 2 : 1;
        if (x == lastX[k])
            continue;
        lastX[k] = x;
        ++painted;
        QPainterPath path;
        if (k == 1) {  // start-up: green triangle pointing up
            path.moveTo(x, my + 1);
            path.lineTo(x + 5, my + MarksRowHeight - 2);
            path.lineTo(x - 5, my + MarksRowHeight - 2);
            path.closeSubpath();
            p.fillPath(path, QColor(30, 150, 60));
        } else {  // shutdown: red square
            p.fillRect(QRect(x - 4, my + 2, 8, 8), QColor(200, 45, 45));
        }
    }

    // Marker 0: where a cut table ends, a downward triangle over the band.
    if (m_marker0Visible) {
        const double x = TimeToX(m_marker0);
        if (x >= -8 && x <= width() + 8) {
            QPainterPath tri;
            tri.moveTo(x - 7, RulerHeight - 2);
            tri.lineTo(x + 7, RulerHeight - 2);
            tri.lineTo(x, RulerHeight + 10);
            tri.closeSubpath();
            p.fillPath(tri, QColor(230, 120, 0));
            p.setPen(QPen(QColor(230, 120, 0), 1, Qt::DashLine));
            p.drawLine(QPointF(x, RulerHeight + 10), QPointF(x, band.bottom()));
        }
    }
    // Ticks and the frame are one-pixel lines, which smoothing could blur.
    p.setRenderHint(QPainter::Antialiasing, false);
    PaintRuler(p, ruler);
    p.setPen(QColor(190, 196, 206));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    m_lastPainted = painted;
}

// --- mouse ---------------------------------------------------------------------------------

void TTimeLine::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(e);
        return;
    }
    // mouseMoveEvent computes from these saved values and not from the previous move, so rounding
    // does not add up and a drag held at a limit follows again once the mouse returns.
    m_pressPos = e->position().toPoint();
    m_pressSelStart = std::min(m_selStart, m_selEnd);
    m_pressSelEnd = std::max(m_selStart, m_selEnd);
    m_pressVisStart = m_visStart;
    m_pressVisEnd = m_visEnd;
    m_drag = HitSelection(m_pressPos);
    if (m_drag == DragNone)
        m_drag = DragPan;
    if (m_drag != DragPan) {
        m_selStart = m_pressSelStart;
        m_selEnd = m_pressSelEnd;
    }
}

void TTimeLine::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (m_drag == DragNone) {
        const DragKind k = HitSelection(pos);
        setCursor(k == DragStart || k == DragEnd ? Qt::SizeHorCursor : k == DragMove ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return;
    }
    // Uses the span saved at the press. On a 600 pixel wide view of one day, 60 pixels make 0.1
    // day.
    const double dt = (m_pressVisEnd - m_pressVisStart) * (pos.x() - m_pressPos.x()) / std::max(1, width());
    switch (m_drag) {
    case DragMove: {
        // Keep the selection inside the log's time when moved as a whole.
        double d = dt;
        const double len = m_pressSelEnd - m_pressSelStart;
        // Limits the shift and not the two ends, so the length is kept. With a total of 0 to 10
        // and a selection of 2 to 5, a shift of 7 becomes 5 and gives 7 to 10. A selection longer
        // than the total range is held at its start only.
        if (m_pressSelStart + d < m_totalStart)
            d = m_totalStart - m_pressSelStart;
        if (m_pressSelEnd + d > m_totalEnd && len <= m_totalEnd - m_totalStart)
            d = m_totalEnd - m_pressSelEnd;
        m_selStart = m_pressSelStart + d;
        m_selEnd = m_pressSelEnd + d;
        setCursor(Qt::ClosedHandCursor);
        break;
    }
    case DragStart:
        m_selStart = std::clamp(m_pressSelStart + dt, m_totalStart, m_totalEnd);
        break;
    case DragEnd:
        m_selEnd = std::clamp(m_pressSelEnd + dt, m_totalStart, m_totalEnd);
        break;
    case DragPan:
        // Subtracted because the content follows the mouse: dragging right brings earlier times
        // into view. It returns early, as the selection has not changed.
        SetUserView(m_pressVisStart - dt, m_pressVisEnd - dt);
        return;
    case DragNone:
        return;
    }
    update();
    emit SelectionChanging(m_selStart, m_selEnd);
}

void TTimeLine::mouseReleaseEvent(QMouseEvent* e)
{
    const DragKind was = m_drag;
    // Cleared before the signals go out, so a slot that asks IsDragging gets false.
    if (e->button() == Qt::LeftButton)
        m_drag = DragNone;
    // A click released on the pixel where it was pressed reports no selection change, only
    // MouseReleased.
    if (was != DragNone && was != DragPan && e->button() == Qt::LeftButton && e->position().toPoint() != m_pressPos)
        emit SelectionChanged(m_selStart, m_selEnd);
    emit MouseReleased(e->button(), e->position().toPoint());
}

void TTimeLine::wheelEvent(QWheelEvent* e)
{
    // Fine-grained wheels and touchpads send parts of a 120 unit notch, so the rest is carried
    // over. Three events of 50 add up to 150: one step, with 30 left. The division rounds toward
    // zero, which makes this work in both directions.
    m_wheelRest += e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
    const int steps = m_wheelRest / 120;
    if (steps == 0) {
        e->accept();
        return;
    }
    m_wheelRest -= steps * 120;
    const double span = m_visEnd - m_visStart;
    if (e->modifiers() & Qt::ControlModifier) {
        // Zoom around the time under the mouse: up zooms in.
        const TDateTime pivot = XToTime(e->position().x());
        // One step up multiplies the span by 0.8, one step down by 1.25, so the two cancel out.
        const double f = std::pow(0.8, steps);
        const double newSpan = std::clamp(span * f, MinSpan, std::max(span, (m_totalEnd - m_totalStart) * 1.5));
        // The share of the view left of the mouse is kept. For a view of 0 to 10 with the mouse at
        // 4, one step up gives a span of 8 and a view of 0.8 to 8.8, where 4 is again at 40 %.
        const double ratio = span > 0 ? (pivot - m_visStart) / span : 0.5;
        SetUserView(pivot - newSpan * ratio, pivot - newSpan * ratio + newSpan);
    } else {
        // Pan a tenth of the view per step: up goes back in time.
        const double d = -span * 0.1 * steps;
        SetUserView(m_visStart + d, m_visEnd + d);
    }
    e->accept();
}

bool TTimeLine::event(QEvent* e)
{
    // Handled here because the hint depends on the point under the mouse, not on the widget as a
    // whole. An empty hint hides a tip still showing from another spot.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString hint = HintAt(help->pos());
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), TipHtml(hint), this, QRect(), 5000);
        return true;
    }
    return QWidget::event(e);
}
