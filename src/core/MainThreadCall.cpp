#include "core/MainThreadCall.h"
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct TWaitingCall {
    const std::function<void()>* Call;
    bool Done = false;
};

std::mutex g_lock;  // guards g_waiting and every TWaitingCall::Done
std::condition_variable g_done;
std::deque<TWaitingCall*> g_waiting;

// Lives on the main thread and runs the waiting calls there, oldest first.
class TMainThreadCalls : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void RunWaiting()
    {
        for (;;) {
            TWaitingCall* next = nullptr;
            {
                std::lock_guard<std::mutex> lock(g_lock);
                if (g_waiting.empty())
                    return;
                next = g_waiting.front();
                g_waiting.pop_front();
            }
            // The caller goes on even when the call throws.
            struct TRelease {
                TWaitingCall* Call;
                ~TRelease()
                {
                    {
                        std::lock_guard<std::mutex> lock(g_lock);
                        Call->Done = true;
                    }
                    g_done.notify_all();
                }
            } release{next};
            (*next->Call)();
        }
    }
};

QObject* Receiver()
{
    // Made by the first worker that needs it and handed to the main thread; kept for the
    // life of the process.
    static QObject* const receiver = [] {
        auto* r = new TMainThreadCalls;
        r->moveToThread(QCoreApplication::instance()->thread());
        return r;
    }();
    return receiver;
}

}  // namespace

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void CallOnMainThread(const std::function<void()>& call)
{
    if (OnMainThread()) {
        call();
        return;
    }
    TWaitingCall waiting{&call};
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_waiting.push_back(&waiting);
    }
    // By name: nothing of the request is made or freed by our code inside Qt's queue.
    QMetaObject::invokeMethod(Receiver(), "RunWaiting", Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(g_lock);
    g_done.wait(lock, [&waiting] { return waiting.Done; });
}

#include "MainThreadCall.moc"
