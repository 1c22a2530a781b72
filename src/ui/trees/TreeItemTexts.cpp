// The trees' item texts (captions and hints) and the pictures of their image list.
#include "ui/trees/TreeOperatorU.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "ui/FillArgs.h"
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
// "yyyy-mm-dd hh:nn:ss" (every log item shows two: built directly, not through a pattern).
QString TimeText(TDateTime t)
{
    // Each part is written from its last digit backwards and padded with zeros: month 3 gives '3'
    // at index 6, then '0' at index 5. The fixed positions add up to exactly 19 characters, so the
    // buffer is filled completely and needs no terminator.
    const TDateTimeParts p = DecodeDateTime(t);
    QChar buf[19];
    auto put = [&buf](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            buf[at + i] = QLatin1Char(static_cast<char>('0' + value % 10));
    };
    put(0, p.year, 4);
    buf[4] = QLatin1Char('-');
    put(5, p.month, 2);
    buf[7] = QLatin1Char('-');
    put(8, p.day, 2);
    buf[10] = QLatin1Char(' ');
    put(11, p.hour, 2);
    buf[13] = QLatin1Char(':');
    put(14, p.minute, 2);
    buf[16] = QLatin1Char(':');
    put(17, p.second, 2);
    return QString(buf, 19);
}
// Names and descriptions are free texts: shown as typed, never read as markup.
QString Esc(const QString& s) { return s.toHtmlEscaped(); }
// FillArgs is handed its arguments as strings, for %d as well, so numbers go through here first.
QString Num(qint64 n) { return QString::number(n); }
}  // namespace

// Gives an attribute to be spliced into a font tag. For "zh" it is empty, which leaves the tag at
// the normal text size; other languages get the text one step smaller.
QString TreeSmallSizeAttr(const QString& lang)
{
    return lang == QLatin1String("zh") ? QString() : QStringLiteral("size=\"-1\"");
}

// The one test for a loaded log: it decides the colours in LogCaption, the picture and colour in
// the tree, and whether LogHint has details to show.
bool LogHasSamples(const TGroupLog* log) { return log->MeasCount() > 0; }

QString DeviceCaption(const TDevice* device)
{
    return FillArgs(QStringLiteral("<html><b>%s</b>"), {Esc(device->Name())});
}

QString GroupCaption(const TGroup* group)
{
    // Num() counts from 0 and the caption from 1, so group 0 is shown as (1).
    return FillArgs(QStringLiteral("<html><i>%s</i> <font color=\"gray\">(%d)</font>"), {Esc(group->Name()), Num(group->Num() + 1)});
}

QString ChannelCaption(const TChannel* channel)
{
    // The unit is joined to the name before escaping, so one Esc call covers both: name "T1" with
    // unit "V" becomes "T1 [V]". A channel without a unit gets no empty brackets.
    QString name = channel->Name();
    if (!channel->ValueUnit().isEmpty())
        name += QStringLiteral(" [") + channel->ValueUnit() + QLatin1Char(']');
    return FillArgs(QStringLiteral("<html>%s <font color=\"gray\">(%d)</font>"), {Esc(name), Num(channel->Num() + 1)});
}

QString LogCaption(const TGroupLog* log, const QString& lang)
{
    const QString S = TreeSmallSizeAttr(lang);
    const bool loaded = LogHasSamples(log);
    // A log with samples gets distinct colours for start, end and description; one without gets
    // three greys in the same places, so both captions have the same layout.
    const QString c1 = loaded ? QStringLiteral("green") : QStringLiteral("#acacac");
    const QString c2 = loaded ? QStringLiteral("red") : QStringLiteral("#838383");
    const QString c3 = loaded ? QStringLiteral("navy") : QStringLiteral("gray");
    // Filled in two passes: the inner call puts the translated "Log %s" inside the font tag, and
    // the outer call fills the %s which that text brought along with the short name. A translation
    // therefore has to keep its %s.
    QString s = FillArgs(FillArgs(QStringLiteral("<html><font ") + S + QStringLiteral(">%s</font>"),
                          {QStringLiteral("<b>") + _("Log %s") + QStringLiteral("</b>")}),
                     {log->ShortName()});
    // Trimmed before the test, so a description of blanks adds no empty line to the caption.
    const QString desc = log->LogDesc().trimmed();
    if (!desc.isEmpty())
        s += FillArgs(QStringLiteral("<font color=\"black\" size=\"-1\"><br></font><font color=\"") + c3 +
                      QStringLiteral("\" size=\"-1\">%s</font>"),
                  {Esc(desc)});
    // A finished log shows two time lines, start and end. For an unfinished one only the start is
    // shown, and its end time is not asked for.
    if (log->LogFinished())
        s += FillArgs(QStringLiteral("<br>&nbsp;<font ") + S + QStringLiteral(" color=\"") + c1 +
                      QStringLiteral("\">%s</font><br>&nbsp;<font size=\"-1\" color=\"") + c2 +
                      QStringLiteral("\">%s</font>"),
                  {TimeText(log->CreatedLogTime()), TimeText(log->FinishedLogTime())});
    else
        s += FillArgs(QStringLiteral("<br>&nbsp;<font ") + S + QStringLiteral(" color=\"") + c1 + QStringLiteral("\">%s</font>"),
                  {TimeText(log->CreatedLogTime())});
    return s;
}

