/*
 * Checks the text of download plans and lists their coming firing times, without opening settings
 * or devices. The command's lambda picks the subcommand by the first argument and hands it the
 * rest. Both subcommands validate the text; "next" also parses it and steps from one firing time
 * to the following one. Wrong usage returns 2, an invalid plan or one that does not fire again
 * returns 1.
 */
#include "cli/CliCommand.h"
#include "comm/CronPlan.h"
#include "comm/PlanEditing.h"
#include "core/DateTimeU.h"
#include <QDateTime>

// corvanectl plan check "PLAN"   prints "valid" or the position of the first wrong character
// corvanectl plan next "PLAN" [--count N] [--from "yyyy-mm-dd hh:nn:ss"]
//                                prints the next firing times, one a line
namespace {
int PlanCheck(const QStringList& args)
{
    if (args.size() != 1) {
        CliErr(QStringLiteral("usage: corvanectl plan check \"PLAN\""));
        return 2;
    }
    // Zero means valid. Any other position goes to stdout, not stderr, because it is the answer
    // asked for.
    const int pos = ValidatePlanText(args[0]);
    if (pos == 0) {
        CliOut(QStringLiteral("valid"));
        return 0;
    }
    CliOut(QString::number(pos));
    return 1;
}

int PlanNext(const QStringList& argsIn)
{
    QStringList args = argsIn;
    int count = 1;
    TDateTime from = Now();
    // Options are cut out of args wherever they stand, until only the plan should be left. The
    // index stays put after a cut, as the next argument has moved into its place: in "PLAN --count
    // 3" both are removed at index 1 and the loop ends with one argument.
    for (int i = 0; i < args.size();) {
        const QString& a = args[i];
        if (a != QLatin1String("--count") && a != QLatin1String("--from")) {
            ++i;
            continue;
        }
        if (i + 1 >= args.size()) {
            CliErr(a + QStringLiteral(" needs a value"));
            return 2;
        }
        const QString value = args[i + 1];
        if (a == QLatin1String("--count")) {
            bool ok = false;
            count = value.toInt(&ok);
            if (!ok || count < 1) {
                CliErr(QStringLiteral("--count needs a positive number: ") + value);
                return 2;
            }
        } else {
            // Qt writes months as MM and minutes as mm; the layout is the one the usage text
            // spells "yyyy-mm-dd hh:nn:ss".
            const QDateTime dt = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!dt.isValid()) {
                CliErr(QStringLiteral("--from needs a time \"yyyy-mm-dd hh:nn:ss\": ") + value);
                return 2;
            }
            from = FromQDateTime(dt);
        }
        // The reference a points into args and must not be used after this.
        args.remove(i, 2);
    }
    // A mistyped option was left in place by the loop, so it is caught here as a surplus argument.
    if (args.size() != 1) {
        CliErr(QStringLiteral("usage: corvanectl plan next \"PLAN\" [--count N] [--from \"yyyy-mm-dd hh:nn:ss\"]"));
        return 2;
    }
    const int pos = ValidatePlanText(args[0]);
    const std::optional<TCronPlan> plan = TCronPlan::Parse(args[0]);
    // The validator and the parser must both accept the text; plan is dereferenced below only
    // because of this test.
    if (pos != 0 || !plan) {
        CliErr(QStringLiteral("not a valid plan (character %1)").arg(pos));
        return 1;
    }
    TDateTime t = from;
    for (int i = 0; i < count; ++i) {
        // t is both the start of the search and its result, so each time found is the base for the
        // next. A plan that runs out early prints fewer lines and still succeeds; only finding
        // none at all is an error.
        if (!plan->NextAfter(t, t)) {
            if (i == 0) {
                CliErr(QStringLiteral("the plan never fires after %1").arg(FormatPlanTime(from)));
                return 1;
            }
            break;
        }
        CliOut(FormatPlanTime(t));
    }
    return 0;
}

const TCliCommand planCommand("plan", "plan check \"PLAN\" | plan next \"PLAN\" [--count N] [--from \"yyyy-mm-dd hh:nn:ss\"]",
                              [](const TCliContext& ctx) {
                                  // With no arguments this is an empty string, which matches
                                  // neither subcommand and leads to the usage text.
                                  const QString sub = ctx.args.value(0);
                                  if (sub == QLatin1String("check"))
                                      return PlanCheck(ctx.args.mid(1));
                                  if (sub == QLatin1String("next"))
                                      return PlanNext(ctx.args.mid(1));
                                  CliErr(QStringLiteral("usage: corvanectl %1").arg(QString::fromUtf8(planCommand.usage)));
                                  return 2;
                              });
}
