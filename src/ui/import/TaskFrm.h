#pragma once
#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TCollapsiblePanel;
class TFileCopier;

// The task window of an import's file copier: caption, bold description, two levels (name,
// task, bar; level 1 hidden while converting), "Close" (the window closes only while it is
// enabled), "Delete source", and the collapsible "Details" list with a line per copied file.
//
// Thread: main thread only. Follows the copier's Changed/DetailAdded. The copier is watched
// while the import runs it and owned from TakeCopier on; closing the window frees both
// (WA_DeleteOnClose).
class TTaskForm : public QDialog {
    Q_OBJECT
public:
    TTaskForm(TFileCopier* copier, QWidget* parent = nullptr);
    ~TTaskForm() override;

    // The import is done with the copier: the window keeps it until it is closed.
    void TakeCopier(std::unique_ptr<TFileCopier> copier);
    TFileCopier* Copier() const;

    void UpdateFromView();
    void btn1Click();

    QLabel* lblDescription = nullptr;
    QLabel* lblLev0Name = nullptr;
    QLabel* lblLev0Task = nullptr;
    QProgressBar* pbLev0 = nullptr;
    QLabel* lblLev1Name = nullptr;
    QLabel* lblLev1Task = nullptr;
    QProgressBar* pbLev1 = nullptr;
    QWidget* pnlTask = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btn1 = nullptr;
    TCollapsiblePanel* pnl1 = nullptr;
    QTreeWidget* lstLog = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void AddDetail(int row);
    void ApplyColumns();
    void FitColumns();

    QPointer<TFileCopier> m_copier;  // null once freed elsewhere (an import that failed)
    std::unique_ptr<TFileCopier> m_owned;
    int m_columnsApplied = -1;
};
