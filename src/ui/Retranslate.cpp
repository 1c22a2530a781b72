#include "ui/Retranslate.h"
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

void RetranslateOpenWindows()
{
    // Windows with a parent receive the event through their parent; sending it to them as
    // well would retranslate them twice. A window may close while another retranslates.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parentWidget())
            windows << w;
    for (const QPointer<QWidget>& w : windows) {
        if (!w)
            continue;
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &event);
    }
}
