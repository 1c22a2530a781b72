#pragma once
#include <QString>
#include <vector>

struct TPlainLog;
class TWebDevicePlainLogs;

// What the log choice dialog ("Choice of logs to import") shows and how its check boxes
// behave, without the widgets: one group node per group number of the device's log list (in
// the order of the group's first row) with a three-state check box, one log node per row under it. The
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
    // A box set to a state (the user's click on the box itself, or the program).
    void SetGroupChecked(int group, bool checked);
    void SetLogChecked(int group, int log, bool checked);
    void CheckAll();         // "Check all"
    void ClearAll();         // "Uncheck all"
    void SuggestChoice();    // "Suggest choice": checked exactly the suggested logs
    int SelectedCount() const;
    QString SelectedText() const;  // lblSelectedLogs
    static QString SelectedText(int count);
    // "OK": every log node's check into its row's Selected.
    void Apply();

    static QString Caption();  // "Choice of logs to import"
    static QString Heading();  // "Which logs you want to import?"
    // Node texts (HTML; translated words and names escaped).
    static QString GroupHtml(int groupNumber);
    static QString LogHtml(const TPlainLog& log, const QString& lang);
    static QString LogHint(const TPlainLog& log);

private:
    QString m_lang;
};
