// The graph window's pictures: copy, save, print, and the breaks window.
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "graphs/LogReference.h"
#include "reports/PdfFile.h"
#include "storage/SampleQueries.h"
#include "ui/FillArgs.h"
#include "ui/SaveFolder.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/PrintSetup.h"
#include "ui/graphs/GraphLegend.h"
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

namespace {

// Draws the chart, laid out at size (screen pixels), as lines and text into target.
void DrawChart(TGraphChart* chart, QCPPainter& painter, const QRectF& target, QSize size)
{
    painter.save();
    painter.translate(target.topLeft());
    // The chart is laid out in screen pixels and stretched to the target: 960 pixels on 6000 dots
    // gives a factor of 6.25, and the text grows with the lines.
    painter.scale(target.width() / size.width(), target.height() / size.height());
    // Vector mode also makes TLayerPicture::Draw paint its marks directly, so they do not end up
    // as an image in the PDF or SVG.
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    chart->toPainter(&painter, size.width(), size.height());
    painter.restore();
}

}  // namespace

QStringList TGraphForm::RenderCaptions(bool withYc) const
{
    QStringList captions;
    const bool common = LogDataConst().CommonScale();
    // Adds one entry for each row, empty when the row is hidden or unchecked, so a caption's index
    // remains its channel row.
    for (int c = 0; c < TGraphLegend::Rows; ++c) {
        QString caption;
        // isHidden() asks about the row itself; isVisible() would also be false while the window
        // around it is not shown.
        if (!m_legend->chb[static_cast<size_t>(c)]->isHidden() && m_legend->VisState(c) != TLegendCheck::Unchecked) {
            caption = m_legend->chb[static_cast<size_t>(c)]->text();
            // The suffix needs a printout, separate scales and a ticked "Yc" box: a row "Temp"
            // then becomes "Temp / Yc".
            if (withYc && !common && m_legend->chbCom[static_cast<size_t>(c)]->isChecked())
                caption += QStringLiteral(" / ") + QStringLiteral("Yc");
        }
        captions << caption;
    }
    return captions;
}

// Puts the chart into its render state, which the caller must end with EndRender(); the callers
// here do so with a scope guard, so that an exception ends it too. A printout gets the "Yc"
// suffixes and no bands, a picture the reverse. The returned title goes into the PDF or SVG
// document.
QString TGraphForm::BeginChartRender(bool printout)
{
    TGraphChart::TRenderOptions o;
    o.Title = PictureTitle(LogData(), m_chart->Title());
    o.Captions = RenderCaptions(printout);
    const QPointF f = LegendFractions();
    o.LegendFx = f.x();
    o.LegendFy = f.y();
    o.Bands = !printout;
    m_chart->BeginRender(o);
    return o.Title;
}

QPointF TGraphForm::LegendFractions() const
{
    const QRect plot = m_chart->axisRect()->rect();
    // Also keeps the divisions below from running on a plot without width or height.
    if (m_legend->isHidden() || plot.width() <= 0 || plot.height() <= 0)
        return QPointF(0.02, 0.02);
    if (!m_legend->Moved)
        return QPointF(-1, 0.0);  // beside the plot, where the panel is
    // The panel's corner as a share of the plot: with the plot starting at 50 and 800 wide, a
    // panel at x 250 gives 0.25. The limit of 0.9 keeps the corner inside the plot when the panel
    // was dragged past its edge.
    return QPointF(std::clamp(double(m_legend->x() - plot.left()) / plot.width(), 0.0, 0.9),
                   std::clamp(double(m_legend->y() - plot.top()) / plot.height(), 0.0, 0.9));
}

QImage TGraphForm::GraphToBitmap(QSize size)
{
    if (!size.isValid() || size.isEmpty())
        size = m_chart->size();
    BeginChartRender(false);
    // Runs after the image has been made, on return as well as on an exception.
    auto restore = qScopeGuard([this] { m_chart->EndRender(); });
    return m_chart->toPixmap(size.width(), size.height()).toImage();
}

