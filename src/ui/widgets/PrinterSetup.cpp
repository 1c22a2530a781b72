/*
 * Shows the print dialog for a printer and measures a paged device for layout.
 */
#include "ui/widgets/PrinterSetup.h"
#include <QPagedPaintDevice>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>

bool TPrinterSetup::Setup(QPrinter& printer, QPageLayout::Orientation orientation, const QString& jobTitle)
{
    // Both are set before the dialog is built, so that it opens with them.
    printer.setPageOrientation(orientation);
    printer.setDocName(jobTitle);
    QPrintDialog dlg(&printer, m_parent);
    dlg.setObjectName(QStringLiteral("dlgPrinterSetup"));
    return dlg.exec() == QDialog::Accepted;
}

TPrintPage PrintPageOf(const QPagedPaintDevice& device)
{
    TPrintPage p;
    p.Width = device.width();
    p.Height = device.height();
    // At 600 dots per inch the factor is 0.2; the 1 prevents a division by zero.
    p.ScreenScale = 120.0 / std::max({device.logicalDpiX(), device.logicalDpiY(), 1});
    return p;
}
