#pragma once
#include <QDialog>
#include <QString>
#include <memory>

class TLogChoice;

class IUserPrompt;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TWebDevicePlainLogs;

// The log choice before a manual download ("Choice of logs to import"): the device's logs
// under their groups, new and changed logs marked "new" and checked; three-state group boxes
// follow their logs. "OK" copies every log's check into its row's Selected. The checks and
// texts live in a TLogChoice; the tree only shows it and passes the clicks on.
//
// Thread: main thread only (the log list request blocks it, with the hourglass).
// The log list and the prompt are not owned and must outlive the dialog.
class TLogsImportForm : public QDialog {
    Q_OBJECT
public:
    // lang: the setting Lang ("zh" drops the smaller font size of the captions).
    // prompt: where the error of a failed request goes.
    TLogsImportForm(TWebDevicePlainLogs& logs, const QString& lang, IUserPrompt& prompt, QWidget* parent = nullptr);
    ~TLogsImportForm() override;

    // Fetches the list and builds the tree (done once on the first show). False when the
    // request failed; the error was shown.
    bool Fill();

    int SelectedCount() const;
    QTreeWidgetItem* LogItem(const QString& logName) const;
    QTreeWidgetItem* GroupItem(int groupNumber) const;

    void btnCheckAllClick();
    void btnClearAllClick();
    void btnSuggestChoiceClick();
    void btnOKClick();

    QLabel* lblHeading = nullptr;
    QTreeWidget* treeLogs = nullptr;
    QLabel* lblSelectedLogs = nullptr;
    QPushButton* btnCheckAll = nullptr;
    QPushButton* btnClearAll = nullptr;
    QPushButton* btnSuggestChoice = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowChecks();  // the tree's boxes and lblSelectedLogs from m_choice
    void OnItemChanged(QTreeWidgetItem* item);
    void OnItemClicked(QTreeWidgetItem* item);

    TWebDevicePlainLogs& m_logs;
    QString m_lang;
    IUserPrompt& m_prompt;
    std::unique_ptr<TLogChoice> m_choice;  // set once the list is fetched
    bool m_filled = false;
    bool m_checkChangedByClick = false;  // the click's own check box toggle already happened
};
