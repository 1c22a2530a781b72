/*
 * Checks a typed seven-field plan, offers ready-made ones and words the results for display.
 * ValidatePlanText judges the text by itself and yields a position, which PlanStatusText and
 * PlanErrorText turn into a message. Firing times come by a separate path: NextPlanTimeText has
 * TCronPlan parse the plan, and the label and download functions build on it, so they do not need
 * a validated plan. No state is kept between calls; the template table is constant.
 */
#include "comm/PlanEditing.h"
#include "comm/AutoDownloadList.h"
#include "comm/CronPlan.h"
#include "core/Translate.h"

namespace {
// Entry 0 must stay the custom one, because both lookups below fall back to it. In the hours
// field, 6-14/2 stands for 6, 8, 10, 12 and 14.
const TPlanTemplate Templates[PlanTemplateCount] = {
    {N_("(custom plan)"), ""},
    {N_("every hour"), "0 0 */1 * * * *"},
    {N_("every hour at work days (Mon-Fri)"), "0 0 */1 * * 1-5 *"},
    {N_("every day at 9:00"), "0 0 9 * * * *"},
    {N_("every work day at 9:00"), "0 0 9 * * 1-5 *"},
    {N_("every day at 6:30, 14:30 and 22:30"), "0 30 6,14,22 * * * *"},
    {N_("every work day at 6:30, 14:30 and 22:30"), "0 30 6,14,22 * * 1-5 *"},
    {N_("every work day from 6:00 to 14:00 every 2 hours"), "0 0 6-14/2 * * 1-5 *"},
    {N_("every work day from 8:00 to 16:00 every 2 hours"), "0 0 8-16/2 * * 1-5 *"},
    {N_("every Monday at 8:15"), "0 15 8 * * 1 *"},
    {N_("every Friday at 12:00"), "0 0 12 * * 5 *"},
};

// Inclusive value ranges of the seven fields, in plan order.
constexpr int FieldMin[7] = {0, 0, 0, 1, 1, 1, 0};
// The sixth field counts weekdays from 1 for Monday, as the templates show, so Sunday is 7 and 0
// is refused.
constexpr int FieldMax[7] = {59, 59, 23, 31, 12, 7, 3000};

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsAnyOrDigit(QChar c) { return IsDigit(c) || c == QLatin1Char('*') || c == QLatin1Char('?'); }
bool IsDigitNeighbour(QChar c)
{
    return IsDigit(c) || c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('-') ||
           c == QLatin1Char('/');
}
}

// Walks the text once, checking each number against its field and each character against its two
// neighbours, and stops at the first failure. In "0 60 * * * * *" the number 60 ends at the fourth
// character and exceeds 59, so the result is 4.
int ValidatePlanText(const QString& plan)
{
    const int n = plan.size();
    int field = 0;  // accepted blanks so far
    int numberStart = -1;
    // Within one item ("a-b/n"): one range dash before one step slash, as the scheduler reads it.
    bool inRange = false, inStep = false;
    for (int i = 0; i < n; ++i) {
        const QChar c = plan[i];
        const int pos = i + 1;
        // A blank or comma starts a new item, so "1-5,8-10" may hold a dash in each part.
        if (c == QLatin1Char(' ') || c == QLatin1Char(',')) {
            inRange = inStep = false;
        } else if (c == QLatin1Char('/')) {
            if (inStep)
                return pos;
            inStep = true;
        } else if (c == QLatin1Char('-')) {
            // A dash after a slash is refused as well, so "1-5/2" passes but "1/2-5" fails at its
            // dash.
            if (inRange || inStep)
                return pos;
            inRange = true;
        }
        if (IsDigit(c)) {
            if (numberStart < 0)
                numberStart = i;
            // The end test comes first to keep the look-ahead inside the text. Numbers are judged
            // at their last digit, so a failing one is reported there; the field test must precede
            // the range tables, which have seven entries.
            if (i + 1 == n || !IsDigit(plan[i + 1])) {
                // The last digit of a number: it must fit the field it stands in.
                if (field >= 7)
                    return pos;
                const QString digits = plan.mid(numberStart, i - numberStart + 1);
                bool ok = false;
                const long long value = digits.toLongLong(&ok);
                // The scheduler reads at most nine digits, leading zeros included.
                if (!ok || digits.size() > 9 || value < FieldMin[field] || value > FieldMax[field] ||
                    (inStep && value == 0))
                    return pos;
                numberStart = -1;
            }
        }
        // The end characters lack a neighbour on one side, and the reads below need both, so they
        // are checked alone and skip the rest.
        if (i == 0 || i == n - 1) {
            if (!IsAnyOrDigit(c))
                return pos;
            continue;
        }
        const QChar before = plan[i - 1];
        const QChar after = plan[i + 1];
        bool ok = false;
        switch (c.unicode()) {
        case ' ':
            // Requiring a value on both sides rules out double blanks, so each accepted blank
            // moves on by exactly one field.
            ok = IsAnyOrDigit(before) && IsAnyOrDigit(after);
            if (ok)
                ++field;
            break;
        case '*':
            ok = before == QLatin1Char(' ') && (after == QLatin1Char(' ') || after == QLatin1Char('/'));
            break;
        case ',':
            ok = (IsDigit(before) || before == QLatin1Char('?')) && (IsDigit(after) || after == QLatin1Char('?'));
            break;
        case '-':
            ok = IsDigit(before) && IsDigit(after);
            break;
        case '/':
            ok = IsAnyOrDigit(before) && IsDigit(after);
            break;
        case '?':
            ok = (before == QLatin1Char(' ') || before == QLatin1Char(',')) &&
                 (after == QLatin1Char(' ') || after == QLatin1Char(',') || after == QLatin1Char('/'));
            break;
        default:
            ok = IsDigit(c) && IsDigitNeighbour(before) && IsDigitNeighbour(after);
            break;
        }
        if (!ok)
            return pos;
    }
    // Six blanks separate seven fields. An empty text skips the loop and gives 1.
    return field == 6 ? 0 : n + 1;
}

