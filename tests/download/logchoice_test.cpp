// The log choice: group check states, the buttons' choices and what "OK" hands to the download.
#include "comm/LogChoice.h"
#include "comm/WebDevicePlainLogs.h"
#include "core/DateTimeU.h"

#include <gtest/gtest.h>

namespace {

// Four logs in two groups (the device counts groups from 0); the rule suggests two.
TWebDevicePlainLogs MakeList()
{
    TWebDevicePlainLogs list(QStringLiteral("127.0.0.1"), 80, [](const TPlainLog& row) {
        return row.LogName == QLatin1String("g0_2024_03_01_09_00_00") || row.LogName == QLatin1String("g1_2024_03_01_08_07_00");
    });
    list.Parse("0\t0\tg0_2024_03_01_08_00_00\t2024-03-01 08:00:00.000\t2024-03-01 08:30:00.000\r\n"
               "2\t0\tg0_2024_03_01_09_00_00\t2024-03-01 09:00:00.000\tNULL\r\n"
               "1\t1\tg1_2024_03_01_08_07_00\t2024-03-01 08:07:00.000\tNULL\r\n"
               "3\t1\tg1_2024_03_01_07_00_00\t2024-03-01 07:00:00.000\t2024-03-01 07:30:00.000\r\n");
    return list;
}

TEST(LogChoice, ChecksFollowSuggestionsGroupsAndButtons)
{
    TWebDevicePlainLogs list = MakeList();
    TLogChoice choice(list, QStringLiteral("en"));
    ASSERT_EQ(choice.Groups.size(), 2u);
    EXPECT_EQ(choice.Groups[0].Html, QStringLiteral("<html><i>Group 1</i>"));
    ASSERT_EQ(choice.Groups[0].Logs.size(), 2u);
    // Suggested logs start checked and carry the marker; dates green, the end red when set.
    const TLogChoice::TLogNode& finished = choice.Groups[0].Logs[0];
    const TLogChoice::TLogNode& running = choice.Groups[0].Logs[1];
    EXPECT_FALSE(finished.Checked);
    EXPECT_TRUE(running.Checked);
    EXPECT_TRUE(running.Html.contains("&lt;-&nbsp;new"));
    EXPECT_FALSE(finished.Html.contains("new"));
    EXPECT_TRUE(finished.Html.contains("<font color=\"red\" size=\"-1\">2024-03-01 08:30:00</font>")) << finished.Html.toStdString();
    EXPECT_FALSE(running.Html.contains("color=\"red\""));
    EXPECT_TRUE(running.Html.startsWith(QStringLiteral("<html><b>Log %1</b>").arg(running.Row->ShortName()))) << running.Html.toStdString();
    EXPECT_EQ(finished.Hint, QStringLiteral("<html><u>Log folder</u>: g0_2024_03_01_08_00_00"));
    EXPECT_EQ(choice.Groups[0].State(), TLogChoice::Grayed);
    EXPECT_EQ(choice.SelectedText(), QStringLiteral("<html>Selected logs: 2"));

    // A grayed group becomes checked, a checked one unchecked.
    choice.ToggleGroup(0);
    EXPECT_EQ(choice.Groups[0].State(), TLogChoice::Checked);
    choice.ToggleGroup(0);
    EXPECT_EQ(choice.Groups[0].State(), TLogChoice::Unchecked);
    choice.ToggleLog(1, 0);  // rows are in name order: g1_..._07_00_00 first
    EXPECT_EQ(choice.Groups[1].State(), TLogChoice::Checked);
    EXPECT_EQ(choice.SelectedCount(), 2);
    choice.CheckAll();
    EXPECT_EQ(choice.SelectedCount(), 4);
    choice.ClearAll();
    EXPECT_EQ(choice.SelectedCount(), 0);
    choice.SuggestChoice();
    EXPECT_EQ(choice.SelectedCount(), 2);
    choice.ToggleLog(0, 0);

    // "OK" hands the checked names to the download, sorted.
    choice.Apply();
    EXPECT_EQ(list.SelectedNames(true).value_or(QStringList()),
              (QStringList{"g0_2024_03_01_08_00_00", "g0_2024_03_01_09_00_00", "g1_2024_03_01_08_07_00"}));
    choice.ClearAll();
    choice.Apply();
    EXPECT_EQ(list.SelectedNames(true).value_or(QStringList{"none"}), QStringList{}) << "nothing chosen: an empty list";

    TLogChoice zh(list, QStringLiteral("zh"));
    EXPECT_FALSE(zh.Groups[0].Logs[0].Html.contains("size=")) << "no smaller font in Chinese";
}

TEST(LogChoice, BoxesSetDirectlyAndGroupsKeptTogether)
{
    TWebDevicePlainLogs list = MakeList();
    // A row of group 0 after those of group 1: it still goes under the first group node.
    TPlainLog late = list.Items[0];
    late.LogName = QStringLiteral("g0_2024_03_01_10_00_00");
    late.Suggested = true;
    list.Items.push_back(late);
    TLogChoice choice(list, QStringLiteral("en"));
    ASSERT_EQ(choice.Groups.size(), 2u);
    ASSERT_EQ(choice.Groups[0].Logs.size(), 3u);
    EXPECT_EQ(choice.Groups[0].Logs[2].Row->LogName, late.LogName);
    EXPECT_EQ(choice.SelectedCount(), 3);

    // A box set to a state keeps that state, whatever the one before (a grayed group unchecked).
    ASSERT_EQ(choice.Groups[0].State(), TLogChoice::Grayed);
    choice.SetGroupChecked(0, false);
    EXPECT_EQ(choice.Groups[0].State(), TLogChoice::Unchecked);
    choice.SetLogChecked(1, 1, false);
    choice.SetLogChecked(1, 1, false);
    EXPECT_EQ(choice.Groups[1].State(), TLogChoice::Unchecked);
    choice.SetGroupChecked(1, true);
    choice.SetLogChecked(0, 1, true);
    EXPECT_EQ(choice.SelectedText(), QStringLiteral("<html>Selected logs: 3"));
}

TEST(LogChoice, NodeTextsAreEscapedHtml)
{
    TPlainLog log;
    log.LogName = QStringLiteral("g1_<b>&x");
    log.GroupNumber = 1;
    log.StartDate = EncodeDateTime(2024, 3, 1, 8, 0, 0, 0);
    log.EndDate = EncodeDateTime(2024, 3, 1, 8, 5, 0, 0);
    log.Suggested = true;
    EXPECT_EQ(TLogChoice::LogHint(log), QStringLiteral("<html><u>Log folder</u>: g1_&lt;b&gt;&amp;x"));
    const QString html = TLogChoice::LogHtml(log, QStringLiteral("en"));
    // Start and end date joined by a dash, both in the smaller font.
    EXPECT_TRUE(html.endsWith(QStringLiteral("<br><font color=\"green\" size=\"-1\">2024-03-01 08:00:00</font>"
                                             " - <font color=\"red\" size=\"-1\">2024-03-01 08:05:00</font>")))
        << html.toStdString();
    EXPECT_EQ(TLogChoice::GroupHtml(3), QStringLiteral("<html><i>Group 3</i>"));
}

}  // namespace
