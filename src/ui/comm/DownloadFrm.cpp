/*
 * Builds the progress window of one download and keeps it in step with its TDownloader.
 * UpdateFromProgress copies the progress record into the labels and bars, once at construction and
 * then on each Changed signal. Whether the window is visible is decided by the downloader's
 * WindowShown flag: the hide, close, Escape and minimise handlers set that flag to false, and
 * UpdateFromProgress makes the widget match it. The abort button shares m_asking with eventFilter,
 * which holds back calls arriving at the downloader while the question is open.
 */
#include "ui/comm/DownloadFrm.h"
#include "comm/DownloadU.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QLabel* NewLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::AutoText);  // texts beginning with "<html>" are markup
    return l;
}
}  // namespace

TDownloadForm::TDownloadForm(TDownloader* downloader, IUserPrompt& prompt, QWidget* parent)
    : QDialog(parent), m_downloader(downloader), m_prompt(prompt)
{
    setObjectName(QStringLiteral("TDownloadForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowStaysOnTopHint);
    setModal(false);
    setMinimumWidth(460);

    auto* main = new QVBoxLayout(this);
    lblDevice = NewLabel(this, "lblDevice");
    lblAddress = NewLabel(this, "lblAddress");
    lblLogFileStep = NewLabel(this, "lblLogFileStep");
    lblTaskName = NewLabel(this, "lblTaskName");
    lblTaskName->setWordWrap(true);
    auto* head = new QHBoxLayout;
    head->addWidget(lblDevice);
    head->addStretch(1);
    head->addWidget(lblAddress);
    main->addLayout(head);
    main->addWidget(lblLogFileStep);
    main->addSpacing(4);
    main->addWidget(lblTaskName);

    pbcProgress = new QProgressBar(this);
    pbcProgress->setObjectName(QStringLiteral("pbcProgress"));
    pbcProgress->setRange(0, 0);  // moving marquee: the length of the work is unknown
    pbcProgress->setTextVisible(false);
    pbcProgress->setMaximumHeight(12);
    main->addWidget(pbcProgress);

    // Bar, file name and speed share one panel, so a single setVisible swaps them all for the busy
    // indicator.
    pnlProgressBar = new QWidget(this);
    pnlProgressBar->setObjectName(QStringLiteral("pnlProgressBar"));
    auto* panel = new QVBoxLayout(pnlProgressBar);
    panel->setContentsMargins(0, 0, 0, 0);
    pbProgress = new QProgressBar(pnlProgressBar);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    lblProgressName = NewLabel(pnlProgressBar, "lblProgressName");
    lblProgressSpeed = NewLabel(pnlProgressBar, "lblProgressSpeed");
    auto* names = new QHBoxLayout;
    names->addWidget(lblProgressName, 1);
    names->addWidget(lblProgressSpeed);
    panel->addWidget(pbProgress);
    panel->addLayout(names);
    main->addWidget(pnlProgressBar);

    main->addStretch(1);
    auto* buttons = new QHBoxLayout;
    btnAbortClose = new QPushButton(this);
    btnAbortClose->setObjectName(QStringLiteral("btnAbortClose"));
    btnHide = new QPushButton(_("Hide"), this);
    btnHide->setObjectName(QStringLiteral("btnHide"));
    buttons->addStretch(1);
    buttons->addWidget(btnAbortClose);
    buttons->addWidget(btnHide);
    main->addLayout(buttons);

    connect(btnAbortClose, &QPushButton::clicked, this, &TDownloadForm::btnAbortCloseClick);
    connect(btnHide, &QPushButton::clicked, this, &TDownloadForm::btnHideClick);
    connect(m_downloader, &TDownloader::Changed, this, &TDownloadForm::UpdateFromProgress);
    m_downloader->installEventFilter(this);
    // Fills the window before the first Changed arrives. This also shows it at once if the
    // downloader's WindowShown is already true.
    UpdateFromProgress();
}

TDownloadForm::~TDownloadForm()
{
    if (m_downloader)
        m_downloader->removeEventFilter(this);
}

void TDownloadForm::UpdateFromProgress()
{
    const TDownloadProgress& p = m_downloader->Progress();
    setWindowTitle(p.Caption.isEmpty() ? p.FirstCaption : p.Caption);
    lblDevice->setText(p.DeviceText);
    lblAddress->setText(p.AddressText);
    lblLogFileStep->setText(p.LogFileStepText);
    lblLogFileStep->setVisible(!p.LogFileStepText.isEmpty());
    lblTaskName->setText(p.TaskText);
    // Fetches show the file's bar; conversions and the merge the busy indicator.
    pnlProgressBar->setVisible(!p.Busy && !p.Finished);
    // Busy picks one of the two indicators; Finished hides both.
    pbcProgress->setVisible(p.Busy && !p.Finished);
    lblProgressName->setText(p.ProgressName);
    lblProgressSpeed->setText(p.SpeedText);
    // Bars count in int: large files are scaled to thousandths.
    if (p.BarMaximum > INT_MAX) {
        // Multiplying before dividing keeps the thousandths: position 750,000,000 of 3,000,000,000
        // gives 250 of 1000.
        pbProgress->setRange(0, 1000);
        pbProgress->setValue(int(p.BarPosition * 1000 / p.BarMaximum));
    } else {
        // A maximum of 0 becomes 1, because a range of 0 to 0 would turn this bar into a moving
        // marquee. An unknown or empty size thus shows as an empty bar.
        pbProgress->setRange(0, int(qMax<qint64>(1, p.BarMaximum)));
        pbProgress->setValue(int(qBound<qint64>(0, p.BarPosition, p.BarMaximum)));
    }
    btnAbortClose->setText(p.ButtonText.isEmpty() ? _("Abort") : p.ButtonText);
    if (m_downloader->WindowShown() != isVisible())
        SetShown(m_downloader->WindowShown());
}

void TDownloadForm::SetShown(bool shown)
{
    if (shown) {
        // Centred over the parent's window on the first showing only, so later showings keep the
        // place the user moved it to. adjustSize comes first because rect() must have its final
        // size: with a 460 x 200 form and a parent centre of (800, 500), the form moves to (571,
        // 401).
        if (!m_positioned && parentWidget()) {
            adjustSize();
            move(parentWidget()->window()->frameGeometry().center() - rect().center());
            m_positioned = true;
        }
        show();
        raise();
    } else {
        hide();
    }
}

void TDownloadForm::btnAbortCloseClick()
{
    // With nothing running there is nothing to abort, so the button only hides the window and no
    // question is asked.
    if (m_downloader->Progress().Finished || !m_downloader->Thread() || !m_downloader->Thread()->isRunning()) {
        m_downloader->SetWindowShown(false);
        return;
    }
    // The download is held at its next hand-over to this thread while the user decides.
    m_asking = true;
    pbcProgress->setEnabled(false);
    // The constructor set this maximum to 0, so restoring it after the answer starts the marquee
    // again.
    const int max = pbcProgress->maximum();
    pbcProgress->setRange(0, 1);  // the indicator stops moving
    const IUserPrompt::Answer answer =
        m_prompt.AskYesNo(m_downloader->Progress().FirstCaption, _("Are you sure you want to abort this operation?"),
                          IUserPrompt::Icon::Question, true);
    if (answer == IUserPrompt::Answer::Yes)
        m_downloader->Abort();
    pbcProgress->setRange(0, max);
    pbcProgress->setEnabled(true);
    m_asking = false;
}

void TDownloadForm::btnHideClick() { m_downloader->SetWindowShown(false); }

void TDownloadForm::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps QDialog from closing the window itself; hiding goes through the
    // downloader's flag.
    event->ignore();
    m_downloader->SetWindowShown(false);
}

// Replaces QDialog::reject, which would hide the window but leave WindowShown true, so that the
// next UpdateFromProgress would show it again.
void TDownloadForm::reject()
{
    // Escape hides as closing does; the download goes on.
    m_downloader->SetWindowShown(false);
}

void TDownloadForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // The minimised state is taken off before hiding, so that the next show brings back a
        // normal window.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        m_downloader->SetWindowShown(false);
    }
}

bool TDownloadForm::eventFilter(QObject* watched, QEvent* event)
{
    // While the abort question is open in a nested event loop, a hand-over of the download
    // thread waits here, so the thread stays where it is until the question is answered.
    if (watched == m_downloader && event->type() == QEvent::MetaCall && m_asking) {
        // A modal box is needed as the sign of when to stop. Without one the loop below could not
        // end, since m_asking is cleared only after AskYesNo returns, and that call lies beneath
        // this one on the stack.
        QWidget* box = QApplication::activeModalWidget();
        if (box && box != this) {
            QEventLoop loop;
            QTimer poll;
            poll.setInterval(20);
            // Checks every 20 ms whether the box is gone. The loop keeps the box itself responsive
            // meanwhile.
            connect(&poll, &QTimer::timeout, &loop, [&]() {
                if (!m_asking || QApplication::activeModalWidget() != box)
                    loop.quit();
            });
            poll.start();
            loop.exec();
        }
    }
    // The held event is passed on after the wait, so this hand-over is handled before AskYesNo
    // returns and Abort can be called.
    return QDialog::eventFilter(watched, event);
}
