/*
 * Turns a loaded report into a print job: log details become title, header and footer texts, and
 * the dataset becomes a grid source whose cell texts are made on demand. PrintReportToPdf runs the
 * whole path, from preparing a TPrintGrid through choosing the orientation to writing the file.
 * The grid source keeps a reference to the dataset inside TMeasData, so that dataset must stay
 * alive until printing has ended.
 */
#include "reports/PrintTableU.h"
#include "config/DevConfLst.h"
#include "core/FileError.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "reports/MeasData.h"
#include "reports/PdfFile.h"
#include "reports/ReportTexts.h"
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QPdfWriter>
#include <QTransform>

// A log without a group, or a group without a device, leaves the matching names empty; GroupNum
// then stays 0, which the texts show as 1.
TPrintReportInfo PrintReportInfoOf(const TGroupLog& log, const TReportRange& range)
{
    TPrintReportInfo info;
    info.LogShortName = log.ShortName();
    info.LogNum = log.Num();
    info.LogDesc = log.LogDesc();
    info.Range = range;
    if (const TGroup* group = log.ParentGroup()) {
        info.GroupName = group->Name();
        info.GroupNum = group->Num();
        if (const TDevice* device = group->ParentDevice()) {
            info.DeviceName = device->Name();
            info.SerialNo = device->SerialNo();
        }
    }
    return info;
}

TPrintGridSource ReportPrintSource(const TMeasData& meas, const TFormatSettings& fmt, const QFont& font,
                                   const QList<int>& screenWidths)
{
    // The cell function captures this reference but copies channels and fmt, so the returned
    // source may outlive fmt but not the dataset.
    const TReportDataset& ds = meas.qryMeas();
    const QList<TReportChannel> channels = meas.Channels();
    const QStringList captions = ReportColumnCaptions(channels);
    TPrintGridSource source;
    source.RowCount = ds.RowCount();
    const QChar decimal = fmt.DecimalSeparator;
    // Columns beyond the dataset's channels stay empty, as in the grid.
    source.CellText = [&ds, channels, fmt, decimal](int row, int column) -> QString {
        if (column == 0)
            return QString::number(ds.Id(row));
        if (column == 1)
            return SampleTimeText(ds.Time(row), decimal);
        // Columns 0 and 1 are id and time, so column 4 reads channel 2. The bounds tests must come
        // before IsNull, because the dataset's accessors index their vectors unchecked.
        const int k = column - 2;
        if (k >= ds.ChannelCount() || k >= channels.size() || ds.IsNull(row, k))
            return QString();
        return ChannelValueText(channels[k], ds.Value(row, k), fmt);
    };
    const QFontMetrics metrics(font);
    // Measuring at most 100 rows bounds the cost for long reports; a wider text further down does
    // not widen the column.
    const int sampleRows = qMin(ds.RowCount(), 100);
    for (int c = 0; c < captions.size(); ++c) {
        TPrintGridColumn col;
        col.Title = captions.at(c);
        col.FieldName = c == 0 ? QStringLiteral("id") : c == 1 ? QStringLiteral("sample_time")
                                                               : QStringLiteral("ch%1").arg(c - 2);
        col.Alignment = c == 1 ? 2 : 1;
        col.TitleAlignment = 2;
        col.Font = col.TitleFont = font;
        // value() gives 0 for an index past the end of the list, so a short or empty list leads to
        // the fitting below.
        int width = screenWidths.value(c);
        if (width <= 0) {
            width = metrics.horizontalAdvance(col.Title);
            for (int r = 0; r < sampleRows; ++r)
                width = qMax(width, metrics.horizontalAdvance(source.CellText(r, c)));
            width += 12;
        }
        col.ScreenWidth = width;
        source.Columns.append(col);
    }
    return source;
}

