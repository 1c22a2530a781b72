/*
 * Asks for a file name to save under and hands finished files to the desktop, keeping nothing
 * between calls but the parent window.
 */
#include "ui/reports/ReportDialogs.h"
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

QString TReportDialogs::AskSaveFileName(const QString& title, const QString& folder, const QString& fileName,
                                        const QString& typeDescription, const QString& typeMask,
                                        const QString& defaultSuffix)
{
    QFileDialog dlg(m_parent, title, folder);
    dlg.setObjectName(QStringLiteral("savedlgExport"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(defaultSuffix);
    // The description already names the mask, as in "CSV File (*.csv)"; a filter needs it once.
    dlg.setNameFilter(typeDescription.contains(typeMask) ? typeDescription
                                                         : QStringLiteral("%1 (%2)").arg(typeDescription, typeMask));
    // An absolute fileName is taken as it is; a relative one is placed in folder.
    dlg.selectFile(QDir(folder).filePath(fileName));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

// fromLocalFile builds the URL from a plain path, so a # or % in the file name is not read as URL
// syntax.
bool TReportDialogs::OpenWithDefaultProgram(const QString& file)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
