/*
 * Sends a print job to a printer, a preview or a PDF file, and builds the menu that offers these
 * three targets. The job's Paint callback draws the same content on each device, and PrintPageOf
 * gives the measures of a device.
 */
#include "ui/PrintSetup.h"
#include "core/Translate.h"
#include "reports/PdfFile.h"
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

namespace {

constexpr int PrintResolution = 600;  // the printouts count in dots of a 600 dpi page

// Applied before a dialog opens, so the dialog starts from these values and the user can still
// change them.
void SetUp(QPrinter& printer, const TPrintJob& job)
{
    printer.setDocName(job.Title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(job.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setFullPage(false);
    printer.setResolution(PrintResolution);
}

QString ProposedPdfName(const QString& title)
{
    QString name = title;
    // Characters that file names may not contain become underscores: "Log 3: 10/12" is proposed as
    // "Log 3_ 10_12.pdf" in the home directory.
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    return QDir(QDir::homePath()).filePath(name.simplified() + QStringLiteral(".pdf"));
}

}  // namespace

// Returns false when the user cancels. A failed PDF is reported by an exception instead, so
// callers must be ready for both.
bool RunPrintJob(const TPrintJob& job, TPrintTarget target)
{
    switch (target) {
    case TPrintTarget::Printer: {
        QPrinter printer(QPrinter::HighResolution);
        SetUp(printer, job);
        QPrintDialog dialog(&printer, job.Parent);
        dialog.setObjectName(QStringLiteral("dlgPrinterSetup"));
        dialog.setWindowTitle(_("Print"));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        job.Paint(printer);
        return true;
    }
    case TPrintTarget::Preview: {
        QPrinter printer(QPrinter::HighResolution);
        SetUp(printer, job);
        QPrintPreviewDialog preview(&printer, job.Parent);
        preview.setWindowTitle(job.Title);
        preview.resize(900, 700);
        // The preview can ask for painting more than once, so Paint must be repeatable. Capturing
        // the job by reference holds because exec blocks until the dialog closes.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&job](QPrinter* p) { job.Paint(*p); });
        return preview.exec() == QDialog::Accepted;
    }
    case TPrintTarget::Pdf: {
        const QString proposed = ProposedPdfName(job.Title);
        // A callback in the job replaces the file dialog; an empty name from either means
        // cancelled.
        const QString file = job.AskPdfFileName
                                 ? job.AskPdfFileName(proposed)
                                 : QFileDialog::getSaveFileName(job.Parent, _("Save as PDF"), proposed,
                                                                _("PDF file (*.pdf)"));
        if (file.isEmpty())
            return false;
        TPdfPage page;
        page.Orientation = job.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
        page.Resolution = PrintResolution;
        try {
            WritePdfFile(file, job.Title, page, [&job](QPdfWriter& pdf) { job.Paint(pdf); });
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            const QString name = QDir::toNativeSeparators(file);
            // The file name is put in front only if the message does not already contain it.
            throw std::runtime_error((text.contains(name) ? text : QStringLiteral("%1: %2").arg(name, text)).toStdString());
        }
        return true;
    }
    }
    return false;
}

QMenu* CreatePrintMenu(QWidget* parent, const QString& name, const QString& prefix,
                       const std::function<void(TPrintTarget)>& run)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(name);
    const std::pair<const char*, TPrintTarget> items[] = {
        {"Printer", TPrintTarget::Printer}, {"Preview", TPrintTarget::Preview}, {"Pdf", TPrintTarget::Pdf}};
    for (const auto& [suffix, target] : items) {
        QAction* a = menu->addAction(QString());
        a->setObjectName(prefix + QLatin1String(suffix));
        a->setData(static_cast<int>(target));
        // The menu outlives this call, so run and target are captured by value.
        QObject::connect(a, &QAction::triggered, menu, [run, target = target] { run(target); });
    }
    ApplyPrintMenuTexts(menu);
    return menu;
}

// Finds each text by the target stored in the action's data, so it can be called again after a
// change of language.
void ApplyPrintMenuTexts(QMenu* menu)
{
    for (QAction* a : menu->actions())
        switch (static_cast<TPrintTarget>(a->data().toInt())) {
        case TPrintTarget::Printer:
            a->setText(_("&Print..."));
            break;
        case TPrintTarget::Preview:
            a->setText(_("Print pre&view..."));
            break;
        case TPrintTarget::Pdf:
            a->setText(_("Save as P&DF..."));
            break;
        }
}

TPrintPage PrintPageOf(const QPagedPaintDevice& device)
{
    TPrintPage p;
    p.Width = device.width();
    p.Height = device.height();
    // At 600 dpi this gives 120 / 600 = 0.2. The 1 in the list prevents a division by zero if a
    // device reports no resolution.
    p.ScreenScale = 120.0 / std::max({device.logicalDpiX(), device.logicalDpiY(), 1});
    return p;
}
