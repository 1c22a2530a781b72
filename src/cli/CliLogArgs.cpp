/*
 * Parses and checks the words of commands that work on a time range of one log, in separate steps.
 * ParseLogRangeArgs sorts the words into the structure and offers unfamiliar options to the
 * command's own handler. ReadLogRangeTimes works on the texts stored there, so it has to run
 * afterwards. CheckMaxRows stands apart because its limits come from the settings.
 */
#include "cli/CliLogArgs.h"
#include "cli/CliCommand.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include <climits>

TCliArg ParseLogRangeArgs(const QStringList& args, TCliLogArgs& out, const TCliOwnOption& own)
{
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Moves the loop's own index, so the word taken is not examined again as an option. The
        // next word is taken whatever it looks like: in "--from --omit" the start time becomes
        // "--omit".
        const std::function<bool(QString&)> value = [&](QString& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        if (a == QLatin1String("--from")) {
            if (!value(out.FromText))
                return TCliArg::Usage;
        } else if (a == QLatin1String("--to")) {
            if (!value(out.ToText))
                return TCliArg::Usage;
        } else if (a == QLatin1String("--omit")) {
            out.Omit = true;
        } else if (a == QLatin1String("--max")) {
            QString v;
            if (!value(v))
                return TCliArg::Usage;
            // The lower limit of 1 keeps a given value distinct from the -1 that means "not
            // given". The real upper limit is tested in CheckMaxRows.
            if (!ReadIntOption(a, v, 1, INT_MAX, out.MaxRows))
                return TCliArg::Failed;
        } else if (a.startsWith(QLatin1String("--"))) {
            const TCliArg r = own ? own(a, value) : TCliArg::Unknown;
            if (r == TCliArg::Unknown) {
                CliErr(QStringLiteral("unknown option %1").arg(a));
                return TCliArg::Usage;
            }
            if (r != TCliArg::Taken)
                return r;
        } else {
            positional << a;
        }
    }
    // An empty value, as in --from "", counts as a missing time.
    if (positional.size() != 2 || out.FromText.isEmpty() || out.ToText.isEmpty())
        return TCliArg::Usage;
    out.Serial = positional[0];
    out.LogName = positional[1];
    return TCliArg::Taken;
}

TCliArg ReadLogRangeTimes(TCliLogArgs& out)
{
    out.From = ReadTimeStamp(out.FromText);
    out.To = ReadTimeStamp(out.ToText);
    // Zero marks a time that could not be read. If both are bad, the message names the --from
    // text.
    if (out.From == 0 || out.To == 0) {
        CliErr(QStringLiteral("bad time \"%1\"").arg(out.From == 0 ? out.FromText : out.ToText));
        return TCliArg::Failed;
    }
    if (out.From > out.To) {
        CliErr(QStringLiteral("--from %1 is after --to %2").arg(out.FromText, out.ToText));
        return TCliArg::Failed;
    }
    for (const QString& name : {out.Serial, out.LogName}) {
        if (!IsPlainFolderName(name)) {
            CliErr(QStringLiteral("bad name \"%1\"").arg(name));
            return TCliArg::Failed;
        }
    }
    return TCliArg::Taken;
}

bool ReadIntOption(const QString& option, const QString& text, int min, int max, int& out)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < min || n > max) {
        CliErr(QStringLiteral("%1: bad value \"%2\"").arg(option, text));
        return false;
    }
    out = n;
    return true;
}

bool CheckMaxRows(const TCliLogArgs& args, const TAppSettings& settings)
{
    // A negative count means the option was absent and passes; both ends of the range are
    // accepted.
    if (args.MaxRows < 0 || (args.MaxRows >= TAppSettings::MaxMeasShowMin && args.MaxRows <= settings.MaxMeasShowMax()))
        return true;
    CliErr(QStringLiteral("--max: bad value \"%1\" (%2 to %3, as the display limit of the settings)")
               .arg(args.MaxRows)
               .arg(TAppSettings::MaxMeasShowMin)
               .arg(settings.MaxMeasShowMax()));
    return false;
}
