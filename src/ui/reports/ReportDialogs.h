#pragma once
#include <QString>

class QWidget;

// The file dialogs and shell calls of the report page, behind an interface so that tests
// answer them. Main thread only.
class IReportDialogs {
public:
    virtual ~IReportDialogs() = default;
    // The save dialog: title, start folder, proposed file name, one file type (description
    // and mask), default suffix; asks before overwriting. Empty when cancelled.
    virtual QString AskSaveFileName(const QString& title, const QString& folder, const QString& fileName,
                                    const QString& typeDescription, const QString& typeMask,
                                    const QString& defaultSuffix) = 0;
    // Opens a file with the system's default program for its type.
    virtual bool OpenWithDefaultProgram(const QString& file) = 0;
};

// The real dialogs (QFileDialog, QDesktopServices). parent: the window the dialog belongs to
// (not owned).
class TReportDialogs : public IReportDialogs {
public:
    explicit TReportDialogs(QWidget* parent) : m_parent(parent) {}
    QString AskSaveFileName(const QString& title, const QString& folder, const QString& fileName,
                            const QString& typeDescription, const QString& typeMask,
                            const QString& defaultSuffix) override;
    bool OpenWithDefaultProgram(const QString& file) override;

private:
    QWidget* m_parent;
};
