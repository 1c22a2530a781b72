#pragma once
#include "core/UserPrompt.h"
#include <QList>
#include <QString>
#include <deque>

// The message-box interface answered by the test: every call is recorded, questions take the
// queued answers in order (then the default).
class TTestPrompt : public IUserPrompt {
public:
    struct TCall {
        QString kind;  // "message", "yesno", "okcancel"
        QString caption;
        QString text;
        bool defaultNo = false;
        Icon icon = Icon::Information;
    };
    QList<TCall> calls;
    std::deque<Answer> answers;
    Answer fallback = Answer::No;

    void ShowMessage(const QString& caption, const QString& text, Icon icon) override
    {
        calls.append({QStringLiteral("message"), caption, text, false, icon});
    }
    Answer AskYesNo(const QString& caption, const QString& text, Icon icon, bool defaultNo) override
    {
        calls.append({QStringLiteral("yesno"), caption, text, defaultNo, icon});
        return Next();
    }
    Answer AskOkCancel(const QString& caption, const QString& text, Icon icon) override
    {
        calls.append({QStringLiteral("okcancel"), caption, text, false, icon});
        return Next();
    }

private:
    Answer Next()
    {
        if (answers.empty())
            return fallback;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
};
