/*
 * Turns the command line into the list of recorder configurations to simulate. ParseSimArgs walks
 * the arguments once from left to right; each option writes to the defaults until the first
 * --serial, and after that to the newest recorder, so the order of options changes the result.
 * Checks that involve several options, and the copies made for --count, wait until the whole line
 * is read. A bad option ends the parse with an exception whose text names it.
 */
#include "SimConfig.h"
#include <QRegularExpression>
#include <limits>
#include <stdexcept>

// The other fields have their defaults in the struct; only the start is set here. SimUsage quotes
// the same date and time.
TSimConfig::TSimConfig()
    : start(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC)
{
}

namespace {

// Does not return, so callers can use it as the failing branch without a value after it.
[[noreturn]] void Fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// Both limits are inclusive, and empty or non-numeric text fails like a number out of range. The
// limits callers pass also keep their casts to int from losing bits.
qint64 ToInt(const QString& opt, const QString& value, qint64 lo, qint64 hi)
{
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    if (!ok || v < lo || v > hi)
        Fail(QStringLiteral("%1: expected a whole number from %2 to %3, got \"%4\"").arg(opt).arg(lo).arg(hi).arg(value));
    return v;
}

// "SIM000009" -> "SIM000010": the trailing digits count up, keeping their width.
QString NextSerial(const QString& serial, int step)
{
    // The first group is lazy and takes as little as it can, so the second gets the full run of
    // trailing digits: "A1B20" splits into "A1B" and "20".
    static const QRegularExpression re(QStringLiteral("^(.*?)(\\d+)$"));
    const auto m = re.match(serial);
    // Without trailing digits the step itself is appended, 0 included: "REC" gives "REC0", "REC1"
    // and so on.
    if (!m.hasMatch())
        return serial + QString::number(step);
    const QString digits = m.captured(2);
    // The width is a minimum: "SIM009" becomes "SIM010", while "SIM999" grows to "SIM1000".
    return m.captured(1) + QStringLiteral("%1").arg(digits.toLongLong() + step, digits.size(), 10, QLatin1Char('0'));
}

}

// The defaults and ranges in this text are typed by hand. A change to TSimConfig or to a limit in
// ParseSimArgs has to be repeated here.
QString SimUsage()
{
    return QStringLiteral(
        "Usage: corvane-devsim [options]              serve simulated recorders on 127.0.0.1\n"
        "       corvane-devsim export [options] --raw DIR | --db DIR\n"
        "\n"
        "Each recorder listens on 127.0.0.1 only. Once every recorder listens, the port of each\n"
        "is printed alone on its own line of stdout, in recorder order (the first line is the\n"
        "first recorder's port). The process runs until SIGTERM or SIGINT.\n"
        "\n"
        "Several recorders: options before the first --serial are defaults for every recorder;\n"
        "each --serial starts a new recorder and the options after it apply to that one only.\n"
        "--count N makes N recorders from the defaults instead, serials counting up from --serial\n"
        "(SIM000001, SIM000002, ...), seeds counting up from --seed, ports from --port (0: free).\n"
        "\n"
        "Recorder options:\n"
        "  --serial S         serial number (default SIM000001)\n"
        "  --port P           TCP port, 0 picks a free one (default 0)\n"
        "  --firmware V       firmware version X.YY.Z (default 5.01.3); from 5.00 on the recorder\n"
        "                     also answers the paths /currentinfo and /settingsinfo (404 before)\n"
        "  --groups N         logging groups (default 2)\n"
        "  --logs N           logs per group (default 3)\n"
        "  --channels N       channels, 1 to 90 (default 8)\n"
        "  --parts N          parts per finished log (default 3)\n"
        "  --samples N        samples per part (default 100)\n"
        "  --period SECONDS   logging period, fractions allowed (default 1)\n"
        "  --seed N           seed of the generated values (default 1)\n"
        "  --running N        groups whose newest log is still recording (default: all)\n"
        "  --start TIME       start of the first log, \"yyyy-MM-dd hh:mm:ss\" (default 2024-03-01 08:00:00)\n"
        "  --log-list FORM    form of the log list answer: both (default: a raw table whose rows\n"
        "                     also carry the list line \"id<TAB>group<TAB>name<TAB>start<TAB>end\"\n"
        "                     in a text column list_row), table (raw table only), text (lines only)\n"
        "  --live             running logs gain a sample per period of real time; a full part\n"
        "                     closes and the next part starts\n"
        "\n"
        "Faults:\n"
        "  --drop-after N     send the headers and N bytes of a raw-file answer, then close\n"
        "  --drop-times K     cut only the first K such answers (default: all)\n"
        "  --drop-match TEXT  cut only answers whose query string contains TEXT\n"
        "  --missing-part N   answer 404 for every file of part N in every log\n"
        "  --delay MS         wait MS milliseconds before every answer\n"
        "  --report-serial S  the information answer gives serial number S\n"
        "  --short-info       the information answer holds only its first two lines\n"
        "  --bad-log-row      the log list holds a malformed row between the good ones\n"
        "  --bad-reading N    line N (from 0) of the current readings has three fields\n"
        "\n"
        "Process options:\n"
        "  --count N          N recorders (see above)\n"
        "  --exit-with-parent end when the parent process ends (for test fixtures)\n"
        "  --help             this text\n"
        "\n"
        "export: writes the first recorder's data as an export folder on removable media would\n"
        "hold it: --raw DIR writes the raw files, --db DIR the converted databases.\n");
}

