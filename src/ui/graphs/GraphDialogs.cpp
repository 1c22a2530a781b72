#include "ui/graphs/GraphDialogs.h"
#include "ui/reports/ReportDialogs.h"
#include <QDir>
#include <QFileDialog>

QString TGraphDialogs::AskSavePicture(const QString& folder, const QString& fileName, const QStringList& filters,
                                      int& filterIndex)
{
    QFileDialog dlg(m_parent, QString(), folder);
    dlg.setObjectName(QStringLiteral("dlgSavePict"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(QStringLiteral("png"));
    dlg.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dlg.selectNameFilter(filters.at(filterIndex - 1));
    dlg.selectFile(QDir(folder).filePath(fileName));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().first();
}

bool TGraphDialogs::OpenWithDefaultProgram(const QString& file) { return TReportDialogs(m_parent).OpenWithDefaultProgram(file); }