void TGraphForm::SaveGraphPicture(const QString& file, QSize size)
{
    if (!size.isValid() || size.isEmpty())
        size = m_chart->size();
    const QString ext = QFileInfo(file).suffix().toLower();
    // Stays -1 for the vector formats and for unknown extensions; the other values tell
    // SavePicture the format.
    int kind = -1;
    if (ext == QLatin1String("bmp"))
        kind = 0;
    else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        kind = 1;
    else if (ext == QLatin1String("png"))
        kind = 2;
    if (kind >= 0) {
        SavePicture(GraphToBitmap(size), kind, file);
        return;
    }
    // Checked before BeginChartRender, so an unknown extension throws with no render started.
    if (ext != QLatin1String("pdf") && ext != QLatin1String("svg"))
        throw std::runtime_error(_("Unknown file format!").toStdString());
    // Vector pictures: the same render as the bitmap, drawn as lines and text.
    const QString title = BeginChartRender(false);
    auto restore = qScopeGuard([this] { m_chart->EndRender(); });
    const QRectF target(QPointF(0, 0), QSizeF(size));
    if (ext == QLatin1String("pdf")) {
        // One page of the picture's size at 96 dots per inch: a pixel of the picture is a dot.
        TPdfPage page;
        // A width of 960 pixels becomes 720 points, which at 96 dots per inch is 960 dots again.
        // ExactMatch stops Qt from taking a standard paper size that is merely close.
        page.Size = QPageSize(QSizeF(size.width() * 72.0 / 96.0, size.height() * 72.0 / 96.0), QPageSize::Point, QString(),
                              QPageSize::ExactMatch);
        page.Resolution = 96;
        WritePdfFile(file, title, page, [&](QPdfWriter& pdf) {
            QCPPainter painter(&pdf);
            DrawChart(m_chart, painter, target, size);
        });
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failure
    // before that leaves an existing picture untouched.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error(FillArgs(_("Cannot write \"%s\": %s"), {file, out.errorString()}).toStdString());
    {
        // The inner block ends the painter and then the generator, so the SVG is written out
        // completely before commit() below.
        QSvgGenerator svg;
        svg.setOutputDevice(&out);
        svg.setSize(size);
        // One unit of the drawing is one pixel of the picture, which matches the target rectangle.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QCPPainter painter(&svg);
        DrawChart(m_chart, painter, target, size);
    }
    if (!out.commit())
        throw std::runtime_error(FillArgs(_("Cannot write \"%s\": %s"), {file, out.errorString()}).toStdString());
}

void TGraphForm::actGraphCopyExecute()
{
    if (!m_man->Description().Enabled)
        return;
    QApplication::clipboard()->setImage(GraphToBitmap());
}

void TGraphForm::actGraphSaveAsExecute()
{
    const TChartDescription& d = m_man->Description();
    const TPointRange r = m_chart->Range();
    const QString proposed = ProposedPictureName(LogData(), d.Times, r.From, r.To);
    if (proposed.isEmpty())
        return;
    const QStringList filters = {_("Portable Network Graphics (*.png)"), _("Bitmap File (*.bmp)"),
                                 _("JPEG Image File (*.jpg)"), _("PDF Document (*.pdf)"), _("SVG Drawing (*.svg)")};
    static const char* const exts[] = {".png", ".bmp", ".jpg", ".pdf", ".svg"};
    int index = 1;
    QString file = Dialogs().AskSavePicture(LastSaveFolder(), proposed, filters, index);
    if (file.isEmpty())
        return;
    // The chosen filter decides the format, since SaveGraphPicture goes by the extension:
    // "graph.bmp" with the first filter is saved as "graph.png". The index counts from 1, the
    // array from 0.
    if (index >= 1 && index <= 5) {
        const QFileInfo fi(file);
        file = QDir(fi.path()).filePath(fi.completeBaseName() + QLatin1String(exts[index - 1]));
    }
    try {
        SaveGraphPicture(file);
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return;
    }
    // The folder is remembered and the question asked only for a file that is really there.
    if (!QFileInfo::exists(file))
        return;
    RememberSaveFolder(file);
    const QString text = FillArgs(_("File \"%s\" has been saved."), {QDir::toNativeSeparators(file)}) +
                         QStringLiteral("\r\n\r\n") + _("Do you want to open this file with the default program?");
    if (Prompt().AskYesNo(ProductInfo().ProductName, text, IUserPrompt::Icon::Question, true) == IUserPrompt::Answer::Yes)
        Dialogs().OpenWithDefaultProgram(file);
}

QString TGraphForm::PrintJobTitle() const
{
    const QString app = ProductInfo().ProductName;
    const TGraphLogData& d = LogDataConst();
    if (d.IsLog() && m_range) {
        const TGroupLog* log = d.Log();
        const TGroup* group = log->ParentGroup();
        // A log without a group has no device either; the title then has an empty serial number
        // and group 1.
        const TDevice* device = group ? group->ParentDevice() : nullptr;
        // Num() of a group counts from 0 and is printed from 1, while the log's number is printed
        // as it is: group 0, log 3 and samples 10 to 250 give "G1:L3 (10-250)".
        return QStringLiteral("%1 %2 - %3 G%4:L%5 (%6-%7)")
            .arg(app, _("Graph"), device ? device->SerialNo() : QString())
            .arg(group ? group->Num() + 1 : 1)
            .arg(log->Num())
            .arg(m_range->FirstId)
            .arg(m_range->LastId);
    }
    // A reference (or nothing generated yet): its name stands for the log fields.
    return QStringLiteral("%1 %2 - %3").arg(app, _("Graph"), d.IsReference() ? d.Reference()->Name : windowTitle());
}

void TGraphForm::btnPrintGraphClick(TPrintTarget target)
{
    if (!m_man->Description().Enabled)
        return;
    TPrintJob job;
    job.Title = PrintJobTitle();
    job.Parent = window();
    job.Landscape = true;
    job.Paint = [this](QPagedPaintDevice& device) { PrintGraphOn(device); };
    // The dialog wants folder and name apart, so the proposed path is split. The index is needed
    // for the call but says nothing here, with a single filter.
    job.AskPdfFileName = [this](const QString& proposed) {
        int index = 1;
        const QFileInfo fi(proposed);
        return Dialogs().AskSavePicture(fi.absolutePath(), fi.fileName(), {_("PDF file (*.pdf)")}, index);
    };
    try {
        RunPrintJob(job, target);
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
}

void TGraphForm::PrintGraphOn(QPagedPaintDevice& device)
{
    const TPrintPage page = PrintPageOf(device);
    QImage banner = m_settings.PrintBanner;
    // The banner runs down the left edge of the page, so one that is wider than high is turned
    // upright first.
    if (!banner.isNull() && banner.width() > banner.height()) {
        QImage turned;
        RotateLeft(banner, turned);
        banner = turned;
    }
    const int W = page.Width, H = page.Height;
    // The banner fills the page height and keeps its proportions: 200 by 1000 pixels on a page
    // 5000 dots high becomes 1000 dots wide. No banner, or one without height, takes no room and
    // avoids a division by zero.
    const int bw = banner.isNull() || banner.height() == 0 ? 0 : static_cast<int>(RoundHalfEven(double(banner.width()) * H / banner.height()));
    // The chart gets the rest of the page, converted to screen pixels for its layout. With 7000 by
    // 5000 dots, a banner of 1000 and a scale of 0.16 it is laid out at 960 by 800. The lower
    // limit of 1 keeps the divisions below valid.
    const int pw = std::max(1, static_cast<int>(RoundHalfEven((W - bw) * page.ScreenScale)));
    const int ph = std::max(1, static_cast<int>(RoundHalfEven(H * page.ScreenScale)));

    BeginChartRender(true);
    // Declared before the painter, so the painter is finished first and the chart leaves its
    // render state after that, also when the printer fails to start.
    auto restore = qScopeGuard([this] { m_chart->EndRender(); });
    QCPPainter painter(&device);
    if (!painter.isActive())
        throw std::runtime_error(_("The printer could not be started.").toStdString());
    if (bw > 0)
        painter.drawImage(QRect(0, 0, bw, H), banner);
    // Rounding can make the two ratios differ slightly; the smaller one keeps the chart on the
    // page and its proportions intact.
    const double scale = std::min(double(H) / ph, double(W - bw) / pw);
    DrawChart(m_chart, painter, QRectF(bw, 0, pw * scale, ph * scale), QSize(pw, ph));
}

QStringList TGraphForm::BreaksLines() const { return TChartMan::BreaksWindowLines(m_man->Description().Breaks); }

void TGraphForm::actShowBreaksExecute()
{
    QDialog dlg(window());
    dlg.setObjectName(QStringLiteral("Breaks"));
    dlg.setWindowTitle(_("Breaks"));
    dlg.setGeometry(730, 352, 406, 265);
    auto* l = new QVBoxLayout(&dlg);
    l->setContentsMargins(0, 0, 0, 0);
    auto* memo = new QPlainTextEdit(&dlg);
    memo->setObjectName(QStringLiteral("memBreaks"));
    memo->setReadOnly(true);
    // Without wrapping each break stays on one line, and the fixed-width font keeps columns
    // aligned.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setFont(QFont(QStringLiteral("Courier New")));
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setPlainText(BreaksLines().join(QLatin1Char('\n')));
    l->addWidget(memo);
    dlg.exec();
}
