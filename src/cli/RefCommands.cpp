/*
 * Makes, lists, shows, edits and deletes references from the command line. RunRef picks a handler
 * by the first word; the handler checks its words, opens the settings and works on the references
 * folder through TRefDBManager. Exit codes are 0 for done, 1 for work that failed and 2 for a bad
 * command line. Results go to standard output and messages to standard error, so a script can read
 * the results alone. Creating also reads the logs: it finds the log, holds the device folder,
 * loads the samples of the range and writes them as a reference.
 */
#include "cli/CliCommand.h"
#include "cli/CliLogArgs.h"
#include "cli/CliSettings.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "graphs/LogReference.h"
#include "reports/MeasData.h"
#include "storage/DBManager.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/RefDBManager.h"
#include "storage/SampleQueries.h"
#include "storage/SqlDb.h"
#include "storage/WriterLock.h"
#include "core/FileError.h"
#include <QDir>
#include <QFileInfo>
#include <optional>

// corvanectl ref: references made, listed, shown and deleted without windows.
namespace {

// The same text is given to the command's registration below, so it also appears in the list that
// main prints for an unknown command.
const char* const kUsage =
    "ref create SERIAL LOG --from TIME --to TIME --name TEXT [--desc TEXT] [--omit] [--max N] | ref list | "
    "ref show FILE | ref edit FILE [--name TEXT] [--desc TEXT] | ref delete FILE";

// Returns the exit code 2, so that a caller can print the usage and leave in one statement.
int Usage()
{
    CliErr(QStringLiteral("usage: corvanectl %1\nTIME: \"yyyy-mm-dd\" or \"yyyy-mm-dd hh:nn:ss\"")
               .arg(QString::fromLatin1(kUsage)));
    return 2;
}

// The log of a registered device, with its details and every part's bounds. The device
// folder is held in lock from before its files are read until the reference is written, so
// no download or import changes the log meanwhile; throws when a writer holds it.
TGroupLog* FindLog(TDevices& devices, TAppSettings& settings, const QString& serial, const QString& logName,
                   std::unique_ptr<TWriterLock>& lock)
{
    devices.LoadFromMainDB(settings.LogsPerGroupBufferLimit);
    TDevice* device = devices.FindBySerial(serial);
    if (!device || !device->Groups())
        return nullptr;
    // Without a folder on disk there is nothing to hold: lock stays null, and RunCreate passes
    // that on as DeviceFolderHeld = false.
    if (QFileInfo(device->DeviceDir()).isDir()) {
        lock = std::make_unique<TWriterLock>(device->DeviceDir());
        // Leaves by an exception rather than by nullptr, because the caller reports nullptr as a
        // log that does not exist.
        if (!lock->TryLock(TWriterActivity::Referencing))
            throw EFileError(QStringLiteral("no reference was made: ") + lock->BusyText(), device->DeviceDir());
    }
    for (TGroup* group : *device->Groups()) {
        TGroupLog* log = group->Logs() ? group->Logs()->Find(logName) : nullptr;
        // The first group that has a log of this name decides; later groups are not searched.
        if (!log)
            continue;
        TMainDBManager rows(settings.BasesDir);
        // Details that cannot be read also give nullptr, so the caller reports them like a missing
        // log.
        if (log->LoadDetails(&rows) != 0)
            return nullptr;
        TDBManager(settings.BasesDir, log).RefreshAllParts();
        // The pointer leads into the tree under devices, so the caller must keep devices alive
        // while it uses the log.
        return log;
    }
    return nullptr;
}

int RunCreate(const TCliContext& ctx, const QStringList& args)
{
    TCliLogArgs la;
    QString name, desc;
    bool nameSet = false;
    // Handles the two options that the shared range parser does not have. Taken means the option
    // and its value were used, Usage that the value was missing, and Unknown leaves the word to
    // the parser.
    const auto own = [&](const QString& a, const std::function<bool(QString&)>& value) {
        if (a == QLatin1String("--name")) {
            // Records that the option was given, not what it held, so the check after parsing does
            // not depend on the text.
            nameSet = true;
            return value(name) ? TCliArg::Taken : TCliArg::Usage;
        }
        if (a == QLatin1String("--desc"))
            return value(desc) ? TCliArg::Taken : TCliArg::Usage;
        return TCliArg::Unknown;
    };
    TCliArg parsed = ParseLogRangeArgs(args, la, own);
    if (parsed == TCliArg::Taken && !nameSet)
        parsed = TCliArg::Usage;
    // Each stage runs only while the result is still Taken; the first failure is carried down to
    // the exits below.
    if (parsed == TCliArg::Taken)
        parsed = ReadLogRangeTimes(la);
    if (parsed == TCliArg::Usage)
        return Usage();
    // Failures other than Usage end with the same code 2 but without the usage text.
    if (parsed != TCliArg::Taken)
        return 2;
    const QString &serial = la.Serial, &logName = la.LogName;
    const TDateTime from = la.From, to = la.To;
    const bool omit = la.Omit;
    const int maxRows = la.MaxRows;
    const TDateTime creationTime = Now();
    const std::unique_ptr<TAppSettings> settings = OpenSettingsForCli(ctx);
    // This check needs the stored settings, so it cannot be made together with the parsing above.
    if (!CheckMaxRows(la, *settings))
        return 2;
    TDevices devices(settings->BasesDir);
    // Lives in this function and not in FindLog, so the hold lasts through CreateReference and
    // ends on every way out, exceptions included.
    std::unique_ptr<TWriterLock> lock;
    TGroupLog* log = FindLog(devices, *settings, serial, logName, lock);
    if (!log) {
        CliErr(QStringLiteral("no log \"%1\" of a registered device \"%2\" in %3")
                   .arg(logName, serial, QDir::toNativeSeparators(settings->BasesDir)));
        return 1;
    }
    TReportSettings rs;
    // The option can only turn omitting on; without it the stored setting applies. The row limit
    // below works alike: --max 500 gives 500, and a value of 0 falls back to the stored limit.
    rs.OmitSamplesMode = omit || settings->OmitSamplesMode;
    rs.DataDisplayStyle = settings->DataDisplayStyle;
    rs.MaxMeasShow = maxRows > 0 ? maxRows : settings->MaxMeasShow;
    const TReportRange range = ComputeReportRange(*log, from, to, rs);
    TMeasData meas;
    // Reads with the bounds that ComputeReportRange returned, not with the typed times, so samples
    // and step belong to the same range.
    LoadSamples(meas, *log, range.StartTime, range.EndTime, rs);
    // Stops before the references folder is opened, so an empty range leaves no reference behind.
    if (meas.qryMeas().IsEmpty()) {
        CliErr(QStringLiteral("no samples between %1 and %2").arg(la.FromText, la.ToText));
        return 1;
    }
    TRefDBManager db(settings->RefsDir());
    db.OnYield = nullptr;
    TLogReferences list;
    TReferenceRequest request;
    request.Log = log;
    request.CreationTime = creationTime;
    request.Step = static_cast<int>(range.Step);
    request.Name = name;
    request.Description = desc;
    request.FromCurrentView = false;
    request.DeviceFolderHeld = lock != nullptr;
    const TLogReference* ref = CreateReference(db, list, meas.qryMeas(), request);
    if (!ref) {
        CliErr(QStringLiteral("the reference was written but could not be registered"));
        return 1;
    }
    // Only the file name goes to standard output; it is the FILE word that show, edit and delete
    // expect.
    CliOut(ref->Filename);
    CliErr(QStringLiteral("ID %1, %2 samples, step %3").arg(ref->ID).arg(ref->SampleCount).arg(range.Step));
    return 0;
}

int RunList(const TCliContext& ctx)
{
    const std::unique_ptr<TAppSettings> settings = OpenSettingsForCli(ctx);
    TRefDBManager db(settings->RefsDir());
    // Comes before the load, so that files it registers are already in the list that is printed.
    db.RegisterStrayRefFiles(true);
    TLogReferences list;
    db.LoadReferenceList(list);
    for (int i = 0; i < list.Count(); ++i) {
        const TLogReference* r = list.At(i);
        // One tab-separated line for each reference: ID, file name, name, time range. The three
        // texts go in with a single arg call, so a "%4" inside a reference's name is not taken for
        // a place to fill.
        CliOut(QStringLiteral("%1\t%2\t%3\t%4").arg(r->ID).arg(r->Filename, r->Name,
                                                           TimeRangeText(false, true, QStringLiteral(" ... "), r->StartTime,
                                                                         r->EndTime, QStringLiteral(" "),
                                                                         QStringLiteral("-"), QStringLiteral(":"))));
    }
    return 0;
}

bool CheckFileName(const QString& file)
{
    // The argument is accepted only as a plain name, before it is used to reach a file in the
    // references folder. Callers answer false with exit code 2; the message is already out.
    if (IsPlainFolderName(file))
        return true;
    CliErr(QStringLiteral("bad file name \"%1\"").arg(file));
    return false;
}

int RunShow(const TCliContext& ctx, const QString& file)
{
    if (!CheckFileName(file))
        return 2;
    const std::unique_ptr<TAppSettings> settings = OpenSettingsForCli(ctx);
    TRefDBManager db(settings->RefsDir());
    TLogReference ref;
    ref.Filename = file;
    // Stands for "no register row" until one is read. Nothing here asks whether a row was found:
    // LoadReferenceDetails alone decides whether the reference can be shown.
    ref.ID = -1;
    db.ReadRefRow(file, ref);
    if (!db.LoadReferenceDetails(ref)) {
        CliErr(QStringLiteral("no reference file \"%1\" in %2").arg(file, QDir::toNativeSeparators(settings->RefsDir())));
        return 1;
    }
    for (const auto& row : ReferenceInfoRows(ref))
        CliOut(QStringLiteral("%1: %2").arg(row.first, row.second));
    for (const TChannel* c : *ref.Channels())
        CliOut(QStringLiteral("Channel %1: %2 (source ID %3)").arg(c->ID()).arg(c->Name()).arg(c->SrcID()));
    return 0;
}

int RunDelete(const TCliContext& ctx, const QString& file)
{
    if (!CheckFileName(file))
        return 2;
    const std::unique_ptr<TAppSettings> settings = OpenSettingsForCli(ctx);
    TRefDBManager db(settings->RefsDir());
    TLogReferences list;
    db.LoadReferenceList(list);
    TLogReference* ref = list.FindByFileName(file);
    if (!ref) {
        // A file without a register row is deleted all the same.
        auto loose = std::make_unique<TLogReference>();
        loose->Filename = file;
        // The move hands the object to the list and leaves loose empty, so the pointer is fetched
        // again from the list, as for a registered reference.
        list.AddOrUpdate(std::move(loose));
        ref = list.FindByFileName(file);
    }
    QString error;
    // Whether the file exists is not checked before this point; a failure here supplies the
    // message.
    if (!DeleteReference(settings->RefsDir(), list, ref, &error)) {
        CliErr(error);
        return 1;
    }
    CliOut(QStringLiteral("moved to the trash: %1").arg(file));
    return 0;
}

// The reference dialog's edit mode: a changed name or description into the reference file.
int RunEdit(const TCliContext& ctx, const QStringList& args)
{
    // Missing words get the usage text, while CheckFileName has already printed its own message
    // for a bad name.
    if (args.isEmpty() || !CheckFileName(args[0]))
        return args.isEmpty() ? Usage() : 2;
    const QString file = args[0];
    // An option that was not given must differ from one given as an empty text: --desc "" replaces
    // the description with nothing, no --desc keeps the stored one.
    std::optional<QString> name, desc;
    // Walks over option and value pairs. With FILE --name A --desc, i = 1 takes A and i = 3 finds
    // no value, so the usage is shown before anything is opened or changed.
    for (int i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return Usage();
        if (args[i] == QLatin1String("--name"))
            name = args[i + 1];
        else if (args[i] == QLatin1String("--desc"))
            desc = args[i + 1];
        else
            return Usage();
    }
    const std::unique_ptr<TAppSettings> settings = OpenSettingsForCli(ctx);
    TRefDBManager db(settings->RefsDir());
    TLogReference ref;
    ref.Filename = file;
    db.ReadRefRow(file, ref);
    if (!db.LoadReferenceDetails(ref)) {
        CliErr(QStringLiteral("no reference file \"%1\" in %2").arg(file, QDir::toNativeSeparators(settings->RefsDir())));
        return 1;
    }
    // Must follow LoadReferenceDetails, since the values that were not given are filled from the
    // loaded reference.
    EditReference(db, ref, name.value_or(ref.Name), desc.value_or(ref.Description));
    CliOut(QStringLiteral("%1\t%2").arg(ref.Filename, ref.Name));
    return 0;
}

int RunRef(const TCliContext& ctx)
{
    const QStringList& a = ctx.args;
    if (a.isEmpty())
        return Usage();
    const QString sub = a.first();
    if (sub == QLatin1String("create"))
        return RunCreate(ctx, a.mid(1));
    // The size tests make surplus words an error: "ref list x" falls through to the usage. Create
    // and edit check their own words.
    if (sub == QLatin1String("list") && a.size() == 1)
        return RunList(ctx);
    if (sub == QLatin1String("show") && a.size() == 2)
        return RunShow(ctx, a[1]);
    if (sub == QLatin1String("edit"))
        return RunEdit(ctx, a.mid(1));
    if (sub == QLatin1String("delete") && a.size() == 2)
        return RunDelete(ctx, a[1]);
    return Usage();
}

// Constructing this object enters the command in the registry before main runs; nothing else has
// to name it.
TCliCommand refCommand("ref", kUsage, RunRef);

}  // namespace
