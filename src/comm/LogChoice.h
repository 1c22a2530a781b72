#pragma once
#include <QString>
#include <vector>

struct TPlainLog;
class TWebDevicePlainLogs;

// What the log choice dialog ("Choice of logs to import") shows and how its check boxes
// behave, without the widgets: one group node per group of the device's log list (in the
// order of the list) with a three-state check box, one log node per row under it. The
// dialog builds its tree from Groups and calls the operations on clicks and buttons.
//
// Main thread; refers to the rows of a TWebDevicePlainLogs (not owned; it must outlive this
// object and keep its rows while this object is used).
class TLogChoice {
public:
    enum TCheck { Unchecked = 0, Checked = 1, Grayed = 2 };

    struct TLogNode {
        TPlainLog* Row = nullptr;
        bool Checked = false;
        QString Html;  // node text
        QString Hint;  // node hint
    };
    struct TGroupNode {
        int GroupNumber = 0;
        QString Html;
        std::vector<TLogNode> Logs;
        TCheck State() const;  // all checked: Checked, none: Unchecked, else Grayed
    };

    // lang: the user-interface language (the font size markup is left out for "zh").
    TLogChoice(TWebDevicePlainLogs& list, const QString& lang);

    std::vector<TGroupNode> Groups;

    // A click on a group's check box (or its text): a checked group unchecks its logs, an
    // unchecked or grayed one checks them all.
    void ToggleGroup(int group);
    void ToggleLog(int group, int log);
    void CheckAll();         // "Check all"
    void ClearAll();         // "Uncheck all"
    void SuggestChoice();    // "Suggest choice": checked exactly the suggested logs
    int SelectedCount() const;
    QString SelectedText() const;  // lblSelectedLogs
    // "OK": every log node's check into its row's Selected.
    void Apply();

    static QString Caption();  // "Choice of logs to import"
    static QString Heading();  // "Which logs you want to import?"

private:
    QString m_lang;
};
