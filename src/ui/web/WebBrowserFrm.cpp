/*
 * Shows one list entry as a web page in its own window and keeps track of all such windows. A
 * TWebBrowserForm builds its view, side bar and menu, connects them and then starts loading; each
 * successful load measures the page by script and fits the window to it. The script's answer
 * arrives later, so the resizing is done in a separate step, ApplyBodySize. TWebBrowserForms
 * learns of activation and destruction through signals, which keeps its list and its last active
 * window valid although the windows delete themselves.
 */
#include "ui/web/WebBrowserFrm.h"
#include "core/Translate.h"
#include "ui/FillArgs.h"
#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <cmath>
#include <unistd.h>

void PrepareWebEngine()
{
#ifdef Q_OS_UNIX
    // Applies to the effective user root, and a value already set in the environment is kept. The
    // variable is read when the engine starts, so this has to run before the first view is
    // created.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

namespace {
// The web view starts without width and this client height; it is sized to the page once
// the page has loaded.
constexpr int kStartClientHeight = 116;
// Extra pixels added to both the width and the height when the window is fitted to the page.
constexpr int kFitMargin = 8;
}  // namespace

// Two straight lines meet at 0: each step up adds 25 points, each step down takes off about 4.7.
// So -16 gives 0.25, -8 gives 0.625 rounded to 0.63, 0 gives 1.0, 1 gives 1.25 and 16 gives 5.0.
// The ends match the range of zoom factors that QWebEngineView accepts.
double TWebBrowserForm::ZoomFactorFor(int position)
{
    const double factor = position < 0 ? 1.0 - 0.75 * std::abs(position) / 16.0 : 1.0 + 4.0 * position / 16.0;
    return std::round(factor * 100.0) / 100.0;
}

// The window gets no Qt parent, which makes it independent of the main window; mainWindow is kept
// merely to bring that window to the front.
TWebBrowserForm::TWebBrowserForm(const TApplet& applet, const QString& address, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window), m_applet(applet), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("WebBrowserForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    PrepareWebEngine();

    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("wbMain"));
    // The window's own menu stands in for the browser's context menu.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setMinimumWidth(0);

    m_sideBar = new QWidget(this);
    auto* side = new QVBoxLayout(m_sideBar);
    side->setContentsMargins(2, 2, 2, 2);
    auto makeButton = [this, side](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(m_sideBar);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        side->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    btnShowMainWindow = makeButton("btnShowMainWindow", QStyle::SP_TitleBarNormalButton);
    btnRefresh = makeButton("btnRefresh", QStyle::SP_BrowserReload);
    atbZoom = new QSlider(Qt::Vertical, m_sideBar);
    atbZoom->setObjectName(QStringLiteral("atbZoom"));
    atbZoom->setRange(-16, 16);
    atbZoom->setValue(0);
    atbZoom->setInvertedAppearance(false);
    atbZoom->setTickPosition(QSlider::TicksBothSides);
    atbZoom->setTickInterval(4);
    // The slider has no signal for a right click, so eventFilter watches for it.
    atbZoom->installEventFilter(this);
    side->addWidget(atbZoom, 1, Qt::AlignHCenter);
    btnAdjustWindowSize = makeButton("btnAdjustWindowSize", QStyle::SP_TitleBarMaxButton);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_sideBar);

    actRefresh = new QAction(this);
    actRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    actDownloadAgain = new QAction(this);
    actDownloadAgain->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    actOpenInBrowser = new QAction(this);
    actShowMainWindow = new QAction(this);
    for (QAction* a : {actRefresh, actDownloadAgain})
        a->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only through a widget that holds its action. Adding both actions to the
    // window itself makes F5 and Ctrl+F5 work while the popup menu is closed.
    addActions({actRefresh, actDownloadAgain});
    m_menu = new QMenu(this);
    m_menu->addActions({actRefresh, actDownloadAgain, actOpenInBrowser, actShowMainWindow});

    // Shared by the side bar button and the menu entry. A minimised window has to be restored
    // first, since raising it does not do that.
    auto showMain = [this] {
        if (!m_mainWindow) return;
        if (m_mainWindow->isMinimized()) m_mainWindow->showNormal();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    };
    connect(btnShowMainWindow, &QToolButton::clicked, this, showMain);
    connect(actShowMainWindow, &QAction::triggered, this, showMain);
    // Holding Ctrl while clicking reloads past the cache, like the "Download again" action.
    connect(btnRefresh, &QToolButton::clicked, this,
            [this] { Refresh(QGuiApplication::keyboardModifiers() & Qt::ControlModifier); });
    connect(actRefresh, &QAction::triggered, this, [this] { Refresh(false); });
    connect(actDownloadAgain, &QAction::triggered, this, [this] { Refresh(true); });
    // Uses the address the view is showing now, which differs from the entry's own once the user
    // has followed a link.
    connect(actOpenInBrowser, &QAction::triggered, this, [this] { QDesktopServices::openUrl(m_view->url()); });
    connect(btnAdjustWindowSize, &QToolButton::clicked, this, &TWebBrowserForm::AdjustWindowSize);
    connect(atbZoom, &QSlider::valueChanged, this, [this](int p) { m_view->setZoomFactor(ZoomFactorFor(p)); });
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_menu->popup(m_view->mapToGlobal(pos)); });
    connect(m_view, &QWebEngineView::titleChanged, this, &TWebBrowserForm::UpdateCaption);
    // Runs after every successful load, so following a link also refits the window and resets the
    // zoom. After a failed load the size stays as it is.
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok) AdjustWindowSize();
    });

    // Needs the buttons, actions and view to exist already. The address is set last, when all
    // handlers are connected, so no title or load signal is missed.
    RetranslateUI();
    resize(m_sideBar->sizeHint().width(), kStartClientHeight);
    m_view->setUrl(QUrl::fromUserInput(address));
}

