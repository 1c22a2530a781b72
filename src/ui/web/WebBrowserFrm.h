#pragma once
#include "storage/AppletsU.h"
#include <QList>
#include <QWidget>
#include <functional>

class QAction;
class QMenu;
class QSlider;
class QToolButton;
class QWebEngineView;

// The web view window of one list entry: the embedded page and a side bar with "Show main
// window", "Refresh", the zoom bar and "Adjust window size". The page gets no bridge into the
// program: it shows what its address loads and nothing else.
//
// Thread: main thread only. A top-level window that frees itself when closed; the list of open
// windows (TWebBrowserForms) does not own it.
class TWebBrowserForm : public QWidget {
    Q_OBJECT
public:
    // address: the expanded address as it is to be loaded (a "file:///" URL or any URL).
    TWebBrowserForm(const TApplet& applet, const QString& address, QWidget* mainWindow);
    ~TWebBrowserForm() override;

    int AppletID() const { return m_applet.ID; }
    QWebEngineView* View() const { return m_view; }
    QSlider* atbZoom = nullptr;
    QToolButton* btnShowMainWindow = nullptr;
    QToolButton* btnRefresh = nullptr;
    QToolButton* btnAdjustWindowSize = nullptr;
    QAction* actRefresh = nullptr;
    QAction* actDownloadAgain = nullptr;
    QAction* actOpenInBrowser = nullptr;
    QAction* actShowMainWindow = nullptr;

    // -16 ... 16 -> 25 % ... 500 %, rounded to whole percent.
    static double ZoomFactorFor(int position);
    void Refresh(bool bypassCache);
    void AdjustWindowSize();
    void RetranslateUI();
    // The entry was renamed on the list page.
    void SetApplet(const TApplet& applet);

signals:
    void Closed(int appletID);
    void Activated(TWebBrowserForm* form);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateCaption();
    void ApplyBodySize(int width, int height);

    TApplet m_applet;
    QWidget* m_mainWindow;
    QWebEngineView* m_view = nullptr;
    QWidget* m_sideBar = nullptr;
    QMenu* m_menu = nullptr;
};

// The open web view windows, in the order they were opened (not owning them).
class TWebBrowserForms : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    TWebBrowserForm* FindByID(int appletID) const;
    const QList<TWebBrowserForm*>& Forms() const { return m_forms; }
    void Add(TWebBrowserForm* form);
    // C columns x R rows of the work area of the screen showing `reference`.
    void Arrange(int columns, int rows, QWidget* reference);
    TWebBrowserForm* LastActive() const { return m_lastActive; }

signals:
    void Changed();

private:
    QList<TWebBrowserForm*> m_forms;
    TWebBrowserForm* m_lastActive = nullptr;
};

// Sets what the embedded browser needs before its first use (no sandbox when run as root,
// where it refuses to start otherwise).
void PrepareWebEngine();
