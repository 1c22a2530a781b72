/*
 * Computes the visible point range of a graph and builds the texts and legend states around it.
 * The range functions take a range by value and return a new one without clamping it to the data,
 * so a result may start below 0 or end past the last point. Functions that index the times
 * therefore check or clamp the index themselves. The wheel's anchor from AnchorFraction is meant
 * as the f of both zoom functions.
 */
#include "graphs/GraphView.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "graphs/GraphLogData.h"
#include "graphs/LogReference.h"
#include <QFileInfo>
#include <algorithm>
#include <cmath>

TPointRange ZoomInRange(TPointRange r, double f)
{
    const int w = r.Width();
    if (w == 0)
        return r;
    const double c = w * 20.0 / 100.0;
    // True from a span of 6 on. For 0..100 and f = 0.25, c is 20, so From moves to 5 and To to 85,
    // which keeps point 25 at a quarter of the range.
    if (std::ceil(c) > 1) {
        r.From += static_cast<int>(RoundHalfEven(c * f));
        r.To -= static_cast<int>(RoundHalfEven(c * (1 - f)));
    }
    return r;
}

TPointRange ZoomOutRange(TPointRange r, double f)
{
    const int w = r.Width();
    if (w == 0)
        return r;
    const double c = w * 20.0 / 100.0;
    // The minimum of 2 holds up to a span of 10; without it small spans would round to no change.
    // 0..10 with f = 0.5 becomes -1..11.
    const double g = std::ceil(c) > 2 ? c : 2.0;
    r.From -= static_cast<int>(RoundHalfEven(g * f));
    r.To += static_cast<int>(RoundHalfEven(g * (1 - f)));
    return r;
}

TPointRange MoveRange(TPointRange r, bool right)
{
    // Rounding up moves even a span of 5 by one point. Both ends shift equally, so the span is
    // kept.
    const int d = static_cast<int>(std::ceil(r.Width() * 10.0 / 100.0));
    r.From += right ? d : -d;
    r.To += right ? d : -d;
    return r;
}

double AnchorFraction(TPointRange r, double pointIndex)
{
    const int w = r.Width();
    // Avoids dividing by zero; an empty range counts as anchored in its middle.
    if (w == 0)
        return 0.5;
    return std::clamp((pointIndex - r.From) / w, 0.0, 1.0);
}

QString PointTimeText(TDateTime t)
{
    const QChar sep = TFormatSettings::System().DecimalSeparator;
    // Rounding must come before the cut: 20.96 s becomes 21.0, where cutting alone would show
    // 20.9. The separator is quoted so that the formatter takes it literally.
    QString s = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss\"%1\"zzz").arg(sep), RoundTime(0.1, t));
    s.chop(2);
    return s;
}

QString TimeAtCursorText(const std::vector<TDateTime>& times, int a)
{
    QString time;
    if (a >= 0 && a < static_cast<int>(times.size())) {
        time = PointTimeText(times[static_cast<size_t>(a)]);
    } else {
        time = QStringLiteral("(") + _("no data") + QStringLiteral(")");
        if (a < 0)
            time += QStringLiteral(" &gt;");
        else
            time = QStringLiteral("&lt; ") + time;
    }
    return QStringLiteral("<html><u>") + _("Time at cursor") + QStringLiteral("</u>: <b>") + time +
           QStringLiteral("</b>");
}

std::vector<TLegendCheck> CycleLegendHeader(const std::vector<TLegendCheck>& boxes, bool greyAllowed)
{
    if (boxes.empty())
        return boxes;
    const bool equal = std::all_of(boxes.begin(), boxes.end(), [&](TLegendCheck b) { return b == boxes.front(); });
    TLegendCheck next;
    if (!equal) {
        const bool anyChecked = std::any_of(boxes.begin(), boxes.end(), [](TLegendCheck b) { return b == TLegendCheck::Checked; });
        // Differing boxes with none checked can only be a mix of unchecked and grey.
        next = anyChecked ? TLegendCheck::Checked : TLegendCheck::Grey;
    } else {
        switch (boxes.front()) {
        case TLegendCheck::Unchecked:
            next = TLegendCheck::Grey;
            break;
        case TLegendCheck::Grey:
            next = TLegendCheck::Checked;
            break;
        default:
            next = TLegendCheck::Unchecked;
            break;
        }
    }
    // Without grey the header just switches between checked and unchecked.
    if (next == TLegendCheck::Grey && !greyAllowed)
        next = TLegendCheck::Checked;
    return std::vector<TLegendCheck>(boxes.size(), next);
}

QString ProposedPictureName(const TGraphLogData& data, const std::vector<TDateTime>& times, int from, int to)
{
    const int n = static_cast<int>(times.size());
    // With no points the clamps below would get an upper bound of -1, which std::clamp does not
    // allow.
    if (!data.HasSource() || n == 0)
        return QString();
    const TDateTime a = times[static_cast<size_t>(std::clamp(from, 0, n - 1))];
    const TDateTime b = times[static_cast<size_t>(std::clamp(to, 0, n - 1))];
    const QString range = TimeRangeText(false, true, QStringLiteral("-"), a, b, QStringLiteral("_"), QString(), QString());
    if (data.IsReference())
        return QStringLiteral("%1 (%2).png").arg(QFileInfo(data.Reference()->Filename).completeBaseName(), range);
    const TGroup* group = data.Log()->ParentGroup();
    const TDevice* device = group ? group->ParentDevice() : nullptr;
    // Num() counts from 0 and the name from 1, so group 0 gives "G1"; a log without a group also
    // gets 1.
    return QStringLiteral("%1 G%2 (%3).png")
        .arg(device ? device->SerialNo() : QString(), QString::number(group ? group->Num() + 1 : 1), range);
}

QString PictureTitle(const TGraphLogData& data, const QString& title)
{
    QString t = title;
    QString desc;
    if (data.IsLog()) {
        t = QStringLiteral("%1 \u00BB %2").arg(data.DeviceName(), title);
        desc = data.Description().trimmed();
    } else if (data.IsReference()) {
        desc = data.Reference()->Description.trimmed();
    }
    // A description of blanks alone was trimmed to nothing and adds no empty quotes.
    if (!desc.isEmpty())
        t += QStringLiteral(" \"") + desc + QStringLiteral("\"");
    return t;
}
