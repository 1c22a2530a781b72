#pragma once
#include <QString>

// The core never shows a dialog: it asks the user through this interface, which the
// windows answer with message boxes, the CLI on the console and tests with a double.
// Called on the main thread only.
class IUserPrompt {
public:
    enum class Icon { Information, Warning, Error, Question };
    enum class Answer { Yes, No, Ok, Cancel };

    virtual ~IUserPrompt() = default;
    virtual void ShowMessage(const QString& caption, const QString& text, Icon icon) = 0;
    // Yes/No question; defaultNo preselects "No".
    virtual Answer AskYesNo(const QString& caption, const QString& text, Icon icon, bool defaultNo) = 0;
    virtual Answer AskOkCancel(const QString& caption, const QString& text, Icon icon) = 0;
};

// The prompt used where no window is given (set by the program at start-up; the
// default one writes to stderr and answers "No"/"Cancel").
IUserPrompt& UserPrompt();
void SetUserPrompt(IUserPrompt* prompt);
