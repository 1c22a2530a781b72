#pragma once
#include <QString>

class TGraphForm;
class TMainForm;
class TReportFrame;

// Joins the main graph to the main window and its report page: the graph is the second report
// tab, every generation hands its log to it, the report table's row and the graph's markers
// follow each other, "Print Graph..." prints it, and a configuration reload that lets go of
// the report log clears it. The graph belongs to the main window (Qt parent: its tab page).
// Main thread.
TGraphForm* CreateMainGraph(TMainForm& main, TReportFrame& frame);
// After a configuration reload: the graph forgets a log the report no longer holds.
void ForgetMainGraphLog(TGraphForm& graph, const TReportFrame& frame);
// Focuses a log of the report tree, generates its report for the time filter's first selection
// and shows the graph tab (the start-up option --report). False when the log is not there.
bool GenerateReportOf(TMainForm& main, const QString& serial, const QString& logName);
