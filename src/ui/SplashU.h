#pragma once
#include "config/DevConfLst.h"
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

// The start-up window: a borderless, always-on-top picture of 500 x 322 pixels at the centre
// of the screen with the program name, the version and two progress lines.
// It stays at least two seconds (tmrClose) and goes as soon as the start-up work asked it to
// close after that; progress texts change at most twice a second (tmrStatusUpdate), however
// many logs are processed. Closing frees it and clears Splash().
// Thread: main thread only. No owner: it deletes itself when closed.
class TSplash : public QWidget {
    Q_OBJECT
public:
    explicit TSplash(QWidget* parent = nullptr);
    ~TSplash() override;

    // Progress handler given to the device list and the tree builders (TDetailsSender of
    // the sender and the log concerned).
    void BeforeGetLogDetails(const TDetailsSender& sender, TGroupLog* log);
    // Closing true asks the splash to go: at once when the minimum time is over, else when it is.
    void CloseSplash(bool closing);

    // The timers' work (public so that tests drive them without waiting).
    void tmrCloseTimer();
    void tmrStatusUpdateTimer();
    bool CloseTimerFired() const { return m_closeFired; }
    bool CloseRequested() const { return m_closing; }

    QLabel* lblProgramName = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblStatusName = nullptr;
    QLabel* lblStatus = nullptr;
    QTimer* tmrClose = nullptr;
    QTimer* tmrStatusUpdate = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    bool m_refresh = true;
    bool m_closing = false;
    bool m_closeFired = false;
};

// The splash while it exists (null before it is made and after it closed).
TSplash* Splash();
