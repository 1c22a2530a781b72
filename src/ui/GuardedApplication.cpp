/*
 * Shows exceptions that leave an event's handling as an error message.
 */
#include "ui/GuardedApplication.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"

void ShowActionError(const std::exception& e)
{
    UserPrompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowActionError(e);
    }
    // After an error the event is reported as not handled.
    return false;
}
