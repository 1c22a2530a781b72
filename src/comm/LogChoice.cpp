/*
 * Turns a device's flat list of logs into groups with check boxes and carries the user's choice
 * back to the list. The constructor builds the nodes and their translated texts once, with the
 * checks taken from the suggested rows. The later operations change just the checks of the log
 * nodes; a group's three-state box is computed from them on request, so the two cannot disagree.
 * The rows' Selected flags are written by Apply alone, so dropping the object without calling it
 * leaves them as they were.
 */
#include "comm/LogChoice.h"
#include "comm/WebDevicePlainLogs.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include <algorithm>

namespace {

// Minutes are nn because mm already stands for the month; the quotes keep the separators literal.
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
    // Tested first so that a group without logs is unchecked; the comparison below would find 0
    // equal to 0 and call it checked. One check among three logs gives Grayed.
    if (checked == 0)
        return Unchecked;
    return checked == int(Logs.size()) ? Checked : Grayed;
}

TLogChoice::TLogChoice(TWebDevicePlainLogs& list, const QString& lang) : m_lang(lang)
{
    // Rows of groups 2, 1, 2 give two nodes: group 2 with two logs, then group 1. The loop
    // variable must stay a reference, since its address is kept in the node.
    for (TPlainLog& row : list.Items) {
        // Rows of one group stay under one node even if the list does not keep them together.
        auto g = std::find_if(Groups.begin(), Groups.end(),
                              [&](const TGroupNode& n) { return n.GroupNumber == row.GroupNumber; });
        if (g == Groups.end()) {
            TGroupNode n;
            n.GroupNumber = row.GroupNumber;
            n.Html = GroupHtml(row.GroupNumber);
            // Inserting may move the vector's storage, so the iterator is taken anew from the
            // result.
            g = Groups.insert(Groups.end(), n);
        }
        TLogNode n;
        n.Row = &row;
        n.Checked = row.Suggested;
        n.Html = LogHtml(row, lang);
        n.Hint = LogHint(row);
        g->Logs.push_back(n);
    }
}

QString TLogChoice::GroupHtml(int groupNumber)
{
    return QStringLiteral("<html><i>%1 %2</i>").arg(QString(_("Group")).toHtmlEscaped()).arg(groupNumber);
}

QString TLogChoice::LogHtml(const TPlainLog& log, const QString& lang)
{
    // Smaller dates and marker, except in Chinese where small glyphs are hard to read.
    const QString size = lang == QLatin1String("zh") ? QString() : QStringLiteral(" size=\"-1\"");
    // The name is put in before escaping, so markup characters in it are escaped together with the
    // translated text.
    QString html = QStringLiteral("<html><b>") +
                   QString(_("Log %s")).replace(QLatin1String("%s"), log.ShortName()).toHtmlEscaped() +
                   QStringLiteral("</b>");
    if (log.Suggested)
        html += QStringLiteral("&nbsp;&nbsp;<font color=\"blue\"%1>&lt;-&nbsp;%2</font>")
                    .arg(size, QString(_("new")).toHtmlEscaped());
    html += QStringLiteral("<br><font color=\"green\"%1>%2</font>").arg(size, DateText(log.StartDate));
    // An end date of 0 means there is none; the start then stands alone.
    if (log.EndDate != 0)
        html += QStringLiteral(" - <font color=\"red\"%1>%2</font>").arg(size, DateText(log.EndDate));
    return html;
}

QString TLogChoice::LogHint(const TPlainLog& log)
{
    return QStringLiteral("<html><u>") + QString(_("Log folder")).toHtmlEscaped() +
           QStringLiteral("</u>: ") + log.LogName.toHtmlEscaped();
}

void TLogChoice::ToggleGroup(int group)
{
    // A bad index, negative ones included, makes at() throw std::out_of_range.
    SetGroupChecked(group, Groups.at(size_t(group)).State() != Checked);
}

void TLogChoice::ToggleLog(int group, int log)
{
    SetLogChecked(group, log, !Groups.at(size_t(group)).Logs.at(size_t(log)).Checked);
}

void TLogChoice::SetGroupChecked(int group, bool checked)
{
    for (TLogNode& l : Groups.at(size_t(group)).Logs)
        l.Checked = checked;
}

void TLogChoice::SetLogChecked(int group, int log, bool checked)
{
    Groups.at(size_t(group)).Logs.at(size_t(log)).Checked = checked;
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
    // Reads the rows again, so a Suggested flag changed since construction counts here, though the
    // node's "new" marker stays as built.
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

QString TLogChoice::SelectedText() const { return SelectedText(SelectedCount()); }

QString TLogChoice::SelectedText(int count)
{
    return QStringLiteral("<html>%1: %2").arg(QString(_("Selected logs")).toHtmlEscaped()).arg(count);
}

void TLogChoice::Apply()
{
    // Unchecked logs are written too, which clears an earlier selection.
    for (TGroupNode& g : Groups)
        for (TLogNode& l : g.Logs)
            l.Row->Selected = l.Checked;
}

QString TLogChoice::Caption() { return _("Choice of logs to import"); }
QString TLogChoice::Heading() { return _("Which logs you want to import?"); }
