#pragma once
#include "core/UserPrompt.h"
#include <QPointer>
#include <QWidget>

// The message and question boxes of the windows: IUserPrompt answered with QMessageBox.
// The box's parent is the widget set with SetParentWidget (the splash during start-up, the
// main window afterwards), else the active window.
// Thread: main thread only. The parent widget is not owned.
class TMessageBoxPrompt : public IUserPrompt {
public:
    void SetParentWidget(QWidget* parent) { m_parent = parent; }
    QWidget* ParentWidget() const;

    void ShowMessage(const QString& caption, const QString& text, Icon icon) override;
    Answer AskYesNo(const QString& caption, const QString& text, Icon icon, bool defaultNo) override;
    Answer AskOkCancel(const QString& caption, const QString& text, Icon icon) override;

private:
    QPointer<QWidget> m_parent;
};