TWebBrowserForm::~TWebBrowserForm() = default;

void TWebBrowserForm::SetApplet(const TApplet& applet)
{
    m_applet = applet;
    UpdateCaption();
}

void TWebBrowserForm::RetranslateUI()
{
    btnShowMainWindow->setToolTip(_("Show main window"));
    btnRefresh->setToolTip(_("Refresh"));
    btnAdjustWindowSize->setToolTip(_("Adjust window size"));
    actRefresh->setText(_("Refresh"));
    actDownloadAgain->setText(_("Download again"));
    actOpenInBrowser->setText(_("Open in a web browser"));
    actShowMainWindow->setText(_("Show main window"));
    UpdateCaption();
}

// Called when the title, the entry or the language changes. An entry "Weather" showing a page
// titled "News" gives "Weather - News".
void TWebBrowserForm::UpdateCaption()
{
    const QString title = m_view->title();
    // Until a page gives a title the view reports its address; the entry's name alone is clearer.
    if (title.isEmpty() || title == m_view->url().toString() || title == m_view->url().toDisplayString())
        setWindowTitle(m_applet.Name);
    else
        setWindowTitle(FillArgs(QStringLiteral("%s - %s"), {m_applet.Name, title}));
}

void TWebBrowserForm::Refresh(bool bypassCache)
{
    m_view->triggerPageAction(bypassCache ? QWebEnginePage::ReloadAndBypassCache : QWebEnginePage::Reload);
}

void TWebBrowserForm::AdjustWindowSize()
{
    // Reads the sizes the page lays out; nothing of the program is handed to the page.
    static const QString kBodySize = QStringLiteral(
        "(function(){var b=document.body; if(!b||!b.innerHTML.trim()) return null;"
        "return [b.scrollWidth+b.clientLeft+b.offsetLeft, b.scrollHeight+b.clientTop+b.offsetTop];})()");
    // The script runs asynchronously and the window may be closed before it answers; the QPointer
    // is then null and the result is dropped. An empty page returns null, which becomes an empty
    // list and leaves the size alone.
    m_view->page()->runJavaScript(kBodySize, [self = QPointer<TWebBrowserForm>(this)](const QVariant& r) {
        const QVariantList size = r.toList();
        if (self && size.size() == 2)
            self->ApplyBodySize(size.at(0).toInt(), size.at(1).toInt());
    });
}

