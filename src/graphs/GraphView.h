#pragma once
#include "core/DateTimeU.h"
#include <QString>
#include <vector>

class TGraphLogData;

// The rules of a graph window's view and texts that are not drawing: the visible point
// range under the zoom and move buttons and the wheel, the "Time at cursor" label, the
// legend's three-state boxes, the names and titles of pictures and print jobs.
// Pure functions; any thread.

// A visible range of point indexes; span = To - From.
struct TPointRange {
    int From = 0;
    int To = 0;
    int Width() const { return To - From; }
    bool operator==(const TPointRange& o) const { return From == o.From && To == o.To; }
};

// Zoom in by 20 % of the span, split by the anchor fraction f (0.5 for the buttons); a span of
// 5 points or fewer stays.
TPointRange ZoomInRange(TPointRange r, double f = 0.5);
// Zoom out by 20 % of the span, at least 2 points.
TPointRange ZoomOutRange(TPointRange r, double f = 0.5);
// Shift by 10 % of the span (rounded up).
TPointRange MoveRange(TPointRange r, bool right);
// The anchor fraction of the wheel: where the point under the cursor lies in the range.
double AnchorFraction(TPointRange r, double pointIndex);

// "<html><u>Time at cursor</u>: <b>2012-05-17 10:20:30.5</b>" for point a of times, or the
// "(no data)" form with " &gt;" left of the data and "&lt; " right of it.
QString TimeAtCursorText(const std::vector<TDateTime>& times, int a);
// The time of a point as the cross-hair and breaks window show it: rounded to 0.1 s,
// "yyyy-mm-dd hh:nn:ss" + decimal separator + tenths.
QString PointTimeText(TDateTime t);

// Legend boxes: unchecked = hidden, checked = own Y axis, grey = drawn without its own axis.
enum class TLegendCheck { Unchecked, Checked, Grey };
// A click on the "Y" or "Yc" header: boxes that differ all become checked when any is checked,
// else grey; equal boxes move on unchecked -> grey -> checked -> unchecked. Where grey is not
// allowed it becomes checked.
std::vector<TLegendCheck> CycleLegendHeader(const std::vector<TLegendCheck>& boxes, bool greyAllowed);

// The picture name Save As proposes for the visible range [from, to] (clamped to the points):
// "SERIAL Gn (range).png" for a log, "<reference file without extension> (range).png" for a
// reference; empty when nothing is shown.
QString ProposedPictureName(const TGraphLogData& data, const std::vector<TDateTime>& times, int from, int to);
// The chart title of a picture or printout: for a log "device » title" and the log's
// description in double quotes; for a reference the title and the reference's description.
QString PictureTitle(const TGraphLogData& data, const QString& title);
