// TReportFrame: generation of the report and its export to CSV.
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "core/UserPrompt.h"
#include "reports/CsvExport.h"
#include "reports/MeasData.h"
#include "ui/FillArgs.h"
#include "ui/SaveFolder.h"
#include "ui/reports/ReportDialogs.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportFrameShared.h"
#include "ui/reports/ReportTableModel.h"
#include "ui/reports/TimeLine.h"
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <cmath>

using namespace reportframe;

void TReportFrame::CurrentDeviceDataUpdated()
{
    if (!m_log)
        return;
    RefreshTimeFilter(chbAutoGenerate->isChecked(), true);
    if (chbAutoGenerate->isChecked())
        actGenerateDBGridExecute();
}

// A running generation: shows the progress row and lets pending events through now and then,
// so the window repaints and "Cancel" can be pressed. Meanwhile no other input reaches the
// main window (a second generation, another log, a closed window would pull the log and the
// report from under the running one); Esc there cancels. Other windows stay usable.
class TReportFrame::TGeneration : public QObject {
public:
    TGeneration(TReportFrame& frame, TGroupLog* log)
        : m_frame(frame), m_window(frame.window()), m_focus(QApplication::focusWidget()), m_busy(Qt::BusyCursor)
    {
        m_frame.m_generation = this;
        m_frame.m_generatingLog = log;
        m_frame.pbGenerate->setValue(0);
        m_frame.pnlGenerateProgress->show();
        m_frame.btnCancelGenerate->setFocus();
        qApp->installEventFilter(this);
        m_sinceEvents.start();
    }
    ~TGeneration() override
    {
        qApp->removeEventFilter(this);
        m_frame.pnlGenerateProgress->hide();
        m_frame.m_generation = nullptr;
        m_frame.m_generatingLog = nullptr;
        if (m_focus)
            m_focus->setFocus();
    }
    TGeneration(const TGeneration&) = delete;
    TGeneration& operator=(const TGeneration&) = delete;

    void Cancel() { m_cancelled = true; }
    // The core's progress: false once cancelled.
    bool Step(double share)
    {
        if (m_cancelled)
            return false;
        // QProgressBar repaints itself at once on every visible change, which costs a paint per
        // step; with updates held the bar is drawn with the rest when events pass below.
        QProgressBar* bar = m_frame.pbGenerate;
        const int value = int(std::lround(share * bar->maximum()));
        if (value != bar->value()) {
            bar->setUpdatesEnabled(false);
            bar->setValue(value);
            bar->setUpdatesEnabled(true);
        }
        if (m_frame.OnGenerateProgress)
            m_frame.OnGenerateProgress(share);
        if (!m_cancelled && m_sinceEvents.elapsed() >= kEventsMs) {
            QCoreApplication::processEvents();
            m_sinceEvents.restart();
        }
        return !m_cancelled;
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || w->window() != m_window)
            return false;
        switch (e->type()) {
        case QEvent::Close:
            if (w == m_window) {
                Cancel();
                e->ignore();
                return true;
            }
            return false;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
                Cancel();
                return true;
            }
            [[fallthrough]];
        case QEvent::ShortcutOverride:
        case QEvent::KeyRelease:
            if (w == m_frame.btnCancelGenerate)
                return false;
            e->accept();  // an accepted override keeps the key from the window's shortcuts
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return w != m_frame.btnCancelGenerate;
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

private:
    static constexpr int kEventsMs = 50;
    TReportFrame& m_frame;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
    TBusyCursor m_busy;
    QElapsedTimer m_sinceEvents;
    bool m_cancelled = false;
};

void TReportFrame::CancelGeneration()
{
    if (m_generation)
        m_generation->Cancel();
}

void TReportFrame::actGenerateDBGridExecute()
{
    // A generation started while another runs (new data with automatic generation) waits for
    // the user's next one.
    if (!m_log || m_generation)
        return;
    GenerateReport();
}