const TPlanTemplate& PlanTemplate(int index)
{
    return Templates[index >= 0 && index < PlanTemplateCount ? index : 0];
}

int PlanTemplateIndex(const QString& plan)
{
    // Entry 0 needs no comparison, as it is also the answer when nothing matches.
    for (int i = 1; i < PlanTemplateCount; ++i)
        if (plan == QLatin1String(Templates[i].plan))
            return i;
    return 0;
}

QString PlanStatusText(int invalidPosition)
{
    if (invalidPosition == 0)
        return QString();
    // The two texts are filled in by one call, so a percent sign in the first cannot be taken for
    // the place of the second; the number then takes the marker left over.
    return QStringLiteral("<html><font color=\"red\">%1</font><br>%2 %3")
        .arg(_("Error!"), _("Char:"))
        .arg(invalidPosition);
}

QString PlanErrorText(int invalidPosition)
{
    if (invalidPosition == 0)
        return QString();
    return QStringLiteral("%1 %2 %3").arg(_("Error!"), _("Char:")).arg(invalidPosition);
}

QString FormatPlanTime(TDateTime t)
{
    // Here MM is the month, mm the minutes and HH the 24-hour clock, unlike the codes used with
    // FormatDateTime.
    return ToQDateTime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool NextPlanTimeText(const QString& plan, TDateTime from, TDateTime& time, QString& text)
{
    time = 0;
    text.clear();
    const std::optional<TCronPlan> parsed = TCronPlan::Parse(plan);
    // A failed search may have written to time, so it is set back to 0 before returning.
    if (!parsed || !parsed->NextAfter(from, time)) {
        time = 0;
        return false;
    }
    text = FormatPlanTime(time);
    return true;
}

bool NextPlannedDownload(const QString& plan, TDateTime& time, QString& text)
{
    time = 0;
    text.clear();
    if (plan.isEmpty())
        return false;
    // The result is ignored on purpose of the return value: true means the plan is not empty, and
    // a time of 0 with an empty text tells that no firing time was found.
    NextPlanTimeText(plan, Now(), time, text);
    return true;
}

QString NextDownloadLabelText(const QString& plan, bool showTime, TDateTime from)
{
    TDateTime time = 0;
    QString text;
    // With showTime false the plan is not even parsed. A failed call leaves the text empty, and
    // "none" replaces it.
    if (!showTime || !NextPlanTimeText(plan, from, time, text))
        text = _("none");
    return QStringLiteral("<html><u>%1</u>: %2").arg(_("Next download time"), text);
}

QString NextDownloadLabelText(const QString& plan, bool showTime)
{
    return NextDownloadLabelText(plan, showTime, Now());
}

bool IsPlanChar(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '*':
    case ',':
    case '-':
    case '/':
    case '?':
        return true;
    default:
        return IsDigit(c);
    }
}

QString FilterPlanChars(const QString& typed)
{
    // Order is kept and nothing is validated, so "9:00" becomes "900".
    QString kept;
    kept.reserve(typed.size());
    for (const QChar c : typed)
        if (IsPlanChar(c))
            kept.append(c);
    return kept;
}
