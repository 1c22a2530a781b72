/*
 * Shows progress while long work keeps the main thread from its event loop. Open disables the
 * owner and shows the window, the work then calls Step as it advances, and Close, which the
 * destructor calls too, enables the owner again. Step handles pending events itself, at most every
 * 50 ms, so that the window is repainted during the work.
 */
#include "ui/widgets/PleaseWait.h"
#include "core/Translate.h"
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
const QString kSpinner = QStringLiteral("|/-\\");
constexpr int kSpinMs = 300;
constexpr int kEventsMs = 50;
}  // namespace

TPleaseWaitForm::TPleaseWaitForm(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_owner(owner)
{
    setObjectName(QStringLiteral("PleaseWaitForm"));
    setWindowTitle(_("Please wait..."));
    m_spinner = new QLabel(kSpinner.left(1), this);
    m_spinner->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 2);
    auto* title = new QLabel(_("Please wait..."), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_message = new QLabel(this);
    m_message->setMinimumWidth(fontMetrics().averageCharWidth() * 48);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    auto* top = new QHBoxLayout;
    top->addWidget(m_spinner);
    top->addWidget(title, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(m_message);
    v->addWidget(m_bar);
}

TPleaseWaitForm::~TPleaseWaitForm() { Close(); }

void TPleaseWaitForm::Open(int expectedSteps)
{
    // A range of 0 to 0 would make QProgressBar show a busy indicator, so at least one step is
    // assumed.
    m_bar->setRange(0, qMax(1, expectedSteps));
    m_bar->setValue(0);
    if (m_owner)
        m_owner->setEnabled(false);
    // Disabling the owner also disables its children, this window among them, so it has to be
    // enabled afterwards.
    setEnabled(true);
    show();
    raise();
    m_sinceEvents.start();
    m_sinceSpin.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TPleaseWaitForm::Step(const QString& message)
{
    m_bar->setValue(qMin(m_bar->value() + 1, m_bar->maximum()));
    if (m_sinceSpin.isValid() && m_sinceSpin.elapsed() >= kSpinMs) {
        m_spin = (m_spin + 1) % kSpinner.size();
        m_spinner->setText(kSpinner.mid(m_spin, 1));
        m_sinceSpin.restart();
    }
    // The text is set only when it can be painted: with a step every 20 ms the third one shows its
    // message and the first two are dropped, so Message gives the last one shown.
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() >= kEventsMs) {
        m_message->setText(message);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_sinceEvents.restart();
    }
}

void TPleaseWaitForm::Close()
{
    hide();
    m_bar->setValue(0);
    if (m_owner)
        m_owner->setEnabled(true);
}

QString TPleaseWaitForm::Message() const { return m_message->text(); }
int TPleaseWaitForm::Position() const { return m_bar->value(); }