// Throws through Fail on the first problem met, so a returned result has passed the checks for its
// mode. Repeating an option for the same recorder overwrites the earlier value.
TSimArgs ParseSimArgs(const QStringList& argsIn)
{
    TSimArgs result;
    QStringList args = argsIn;
    // The word counts only as the first argument. The mode must be known before the loop, since
    // --raw and --db are accepted in export mode alone.
    if (!args.isEmpty() && args.first() == QLatin1String("export")) {
        result.mode = TSimArgs::Export;
        args.removeFirst();
    }

    TSimConfig defaults;
    std::vector<TSimConfig> recorders;
    // -1 stands for not given; the option itself accepts nothing below 1.
    int count = -1;
    // Looks up the target afresh at each use. A stored reference would dangle once push_back moves
    // the vector's elements.
    auto current = [&]() -> TSimConfig& { return recorders.empty() ? defaults : recorders.back(); };

    for (int i = 0; i < args.size(); ++i) {
        const QString opt = args[i];
        // Steps i over the value, so the loop does not read it as an option; a branch must
        // therefore call this once at most. The next argument is taken whatever it looks like:
        // "--drop-match --live" searches for the text "--live".
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                Fail(QStringLiteral("%1 needs a value").arg(opt));
            return args[++i];
        };
        // Returns at once: arguments after it are not checked, and the result holds no recorders.
        // A bad option before it still throws.
        if (opt == QLatin1String("--help") || opt == QLatin1String("-h")) {
            result.mode = TSimArgs::Help;
            return result;
        } else if (opt == QLatin1String("--serial")) {
            const QString s = value();
            if (s.isEmpty())
                Fail(QStringLiteral("--serial must not be empty"));
            // Takes the defaults as they stand now. Later options change this copy and leave the
            // defaults alone.
            recorders.push_back(defaults);
            recorders.back().serial = s;
        } else if (opt == QLatin1String("--port")) {
            current().port = int(ToInt(opt, value(), 0, 65535));
        } else if (opt == QLatin1String("--firmware")) {
            const QString v = value();
            // The middle part must have exactly two digits, so "5.1.3" is refused.
            // TSimDevice::FirmwareNumber expects the same shape.
            static const QRegularExpression re(QStringLiteral("^\\d+\\.\\d\\d\\.\\d+$"));
            if (!re.match(v).hasMatch())
                Fail(QStringLiteral("--firmware: expected X.YY.Z, got \"%1\"").arg(v));
            current().firmware = v;
        } else if (opt == QLatin1String("--groups")) {
            current().groups = int(ToInt(opt, value(), 1, 99));
        } else if (opt == QLatin1String("--logs")) {
            // 0 is allowed and gives a recorder without logs.
            current().logs = int(ToInt(opt, value(), 0, 10000));
        } else if (opt == QLatin1String("--channels")) {
            current().channels = int(ToInt(opt, value(), 1, 90));
        } else if (opt == QLatin1String("--parts")) {
            current().parts = int(ToInt(opt, value(), 1, 100000));
        } else if (opt == QLatin1String("--samples")) {
            current().samples = int(ToInt(opt, value(), 1, 100000000));
        } else if (opt == QLatin1String("--period")) {
            bool ok = false;
            const QString v = value();
            const double p = v.toDouble(&ok);
            if (!ok || !(p >= 0.001) || p > 86400)
                Fail(QStringLiteral("--period: expected seconds from 0.001 to 86400, got \"%1\"").arg(v));
            current().period = p;
        } else if (opt == QLatin1String("--seed")) {
            // The upper limit is that of the signed type, because ToInt parses into a qint64.
            current().seed = quint64(ToInt(opt, value(), 0, std::numeric_limits<qint64>::max()));
        } else if (opt == QLatin1String("--running")) {
            // Only the absolute range is checked here. The comparison with the number of groups
            // waits until after the loop, as --groups may still follow.
            current().running = int(ToInt(opt, value(), 0, 99));
        } else if (opt == QLatin1String("--start")) {
            const QString v = value();
            const QDateTime t = QDateTime::fromString(v, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (!t.isValid())
                Fail(QStringLiteral("--start: expected \"yyyy-MM-dd hh:mm:ss\", got \"%1\"").arg(v));
            // Device wall-clock time: kept zone-free so that no daylight-saving jump shifts it.
            current().start = QDateTime(t.date(), t.time(), Qt::UTC);
        } else if (opt == QLatin1String("--log-list")) {
            const QString v = value();
            if (v == QLatin1String("both"))
                current().logList = TSimConfig::ListBoth;
            else if (v == QLatin1String("table"))
                current().logList = TSimConfig::ListTable;
            else if (v == QLatin1String("text"))
                current().logList = TSimConfig::ListText;
            else
                Fail(QStringLiteral("--log-list: expected both, table or text, got \"%1\"").arg(v));
        } else if (opt == QLatin1String("--live")) {
            current().live = true;
        } else if (opt == QLatin1String("--drop-after")) {
            // 0 is a real setting, distinct from the default of -1: the cut then comes before the
            // first byte of the body.
            current().dropAfter = ToInt(opt, value(), 0, std::numeric_limits<qint64>::max());
        } else if (opt == QLatin1String("--drop-times")) {
            current().dropTimes = int(ToInt(opt, value(), 0, 1000000000));
        } else if (opt == QLatin1String("--drop-match")) {
            current().dropMatch = value();
        } else if (opt == QLatin1String("--missing-part")) {
            current().missingPart = int(ToInt(opt, value(), 0, 100000000));
        } else if (opt == QLatin1String("--delay")) {
            current().delayMs = int(ToInt(opt, value(), 0, 600000));
        } else if (opt == QLatin1String("--report-serial")) {
            current().reportSerial = value();
        } else if (opt == QLatin1String("--short-info")) {
            current().shortInfo = true;
        } else if (opt == QLatin1String("--bad-log-row")) {
            current().badLogRow = true;
        } else if (opt == QLatin1String("--bad-reading")) {
            // Lines count from 0 and there is one per channel, so 89 fits the limit of 90
            // channels. A line past the recorder's own channel count has no effect.
            current().badReadingLine = int(ToInt(opt, value(), 0, 89));
        } else if (opt == QLatin1String("--count")) {
            count = int(ToInt(opt, value(), 1, 1000));
        } else if (opt == QLatin1String("--exit-with-parent")) {
            // Belongs to the process and not to a recorder, so its place among the --serial
            // options does not matter.
            result.exitWithParent = true;
        } else if (opt == QLatin1String("--raw") && result.mode == TSimArgs::Export) {
            // In serve mode this test fails and the option ends up in the unknown option branch.
            result.exportRawDir = value();
        } else if (opt == QLatin1String("--db") && result.mode == TSimArgs::Export) {
            result.exportDbDir = value();
        } else {
            Fail(QStringLiteral("unknown option \"%1\" (see --help)").arg(opt));
        }
    }

    if (count > 0) {
        if (recorders.size() > 1)
            Fail(QStringLiteral("--count cannot be combined with several --serial options"));
        // A copy, because the clear below destroys the element it comes from. With one --serial
        // given, the options after it are part of the base as well.
        const TSimConfig base = recorders.empty() ? defaults : recorders.front();
        recorders.clear();
        for (int k = 0; k < count; ++k) {
            TSimConfig c = base;
            c.serial = NextSerial(base.serial, k);
            c.seed = base.seed + quint64(k);
            // Port 0 stays 0 for every copy, so each gets a free port. A base of 9000 with three
            // recorders gives 9000, 9001 and 9002.
            if (base.port != 0)
                c.port = base.port + k;
            recorders.push_back(c);
        }
    }
    // Neither --serial nor --count was given: the defaults become the single recorder.
    if (recorders.empty())
        recorders.push_back(defaults);
    // Runs last, when each recorder has its final values. The default of -1 for running passes
    // with any number of groups.
    for (const TSimConfig& c : recorders) {
        if (c.running > c.groups)
            Fail(QStringLiteral("--running %1 is more than --groups %2").arg(c.running).arg(c.groups));
    }
    // The two sides are equal when both folders are given and when neither is, so one comparison
    // catches both. A folder given as an empty string counts as not given.
    if (result.mode == TSimArgs::Export && result.exportRawDir.isEmpty() == result.exportDbDir.isEmpty())
        Fail(QStringLiteral("export needs exactly one of --raw DIR and --db DIR"));
    result.recorders = std::move(recorders);
    return result;
}
