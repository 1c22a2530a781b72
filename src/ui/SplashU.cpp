/*
 * Paints the start-up picture with its progress lines and closes the window once two independent
 * events have both happened. One timer lets the next progress call change the texts, the other
 * marks the minimum time as passed. CloseSplash and tmrCloseTimer each test the flag the other one
 * sets, so whichever comes last closes the window.
 */
#include "ui/SplashU.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {
// A QPointer turns null when its widget is destroyed, so Splash() returns no dangling pointer
// after the window has deleted itself.
QPointer<TSplash> g_splash;
}

// The pictures live in the static UI library: register them before the first use.
static void InitUiResources()
{
    // Q_INIT_RESOURCE must be used outside any namespace, so this function is static instead of
    // standing in the unnamed namespace above.
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(corvane_ui);
        done = true;
    }
}

TSplash* Splash() { return g_splash.data(); }

TSplash::TSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Splash"));
    // close() deletes the object, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(500, 322);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    InitUiResources();
    m_picture.load(QStringLiteral(":/SPLASH"), "JPG");

    // Rows run from x = 32 to 468, which leaves 32 pixels on both sides of the 500. The version
    // follows directly below the name: 150 + 52 = 202.
    auto label = [this](const char* name, int y, int h, int pointSize, bool bold, bool italic) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(32, y, 436, h);
        QFont f = font();
        f.setPointSize(pointSize);
        f.setBold(bold);
        f.setItalic(italic);
        l->setFont(f);
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(lp);
        return l;
    };
    lblProgramName = label("lblProgramName", 150, 52, 30, true, false);
    lblProgramName->setText(ProductInfo().ProductName);
    lblProgramName->setVisible(false);  // start-up makes it visible
    lblVersion = label("lblVersion", 202, 22, 10, false, false);
    lblVersion->setText(QStringLiteral("v") + VersionText(4));
    lblStatusName = label("lblStatusName", 256, 22, 10, true, false);
    lblStatusName->setText(_("Starting..."));
    lblStatus = label("lblStatus", 278, 22, 9, false, true);

    tmrClose = new QTimer(this);
    tmrClose->setObjectName(QStringLiteral("tmrClose"));
    tmrClose->setSingleShot(true);
    tmrClose->setInterval(2000);
    connect(tmrClose, &QTimer::timeout, this, &TSplash::tmrCloseTimer);
    tmrStatusUpdate = new QTimer(this);
    tmrStatusUpdate->setObjectName(QStringLiteral("tmrStatusUpdate"));
    tmrStatusUpdate->setInterval(500);
    connect(tmrStatusUpdate, &QTimer::timeout, this, &TSplash::tmrStatusUpdateTimer);
    // The two seconds count from here, but a timeout is delivered only when events are processed.
    tmrClose->start();
    tmrStatusUpdate->start();

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    g_splash = this;
}

TSplash::~TSplash()
{
    if (g_splash == this)
        g_splash = nullptr;
}

void TSplash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_picture.isNull())
        p.drawPixmap(rect(), m_picture);
    else
        p.fillRect(rect(), Qt::black);
}

void TSplash::tmrStatusUpdateTimer() { m_refresh = true; }

void TSplash::BeforeGetLogDetails(const TDetailsSender& sender, TGroupLog* log)
{
    // The flag starts true, so the first call shows its text at once. Calls before the next tick
    // are dropped, not queued.
    if (!m_refresh)
        return;
    m_refresh = false;
    QString status;
    if (sender.kind == TDetailsSender::GroupList)
        status = _("Caching logs...");
    else if (sender.kind != TDetailsSender::TreeControl)
        status = _("Starting...");
    else if (sender.name == QLatin1String("treeRepDevices"))
        status = _("Building logs tree...");
    else if (sender.name == QLatin1String("treeDevDevices"))
        status = _("Building device settings tree...");
    else
        status = _("Building other tree...");
    lblStatusName->setText(status);
    // repaint() draws immediately; update() would wait for the event loop, which the loading work
    // may be holding up.
    lblStatusName->repaint();
    if (log) {
        const TGroup* g = log->ParentGroup();
        const TDevice* d = g ? g->ParentDevice() : nullptr;
        lblStatus->setText(QStringLiteral("%1 > %2").arg(d ? d->Name() : QString(), log->ShortName()));
        lblStatus->repaint();
    }
}

void TSplash::CloseSplash(bool closing)
{
    // Passing false withdraws a request that has not been carried out yet.
    m_closing = closing;
    if (closing && m_closeFired)
        close();
}

void TSplash::tmrCloseTimer()
{
    m_closeFired = true;
    tmrClose->stop();
    if (m_closing)
        close();
}
