#include "comm/ClockWatcher.h"
#include <QDebug>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

TClockWatcher::TClockWatcher(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_LINUX
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        qWarning("Clock changes are not watched: timerfd_create failed: %s", std::strerror(errno));
        return;
    }
    Arm();
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TClockWatcher::OnReadable);
#endif
    // Windows: the main window's handler of WM_TIMECHANGE recomputes the plan events.
}

TClockWatcher::~TClockWatcher()
{
#ifdef Q_OS_LINUX
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

void TClockWatcher::Arm()
{
#ifdef Q_OS_LINUX
    // An absolute expiry far in the future: the timer never expires by itself, and a set
    // of the clock cancels it, which makes the descriptor readable with ECANCELED.
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(INT32_MAX);
    if (timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) != 0) {
        qWarning("Clock changes are not watched: timerfd_settime failed: %s", std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
    }
#endif
}

void TClockWatcher::OnReadable()
{
#ifdef Q_OS_LINUX
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    const bool clockSet = n < 0 && errno == ECANCELED;
    if (n < 0 && !clockSet && errno == EAGAIN)
        return;
    // Cancelled (or, after 2038, expired): watch again, then tell.
    Arm();
    if (m_fd < 0 && m_notifier)
        m_notifier->setEnabled(false);
    if (clockSet)
        emit ClockChanged();
#endif
}