QString DeviceHint(const TDevice* device, TDateTime nextDownload)
{
    // A device without logs gets this short hint only; name, serial number and times are left out.
    if (!device->HasLogs())
        return FillArgs(QStringLiteral("%s<br><i><font color=\"gray\">") + _("No measurements") + QStringLiteral("</font></i>"),
                    {QStringLiteral("<html>")});
    // The translated labels are joined outside FillArgs, so only the fixed pieces are read as
    // patterns and a percent sign in a translation stays plain text.
    QString s = QStringLiteral("<html><u>") + _("Name") + FillArgs(QStringLiteral("</u>: <b>%s</b>"), {Esc(device->Name())}) +
                QStringLiteral("<br><u>") + _("Serial") + FillArgs(QStringLiteral("</u>: %s"), {Esc(device->SerialNo())});
    if (device->NetSrvAct())
        s += QStringLiteral("<br><u>") + _("Net addr") +
             FillArgs(QStringLiteral("</u>: %s:%d"), {Esc(device->GetAddress()), Num(device->NetPort())});
    s += QStringLiteral("<br><u>") + _("Add time") +
         FillArgs(QStringLiteral("</u>: %s"), {FormatDateTime(QStringLiteral("c"), device->AddTime())});
    // A time of 0 means that none is known and is shown as "soon"; the tree operator passes 0 when
    // it has no provider for download times.
    if (device->NetAutoLDL())
        s += QStringLiteral("<br><u>") + _("Next download time") +
             FillArgs(QStringLiteral("</u>: %s"),
                  {nextDownload == 0 ? _("soon")
                                     : FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), nextDownload,
                                                      TFormatSettings::Invariant())});
    return s;
}

QString GroupHint(const TGroup* group)
{
    QString s = QStringLiteral("<html>");
    const QString desc = group->Desc().trimmed();
    if (!desc.isEmpty())
        s += QStringLiteral("<u>") + _("Description") + FillArgs(QStringLiteral("</u>: %s<br>"), {Esc(desc)});
    // All three counts come from the same list; every line ends with a break, so another line can
    // be added without touching the ones before it.
    const TGroupLogs* logs = group->Logs();
    s += QStringLiteral("<u>") + _("Number of all logs") + FillArgs(QStringLiteral("</u>: %d<br>"), {Num(logs->Count())});
    s += QStringLiteral("<u>") + _("Number of visible logs") + FillArgs(QStringLiteral("</u>: %d<br>"), {Num(logs->CountChecked())});
    s += QStringLiteral("<u>") + _("Number of cached logs") + FillArgs(QStringLiteral("</u>: %d<br>"), {Num(logs->CountWithData())});
    return s;
}

