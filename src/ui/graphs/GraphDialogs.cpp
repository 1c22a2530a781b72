/*
 * Asks for a picture file name with Qt's save dialog and leaves opening a file to the report
 * dialogs, both for the same parent window.
 */
#include "ui/graphs/GraphDialogs.h"
#include "ui/reports/ReportDialogs.h"
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>

QString TGraphDialogs::AskSavePicture(const QString& folder, const QString& fileName, const QStringList& filters,
                                      int& filterIndex)
{
    QFileDialog dlg(m_parent, QString(), folder);
    dlg.setObjectName(QStringLiteral("dlgSavePict"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters(filters);
    // The default extension is the proposed type's ("png" for pictures, "pdf" for a printout).
    const QString filter = filterIndex >= 1 && filterIndex <= filters.size() ? filters.at(filterIndex - 1) : QString();
    // The first pattern of the filter decides: "JPEG (*.jpg *.jpeg)" gives "jpg", while "*.*" does
    // not match and falls back to "png".
    const QRegularExpressionMatch ext = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    dlg.setDefaultSuffix(ext.hasMatch() ? ext.captured(1) : QStringLiteral("png"));
    if (!filter.isEmpty())
        dlg.selectNameFilter(filter);
    dlg.selectFile(QDir(folder).filePath(fileName));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    // The index counts from 1 both ways; a filter not in the list gives -1 + 1 = 0. Cancelling
    // leaves it untouched.
    filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().first();
}

bool TGraphDialogs::OpenWithDefaultProgram(const QString& file) { return TReportDialogs(m_parent).OpenWithDefaultProgram(file); }
