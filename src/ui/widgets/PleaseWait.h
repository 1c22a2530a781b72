#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

// The "Please wait..." window of long work done on the main thread (printing): a spinner that
// steps every 300 ms, the last progress message and a progress bar. While it is shown the
// owner window is disabled; Close enables it again. Step() keeps the window alive by handling
// pending paint and timer events now and then (user input to other windows stays blocked).
// Thread: main thread only. Owns nothing but its children; the owner is not owned.
class TPleaseWaitForm : public QWidget {
    Q_OBJECT
public:
    explicit TPleaseWaitForm(QWidget* owner);
    ~TPleaseWaitForm() override;

    void Open(int expectedSteps);
    void Step(const QString& message);
    void Close();
    QString Message() const;
    int Position() const;

private:
    QPointer<QWidget> m_owner;
    QLabel* m_spinner;
    QLabel* m_message;
    QProgressBar* m_bar;
    QElapsedTimer m_sinceEvents, m_sinceSpin;
    int m_spin = 0;
};