QString LogHint(const TGroupLog* log)
{
    // Returns before the sample times, period and channels are read, so the rest of the method can
    // count on at least one sample.
    if (!LogHasSamples(log))
        return QStringLiteral("<html>") + FillArgs(QStringLiteral("<font color=\"grey\">%s</font>"), {_("Click to get more information...")});
    const TDateTime first = log->StartLogTimeMeas(), last = log->EndLogTimeMeas();
    // The difference of two date values is in days and is converted first: samples half a day
    // apart give 43200 seconds. The logging period below goes in without such a conversion.
    const QString span = LongDurationText(_("w"), _("d"), _("h"), _("m"), _("s"), DaysToSeconds(last - first), true,
                                          false, 0, false);
    const QString period = DurationText(_("h"), _("m"), _("s"), log->LogPeriod(), true, false, 3, false);
    return QStringLiteral("<html>") + QStringLiteral("<u>") + _("Samples") +
           FillArgs(QStringLiteral("</u>: %s (%s)<br>"), {Num(log->MeasCount()), span}) + QStringLiteral("<u>") +
           _("First sample") + FillArgs(QStringLiteral("</u>: %s<br>"), {FormatDateTime(QStringLiteral("c"), first)}) +
           QStringLiteral("<u>") + _("Last sample") +
           FillArgs(QStringLiteral("</u>: %s<br>"), {FormatDateTime(QStringLiteral("c"), last)}) + QStringLiteral("<u>") +
           _("Logging period") + FillArgs(QStringLiteral("</u>: %s<br>"), {period}) + QStringLiteral("<u>") + _("Channels") +
           FillArgs(QStringLiteral("</u>: %s<br>"), {log->Channels()->NumbersText()});
}

QString ChannelHint(const TChannel* channel)
{
    // The number is shown counting from 1, as in ChannelCaption, so hint and caption agree.
    return QStringLiteral("<html><u>") + _("Channel name") + FillArgs(QStringLiteral("</u>: <b>%s</b><br>"), {Esc(channel->Name())}) +
           QStringLiteral("<u>") + _("Channel number") + FillArgs(QStringLiteral("</u>: %d<br>"), {Num(channel->Num() + 1)});
}

QString RefTitle(const TRefTreeEntry& ref)
{
    // Falls back to the creation time when the name is empty or blank. The result is plain text,
    // not markup: a caller that builds HTML has to escape it, as RefCaption does.
    const QString name = ref.Name.trimmed();
    return name.isEmpty() ? FillArgs(_("Ref %s"), {TimeText(ref.CreationTime)}) : name;
}

QString RefCaption(const TRefTreeEntry& ref, const QString& lang)
{
    const QString S = TreeSmallSizeAttr(lang);
    // In the second line the red font is nested in the green one, while the black one around the
    // division sign closes before it. The closing tags have to keep that order, or the end time
    // takes the wrong colour.
    return FillArgs(QStringLiteral("<html><font ") + S + QStringLiteral("><b>%s</b></font>"), {Esc(RefTitle(ref))}) +
           FillArgs(QStringLiteral("<br>&nbsp;<font ") + S +
                    QStringLiteral(" color=\"green\">%s<font color=\"black\">&nbsp;&#247;&nbsp;</font><font "
                                   "color=\"red\">%s</font></font>"),
                {TimeText(ref.StartTime), TimeText(ref.EndTime)});
}

QString RefHint(const TRefTreeEntry& ref, const QString& lang)
{
    QString s = QStringLiteral("<html>") + QStringLiteral("<u>") + _("Filename") +
                FillArgs(QStringLiteral("</u>: %s"), {Esc(ref.FileName)}) + QStringLiteral("<br><u>") + _("Creation time") +
                FillArgs(QStringLiteral("</u>: %s"), {TimeText(ref.CreationTime)});
    const QString desc = ref.Description.trimmed();
    // Only the test uses the trimmed text; what is shown keeps its leading and trailing blanks and
    // lines. Escaping has to come before the line breaks are replaced, otherwise the inserted <br>
    // tags would be escaped too and appear as text.
    if (!desc.isEmpty())
        s += QStringLiteral("<br><br><font ") + TreeSmallSizeAttr(lang) +
             FillArgs(QStringLiteral(" color=\"navy\">%s</font>"), {Esc(ref.Description).replace(QLatin1Char('\n'), QStringLiteral("<br>"))});
    return s;
}

