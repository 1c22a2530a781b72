#pragma once
#include "storage/AppletsU.h"
#include <QWidget>
#include <functional>
#include <memory>

class IUserPrompt;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class TMainDBManager;
class TMainForm;
class TTableSelector;
class TWebBrowserForm;
class TWebBrowserForms;

// The "Web views" page: the list of web views (the built-in entry first, grey; entries with an
// open window in bold), its editing fields and buttons, opening an entry in the system's browser
// or (switch "wiw") in a web view window of the program, and the arrangement of those windows.
//
// Thread: main thread only. Put into the main window's "Applets" page when made; owned by that
// page. The open web view windows are top-level windows that free themselves when closed; they
// are closed when this page goes. The prompt is not owned.
class TAppletsFrame : public QWidget {
    Q_OBJECT
public:
    TAppletsFrame(TMainForm& form, IUserPrompt& prompt);
    ~TAppletsFrame() override;

    QListWidget* lbApplets = nullptr;
    QLineEdit* edtApplName = nullptr;
    QLineEdit* edtApplURL = nullptr;
    QToolButton* btnApplURLBrowse = nullptr;
    QPushButton* btnApplAdd = nullptr;
    QPushButton* btnApplChange = nullptr;
    QPushButton* btnApplDelete = nullptr;
    TTableSelector* tblsArrangeWindows = nullptr;
    QToolButton* btnSendToBack = nullptr;

    const TApplets& Applets() const { return *m_applets; }
    TWebBrowserForms& BrowserForms() const { return *m_forms; }
    // Opens the focused entry (double-click, Enter).
    void ShowAppletWindow();
    void btnApplAddClick();
    void btnApplChangeClick();
    void btnApplDeleteClick();
    void btnApplURLBrowseClick();
    void btnSendToBackClick();
    void RetranslateUI();

    // Where an address goes when it is opened outside the program (tests catch it here).
    std::function<void(const QString& address)> OpenExternally;
    // The file chosen in the browse dialog (tests answer it here): start folder -> chosen file.
    std::function<QString(const QString& startDir)> ChooseFile;

protected:
    void changeEvent(QEvent* event) override;

private:
    void FillList(int focus);
    void UpdateButtons();
    void FocusChanged();
    QString ExpandOrTell(const QString& urlTemplate, bool encode);

    TMainForm& m_form;
    IUserPrompt& m_prompt;
    std::unique_ptr<TMainDBManager> m_db;
    std::unique_ptr<TApplets> m_applets;
    TWebBrowserForms* m_forms;
    QLabel* m_lblName = nullptr;
    QLabel* m_lblURL = nullptr;
    QLabel* m_lblList = nullptr;
};