// Here w and h include the window frame. For a page of 800 x 600 with a scroll bar of 16, a side
// bar of 30 and a frame of 2 x 32, they become 856 x 656, and the client area is resized to 854 x
// 624.
void TWebBrowserForm::ApplyBodySize(int width, int height)
{
    // A new size would not show on a minimised or maximised window, so it is restored first.
    if (isMinimized() || isMaximized()) showNormal();
    atbZoom->setValue(0);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize frame = frameGeometry().size() - geometry().size();
    int w = width + scrollBar + m_sideBar->sizeHint().width() + frame.width() + kFitMargin;
    int h = height + scrollBar + frame.height() + kFitMargin;
    const QScreen* s = screen();
    // Without a screen the wanted size itself serves as the work area, so the limits below cut
    // nothing off.
    const QRect work = s ? s->availableGeometry() : QRect(0, 0, w, h);
    w = qMin(w, work.width());
    h = qMin(h, work.height());
    resize(w - frame.width(), h - frame.height());
    QPoint at = frameGeometry().topLeft();
    // QRect::right() is left + width - 1, hence the + 1: on a work area from 0 to 1919, a window
    // 856 wide may start at 1064 at most. As w was capped to the work area, the upper bound never
    // falls below the lower one.
    at.setX(qBound(work.left(), at.x(), work.right() - w + 1));
    at.setY(qBound(work.top(), at.y(), work.bottom() - h + 1));
    move(at);
}

bool TWebBrowserForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == atbZoom && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // A right click on the zoom bar returns to 100 %. The event is swallowed so that the
        // slider does not handle it too.
        atbZoom->setValue(0);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TWebBrowserForm::changeEvent(QEvent* event)
{
    // ActivationChange is sent both when the window becomes active and when it stops being so;
    // only the first case is reported.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) emit Activated(this);
    QWidget::changeEvent(event);
}

void TWebBrowserForm::closeEvent(QCloseEvent* event)
{
    emit Closed(m_applet.ID);
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------------------------------
TWebBrowserForm* TWebBrowserForms::FindByID(int appletID) const
{
    for (TWebBrowserForm* f : m_forms)
        if (f->AppletID() == appletID) return f;
    return nullptr;
}

// Takes a form into the list without owning it. The new form counts as the last active one at
// once, even before it is shown.
void TWebBrowserForms::Add(TWebBrowserForm* form)
{
    m_forms.append(form);
    m_lastActive = form;
    connect(form, &TWebBrowserForm::Activated, this, [this](TWebBrowserForm* f) { m_lastActive = f; });
    connect(form, &QObject::destroyed, this, [this, form] {
        // When destroyed is emitted, the TWebBrowserForm part of the object is already gone, so
        // form may be compared but not dereferenced. It must leave the list before Changed is
        // emitted, because listeners call FindByID, which reads every form in it. The last active
        // place passes to the most recently opened form that remains.
        m_forms.removeAll(form);
        if (m_lastActive == form) m_lastActive = m_forms.isEmpty() ? nullptr : m_forms.last();
        emit Changed();
    });
    emit Changed();
}

void TWebBrowserForms::Arrange(int columns, int rows, QWidget* reference)
{
    if (columns < 1 || rows < 1 || m_forms.isEmpty()) return;
    const QScreen* s = reference && reference->screen() ? reference->screen() : QGuiApplication::primaryScreen();
    const QRect work = s->availableGeometry();
    // Windows fill the grid row by row in opening order. With 3 columns and 2 rows on a work area
    // of 1920 x 1040, each cell is 640 x 520, and the fifth window (i = 4) goes to column 1, row
    // 1, at offset 640, 520.
    const int w = work.width() / columns, h = work.height() / rows;
    for (int i = 0; i < m_forms.size(); ++i) {
        TWebBrowserForm* f = m_forms.at(i);
        if (f->isMinimized() || f->isMaximized()) f->showNormal();
        const QSize frame = f->frameGeometry().size() - f->geometry().size();
        // resize() sets the client area, so the frame is taken off the cell; qMax keeps the size
        // positive when a cell is smaller than the frame.
        f->resize(qMax(1, w - frame.width()), qMax(1, h - frame.height()));
        f->move(work.left() + (i % columns) * w, work.top() + (i / columns) * h);
    }
}
