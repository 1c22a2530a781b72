/*
 * Holds the prompt shared by the whole program, which starts as a stderr writer that declines each
 * question and can be replaced at run time.
 */
#include "core/UserPrompt.h"
#include <cstdio>

namespace {
class TConsolePrompt : public IUserPrompt {
public:
    void ShowMessage(const QString& caption, const QString& text, Icon) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
    Answer AskYesNo(const QString& caption, const QString& text, Icon icon, bool) override
    {
        ShowMessage(caption, text, icon);
        return Answer::No;
    }
    Answer AskOkCancel(const QString& caption, const QString& text, Icon icon) override
    {
        ShowMessage(caption, text, icon);
        return Answer::Cancel;
    }
};

TConsolePrompt g_consolePrompt;
IUserPrompt* g_prompt = &g_consolePrompt;
}

IUserPrompt& UserPrompt() { return *g_prompt; }
// Null restores the console prompt, so g_prompt never becomes null and UserPrompt() can
// dereference it unchecked.
void SetUserPrompt(IUserPrompt* prompt) { g_prompt = prompt ? prompt : &g_consolePrompt; }
