#pragma once
#include <QApplication>
#include <exception>
#include <utility>

// The GUI's application object. An error that a user action raises (a slot, an event handler,
// a timer) ends in notify: it is shown through UserPrompt() and the event loop goes on, so a
// database error behind a button never ends the program with its settings unsaved.
// Thread: the main thread's event loop; errors of worker threads are handed over by their owners.
class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

// The one place where an error of a user action is shown to the user.
void ShowActionError(const std::exception& e);

// A slot that shows its own error instead of letting it pass through Qt's frames up to
// notify: Qt's code is built without exception cleanup, so an error unwinding through it
// skips its destructors (leaked events and guards, state left half-changed).
template <class F>
auto GuardedSlot(F f)
{
    return [f = std::move(f)]() {
        try {
            f();
        } catch (const std::exception& e) {
            ShowActionError(e);
        }
    };
}
