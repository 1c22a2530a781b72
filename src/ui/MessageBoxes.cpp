/*
 * Answers the program's prompts with modal message boxes. Every prompt goes through RunBox, which
 * blocks until the box is closed, and the clicked button is then reduced to one of two answers.
 * The parent is looked up afresh for each box.
 */
#include "ui/MessageBoxes.h"
#include <QApplication>
#include <QMessageBox>

namespace {
QMessageBox::Icon BoxIcon(IUserPrompt::Icon icon)
{
    switch (icon) {
    case IUserPrompt::Icon::Information: return QMessageBox::Information;
    case IUserPrompt::Icon::Warning: return QMessageBox::Warning;
    case IUserPrompt::Icon::Error: return QMessageBox::Critical;
    case IUserPrompt::Icon::Question: return QMessageBox::Question;
    }
    // Reached only by a value outside the enumeration; the box then has no icon.
    return QMessageBox::NoIcon;
}

int RunBox(QWidget* parent, const QString& caption, const QString& text, IUserPrompt::Icon icon,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(BoxIcon(icon), caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // The questions of the program are answered before anything else goes on.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box.exec();
}
}  // namespace

QWidget* TMessageBoxPrompt::ParentWidget() const
{
    // The QPointer turns null when the widget is destroyed. A hidden parent is passed over too,
    // and the result may be null if no window is active.
    if (m_parent && m_parent->isVisible())
        return m_parent;
    return QApplication::activeWindow();
}

void TMessageBoxPrompt::ShowMessage(const QString& caption, const QString& text, Icon icon)
{
    RunBox(ParentWidget(), caption, text, icon, QMessageBox::Ok, QMessageBox::Ok);
}

IUserPrompt::Answer TMessageBoxPrompt::AskYesNo(const QString& caption, const QString& text, Icon icon,
                                                bool defaultNo)
{
    const int r = RunBox(ParentWidget(), caption, text, icon, QMessageBox::Yes | QMessageBox::No,
                         defaultNo ? QMessageBox::No : QMessageBox::Yes);
    // Anything other than Yes counts as No, including closing the box with Escape.
    return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

IUserPrompt::Answer TMessageBoxPrompt::AskOkCancel(const QString& caption, const QString& text, Icon icon)
{
    const int r = RunBox(ParentWidget(), caption, text, icon, QMessageBox::Ok | QMessageBox::Cancel,
                         QMessageBox::Ok);
    return r == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}
