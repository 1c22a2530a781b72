#include "comm/LogChoice.h"
#include "comm/WebDevicePlainLogs.h"
#include "core/FormatU.h"
#include "core/Translate.h"

namespace {

QString DateText(TDateTime t)
{
    // Fixed separators: the dialog shows the device's own date form.
    return FormatDateTime(QStringLiteral("yyyy'-'mm'-'dd hh':'nn':'ss"), t);
}

}  // namespace

TLogChoice::TCheck TLogChoice::TGroupNode::State() const
{
    int checked = 0;
    for (const TLogNode& l : Logs)
        checked += l.Checked ? 1 : 0;
    if (checked == 0)
        return Unchecked;
    return checked == int(Logs.size()) ? Checked : Grayed;
}

TLogChoice::TLogChoice(TWebDevicePlainLogs& list, const QString& lang) : m_lang(lang)
{
    const QString size = lang == QLatin1String("zh") ? QString() : QStringLiteral(" size=\"-1\"");
    for (TPlainLog& row : list.Items) {
        if (Groups.empty() || Groups.back().GroupNumber != row.GroupNumber) {
            TGroupNode g;
            g.GroupNumber = row.GroupNumber;
            g.Html = QStringLiteral("<html><i>%1 %2</i>").arg(_("Group")).arg(row.GroupNumber);
            Groups.push_back(g);
        }
        TLogNode n;
        n.Row = &row;
        n.Checked = row.Suggested;
        n.Html = QStringLiteral("<html><b>") + QString(_("Log %s")).replace(QLatin1String("%s"), row.ShortName()) +
                 QStringLiteral("</b>");
        if (row.Suggested)
            n.Html += QStringLiteral("&nbsp;&nbsp;<font color=\"blue\"%1>&lt;-&nbsp;%2</font>").arg(size, _("new"));
        n.Html += QStringLiteral("<br><font color=\"green\"%1>%2</font>").arg(size, DateText(row.StartDate));
        if (row.EndDate != 0)
            n.Html += QStringLiteral(" <font color=\"red\"%1>%2</font>").arg(size, DateText(row.EndDate));
        n.Hint = QStringLiteral("<html><u>") + _("Log folder") + QStringLiteral("</u>: %1").arg(row.LogName);
        Groups.back().Logs.push_back(n);
    }
}

void TLogChoice::ToggleGroup(int group)
{
    TGroupNode& g = Groups.at(size_t(group));
    const bool check = g.State() != Checked;
    for (TLogNode& l : g.Logs)
        l.Checked = check;
}

void TLogChoice::ToggleLog(int group, int log)
{
    TLogNode& l = Groups.at(size_t(group)).Logs.at(size_t(log));
    l.Checked = !l.Checked;
}

void TLogChoice::CheckAll()
{
    for (TGroupNode& g : Groups)
        for (TLogNode& l : g.Logs)
            l.Checked = true;
}

void TLogChoice::ClearAll()
{
    for (TGroupNode& g : Groups)
        for (TLogNode& l : g.Logs)
            l.Checked = false;
}

void TLogChoice::SuggestChoice()
{
    for (TGroupNode& g : Groups)
        for (TLogNode& l : g.Logs)
            l.Checked = l.Row->Suggested;
}

int TLogChoice::SelectedCount() const
{
    int n = 0;
    for (const TGroupNode& g : Groups)
        for (const TLogNode& l : g.Logs)
            n += l.Checked ? 1 : 0;
    return n;
}

QString TLogChoice::SelectedText() const
{
    return QStringLiteral("<html>%1: %2").arg(_("Selected logs")).arg(SelectedCount());
}

void TLogChoice::Apply()
{
    for (TGroupNode& g : Groups)
        for (TLogNode& l : g.Logs)
            l.Row->Selected = l.Checked;
}

QString TLogChoice::Caption() { return _("Choice of logs to import"); }
QString TLogChoice::Heading() { return _("Which logs you want to import?"); }
