#pragma once
#include "core/DateTimeU.h"
#include <QString>

// The pieces of the plan editor on the device page that need no window: validation of a
// typed plan, the plan templates, the status and next-download texts and the filter of
// typed characters. Any thread may call these functions (texts are translated with _()).

// 0 when the text is a valid plan, otherwise the position (counted from 1) of the first
// character at which it fails; a text with other than seven fields but nothing else wrong
// is reported at its length + 1.
int ValidatePlanText(const QString& plan);

struct TPlanTemplate {
    const char* text;  // message identifier of the combo entry
    const char* plan;  // empty for the custom entry
};
constexpr int PlanTemplateCount = 11;  // index 0 is "(custom plan)"
const TPlanTemplate& PlanTemplate(int index);

// The first template index whose plan equals the text exactly, 0 (custom) when none does.
int PlanTemplateIndex(const QString& plan);

// The status label after a check: empty for 0, the red error text with the position otherwise.
QString PlanStatusText(int invalidPosition);
// The same as one line of plain text ("Error! Char: 7") for the console; empty for 0.
QString PlanErrorText(int invalidPosition);

// Next firing time of a plan strictly after `from`, formatted "yyyy-mm-dd hh:nn:ss"; false
// with an empty text when the plan is empty, not a plan the scheduler accepts, or never fires.
bool NextPlanTimeText(const QString& plan, TDateTime from, TDateTime& time, QString& text);

// "<html><u>Next download time</u>: " + the next time from `from`, or "none" when no time is
// to be shown (showTime false) or the plan has none.
QString NextDownloadLabelText(const QString& plan, bool showTime, TDateTime from);
QString NextDownloadLabelText(const QString& plan, bool showTime);  // from now

// Characters a user may type into the plan edit.
bool IsPlanChar(QChar c);
// The typed text with every character that may not be typed removed.
QString FilterPlanChars(const QString& typed);

QString FormatPlanTime(TDateTime t);  // "yyyy-mm-dd hh:nn:ss"