void TReportFrame::GenerateReport()
{
    TGroupLog* log = m_log;
    const TReportSettings rs = CurrentReportSettings();
    try {
        TReportRange range;
        TLoadSamplesResult res;
        {
            TGeneration generation(*this, log);
            range = ComputeReportRange(*log, m_selRange.StartTime, m_selRange.EndTime, rs);
            res = LoadSamples(*m_meas, *log, range.StartTime, range.EndTime, rs,
                              [&generation](double share) { return generation.Step(share); });
        }
        if (res.Cancelled)
            return;  // the report shown stays as it was
        m_reportLog = log;
        m_reportRange = range;
        // Marker 0: the table was cut at MaxMeasShow rows before the end of the range.
        const bool cut = !rs.OmitSamplesMode && res.LastRowTime > range.StartTime && res.LastRowTime < range.EndTime;
        TimeLine->SetMarker0(res.LastRowTime, cut);
        const qint64 rows = m_meas->qryMeas().RowCount();
        m_reportCut = !rs.OmitSamplesMode && rs.MaxMeasShow >= 0 && rows >= rs.MaxMeasShow && range.IdCount > rows;
        m_reportLastTime = res.LastRowTime;
        m_model->Reload();
        dbgrReport->FitReportColumns();
        if (m_model->rowCount() > 0)
            dbgrReport->setCurrentIndex(m_model->index(0, 0));
        lblReport->setText(LogPathCaption(N_("Report"), log));
        if (OnGenerated)
            OnGenerated(log);
        ShowReportNotice();
        // An empty report has nothing to export or print.
        btnExportToFile->setEnabled(rows > 0);
        btnPrintTable->setEnabled(rows > 0);
        // The table page comes forward unless the graph is what the user looks at.
        if (QWidget* cur = pgcReport->currentWidget(); cur && cur != tsRepTable) {
            const auto kids = cur->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            if (kids.size() == 1 && !kids.first()->inherits("TGraphForm"))
                pgcReport->setCurrentWidget(tsRepTable);
        }
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
}

QString TReportFrame::ReportNoticeText() const
{
    if (!m_reportLog)
        return QString();
    const qint64 rows = m_meas->qryMeas().RowCount();
    if (rows == 0)
        return _("The report is empty: no samples in the selected range.");
    if (!m_reportCut)
        return QString();
    const double missing = std::max(0.0, std::round(DaysToSeconds(m_reportRange.EndTime - m_reportLastTime)));
    return FillArgs(_("The report is cut: it shows the first %s of %s samples, up to %s; %s of the selected range "
                      "are left out. \"%s\" and the other ways of omitting samples show the whole range."),
                    {NumText(rows), NumText(m_reportRange.IdCount),
                     FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), m_reportLastTime, TFormatSettings::Invariant()),
                     LongDurationText(_("w"), _("d"), _("h"), _("m"), _("s"), missing, true, false, 0, false),
                     _(StyleNames[0])});
}

void TReportFrame::ShowReportNotice()
{
    const QString text = ReportNoticeText();
    lblReportNotice->setText(text);
    lblReportNotice->setVisible(!text.isEmpty());
}

// --- export --------------------------------------------------------------------------------

void TReportFrame::btnExportToFileClick()
{
    const TGroupLog* log = m_meas->CurrentLog();
    if (!log)
        return;
    const TGroup* group = log->ParentGroup();
    const TDevice* device = group ? group->ParentDevice() : nullptr;
    const TReportDataset& ds = m_meas->qryMeas();
    if (ds.IsEmpty())
        return;
    // A cut report names the range it holds, and the dialog says that it is cut.
    const TDateTime end = m_reportCut ? m_reportLastTime : m_reportRange.EndTime;
    const QString proposed = ProposedCsvFileName(device ? device->SerialNo() : QString(), group ? group->Num() : 0,
                                                 m_reportRange.StartTime, end);
    QString title = _("Exporting prepared data...");
    if (m_reportCut)
        title += QLatin1Char(' ') +
                 FillArgs(_("(the first %s of %s samples, up to %s)"),
                          {NumText(ds.RowCount()), NumText(m_reportRange.IdCount),
                           FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), end, TFormatSettings::Invariant())});
    const QString file = m_dialogs->AskSaveFileName(title, LastSaveFolder(), proposed, _("CSV File (*.csv)"),
                                                    QStringLiteral("*.csv"), QStringLiteral("csv"));
    if (file.isEmpty())
        return;
    try {
        const bool written = ExportReportCsv(file, ds, m_model->Captions(), SystemDecimalSeparator(), &Prompt());
        RememberSaveFolder(file);
        if (written)
            m_dialogs->OpenWithDefaultProgram(file);
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
}