// --- pictures --------------------------------------------------------------------------
namespace {
// Draws on a grid of 16 by 16 units whatever the pixel size: for size 32 the painter is scaled by
// 2, and pen widths grow with it. New shapes should use coordinates from 0 to 16.
QPixmap DrawImage(int index, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    // The flag data switches body and display from greys to colours. The flag net adds a round
    // badge with a plus sign; it is drawn last because it covers the lower right corner of the
    // body.
    auto device = [&](bool data, bool net) {
        p.setPen(QPen(QColor(0x2b, 0x3a, 0x4a), 0.8));
        p.setBrush(data ? QColor(0x3d, 0x7e, 0xc9) : QColor(0xb4, 0xbb, 0xc3));
        p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.8, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(data ? QColor(0xd8, 0xf5, 0xd0) : QColor(0xee, 0xee, 0xee));
        p.drawRect(QRectF(3.5, 5, 7, 4));
        p.setBrush(QColor(0xff, 0xff, 0xff, 200));
        p.drawEllipse(QPointF(12.3, 6), 0.9, 0.9);
        p.drawEllipse(QPointF(12.3, 9), 0.9, 0.9);
        if (net) {
            p.setPen(QPen(Qt::white, 0.8));
            p.setBrush(QColor(0x2e, 0xa0, 0x43));
            p.drawEllipse(QPointF(12.2, 12.2), 3.3, 3.3);
            p.setPen(QPen(Qt::white, 1.1));
            p.drawLine(QPointF(10.6, 12.2), QPointF(13.8, 12.2));
            p.drawLine(QPointF(12.2, 10.6), QPointF(12.2, 13.8));
        }
    };
    // Page with a cut upper right corner and a chart line on it; the two colours are all that
    // differs between its uses.
    auto document = [&](const QColor& edge, const QColor& line) {
        p.setPen(QPen(edge, 0.9));
        p.setBrush(Qt::white);
        QPainterPath path;
        path.moveTo(3, 1.5); path.lineTo(10, 1.5); path.lineTo(13, 4.5); path.lineTo(13, 14.5); path.lineTo(3, 14.5);
        path.closeSubpath();
        p.drawPath(path);
        p.setPen(QPen(line, 1.3));
        // drawPath fills open paths as well, as if they were closed, so the brush is switched off
        // for the chart line.
        p.setBrush(Qt::NoBrush);
        QPainterPath chart;
        chart.moveTo(4.5, 11.5); chart.lineTo(6.5, 8); chart.lineTo(8.5, 10); chart.lineTo(11.5, 5.5);
        p.drawPath(chart);
    };
    // For 0 to 3 the number works like two flags: 2 stands for data and 1 for net, so 3 is
    // device(true, true). The tree operators use 4 for groups, 5 for loaded logs, 6 for channels
    // and 7 for references.
    switch (index) {
    case 0: device(false, false); break;
    case 1: device(false, true); break;
    case 2: device(true, false); break;
    case 3: device(true, true); break;
    case 4: {
        p.setPen(QPen(QColor(0xa8, 0x7a, 0x16), 0.8));
        p.setBrush(QColor(0xf2, 0xc1, 0x4e));
        QPainterPath path;
        path.moveTo(1.5, 3); path.lineTo(6, 3); path.lineTo(7.5, 4.5); path.lineTo(14.5, 4.5); path.lineTo(14.5, 13);
        path.lineTo(1.5, 13); path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case 5: document(QColor(0x6a, 0x2c, 0x8a), QColor(0x8e, 0x3c, 0xc0)); break;
    case 6: {
        p.setPen(QPen(QColor(0x13, 0x8d, 0x90), 1.5));
        QPainterPath wave;
        wave.moveTo(1.5, 8);
        wave.cubicTo(4, 1.5, 5.5, 1.5, 8, 8);
        wave.cubicTo(10.5, 14.5, 12, 14.5, 14.5, 8);
        p.drawPath(wave);
        break;
    }
    case 7: {
        p.setPen(QPen(QColor(0x5b, 0x1f, 0x73), 0.8));
        p.setBrush(QColor(0x9b, 0x4d, 0xca));
        QPainterPath path;
        path.moveTo(4, 1.5); path.lineTo(12, 1.5); path.lineTo(12, 14.5); path.lineTo(8, 11); path.lineTo(4, 14.5);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    // Also a regular case: the device tree asks for number 8 for a log without samples and gets
    // this grey page.
    default: document(QColor(0x9a, 0x9a, 0x9a), QColor(0xb8, 0xb8, 0xb8)); break;
    }
    return pm;
}
}  // namespace

QIcon TreeImage(int index)
{
    // Each picture is drawn once and then shared by all items that show it. The table has no lock
    // and pixmaps belong to the GUI thread, so calls must come from there.
    static QHash<int, QIcon> cache;
    auto it = cache.find(index);
    if (it != cache.end())
        return *it;
    QIcon icon;
    icon.addPixmap(DrawImage(index, 16));
    // The second size gives the icon a sharp picture where 16 units take 32 pixels, as on a
    // display scaled by 2.
    icon.addPixmap(DrawImage(index, 32));
    cache.insert(index, icon);
    return icon;
}