bool PreferLandscape(const TPrintGridSource& source, bool rowNumbers)
{
    constexpr double kScreenDpi = 96, kPrinterDpi = 600;
    const double a4PortraitWidthDots = 210.0 / 25.4 * kPrinterDpi;
    const TPrintGrid defaults;
    double width = rowNumbers ? TPrintGrid::RowNumberScreenWidth : 0;
    for (const TPrintGridColumn& c : source.Columns)
        width += c.ScreenWidth;
    // Compares in printer dots: 210 mm at 600 dpi is about 4960 dots, less the default margins of
    // 240 and 60 leaves about 4660, or some 745 screen pixels. With the 30 pixel number column,
    // columns totalling 700 stay portrait (4562.5 dots) and columns totalling 720 go landscape
    // (4687.5). Margins changed on a particular job are not considered.
    return width / kScreenDpi * kPrinterDpi > a4PortraitWidthDots - defaults.LeftMargin - defaults.RightMargin;
}

TPrintGridHelper::TPrintGridHelper(const TPrintGridSource& grid, const TPrintReportInfo& info) : m_grid(grid), m_info(info) {}

QString TPrintGridHelper::TaskTitle() const
{
    // GroupNum is raised by one but LogNum is used as it is: group 0, log 3, ids 1 to 500 end the
    // title with "G1:L3 (1-500)".
    return QStringLiteral("%1 %2 - %3 G%4:L%5 (%6-%7)")
        .arg(ProductInfo().ProductName, _("Table"), m_info.SerialNo)
        .arg(m_info.GroupNum + 1)
        .arg(m_info.LogNum)
        .arg(m_info.Range.FirstId)
        .arg(m_info.Range.LastId);
}

void TPrintGridHelper::Prepare(TPrintGrid& grid, const QImage& banner) const
{
    // A 200 x 600 banner becomes 600 x 200. Either branch gives the job its own image, and a null
    // banner leaves grid.Banner as it was.
    if (!banner.isNull())
        grid.Banner = banner.height() > banner.width() ? banner.transformed(QTransform().rotate(90)) : banner.copy();
    grid.SetDBGrid(m_grid);
    grid.PageText = _("Page");
    const TPrintReportInfo& i = m_info;
    grid.Header.AddLine(0, _("Report of log number") + QStringLiteral(" %1").arg(i.LogShortName), 0, true, 12);
    grid.Header.AddLine(0, _("Printed on") + QLatin1Char(' ') +
                               QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm")), 1, false, 8);
    QString device = _("Device") + QStringLiteral(": %1 (%2)     ").arg(i.DeviceName, i.SerialNo) + _("Group") +
                     QStringLiteral(": %1 (%2)     ").arg(i.GroupName).arg(i.GroupNum + 1);
    if (!i.LogDesc.trimmed().isEmpty())
        device += _("Description") + QStringLiteral(": ") + i.LogDesc;
    grid.Header.AddLine(1, device, 0, true, 8);
    grid.Header.AddLine(2, _("Time range") + QStringLiteral(": ") +
                               TimeRangeText(true, true, QStringLiteral(" ... "), i.Range.StartTime, i.Range.EndTime,
                                             QStringLiteral(" "), QStringLiteral("-"), QStringLiteral(":")),
                        0, true, 8);
    grid.Header.AddLine(3, QStringLiteral(" "), 0, false, 8);
    grid.Footer.AddLine(0, _("End of report"), 0, true, 8);
    grid.Footer.AddLine(1, QStringLiteral("(%1  v%2)").arg(ProductInfo().ProductName, VersionText(3)), 0, false, 6);
    grid.TaskTitle = TaskTitle();
}

int PrintReportToPdf(const QString& fileName, const TPrintGridSource& source, const TPrintReportInfo& info,
                     const QImage& banner, const std::function<void(const QString&)>& onMessage)
{
    TPrintGrid grid;
    TPrintGridHelper(source, info).Prepare(grid, banner);
    TPdfPage page;
    // The page and the grid must get the same orientation. This has to be settled before
    // WritePdfFile, which receives the page.
    if (PreferLandscape(source, grid.RowNumbers))
        page.Orientation = grid.PrintOrientation = QPageLayout::Landscape;
    grid.OnLogChangeEvent = onMessage;
    // Print's result can be ignored: PrintDialog keeps its default of false here, so no dialog can
    // cancel the job. PageCount is meaningful only after this call.
    WritePdfFile(fileName, grid.TaskTitle, page, [&grid](QPdfWriter& pdf) { grid.Print(pdf); });
    return grid.PageCount();
}
