/*
 * Registers the "applets" command, which lists, adds, changes, deletes and resolves web view
 * entries. The handler opens the settings, loads the entries in the settings' language, then
 * chooses a branch by the first word together with the exact word count, so a known word with the
 * wrong number of arguments falls through to the usage text. Success gives exit code 0, a refused
 * entry or a missing device 1, and wrong usage 2.
 */
#include "cli/CliCommand.h"
#include "cli/CliSettings.h"
#include "config/DevConfLst.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "storage/AppletsU.h"
#include "storage/MainDBManager.h"

namespace {

const char kUsage[] =
    "applets list | applets add NAME ADDRESS | applets change ID NAME ADDRESS | applets delete ID | "
    "applets open ID|ADDRESS";

// The address the program would open for an entry or a typed template, or the no-device error.
int PrintTarget(const TAppSettings& s, const TDevices& devices, const QString& urlTemplate)
{
    const QString expanded = ExpandAppletURL(urlTemplate, true, &devices, s.Lang);
    if (AppletURLNamesNoDevice(expanded)) {
        CliErr(QStringLiteral("%1: %2").arg(urlTemplate, _("There is no device with specified number!\n\rAdd a new device to the list or modify URL and try again.").simplified()));
        return 1;
    }
    CliOut(ResolveAppletAddress(expanded, ProgramDir()).Address);
    return 0;
}

// Turns a typed ID into an index into the list, or gives -1 after printing the reason. Built-in
// entries are refused here too, so callers need only test for a negative index before they change
// or delete.
int IndexOfIdArg(const TApplets& applets, const QString& arg)
{
    bool ok = false;
    const int id = arg.toInt(&ok);
    const int index = ok ? applets.IndexOfID(id) : -1;
    if (index < 0) {
        CliErr(QStringLiteral("no web view with ID \"%1\"").arg(arg));
    } else if (applets.At(index).BuiltIn()) {
        CliErr(QStringLiteral("the built-in web view cannot be changed or deleted"));
        return -1;
    }
    return index;
}

TCliCommand appletsCommand("applets", kUsage, [](const TCliContext& ctx) {
    auto s = OpenSettingsForCli(ctx);
    TMainDBManager db(s->BasesDir);
    TApplets applets(db);
    applets.Load(s->Lang);
    const QString sub = ctx.args.value(0);
    const int n = ctx.args.size();
    if (sub == QLatin1String("list") && n == 1) {
        for (int i = 0; i < applets.Count(); ++i)
            CliOut(QStringLiteral("%1\t%2\t%3").arg(applets.At(i).ID).arg(applets.At(i).Name, applets.At(i).URL));
        return 0;
    }
    if (sub == QLatin1String("add") && n == 3) {
        const int index = applets.Add(ctx.args.at(1), ctx.args.at(2));
        CliOut(QString::number(applets.At(index).ID));
        return 0;
    }
    if (sub == QLatin1String("change") && n == 4) {
        const int index = IndexOfIdArg(applets, ctx.args.at(1));
        if (index < 0) return 1;
        applets.Change(index, ctx.args.at(2), ctx.args.at(3));
        return 0;
    }
    if (sub == QLatin1String("delete") && n == 2) {
        const int index = IndexOfIdArg(applets, ctx.args.at(1));
        if (index < 0) return 1;
        applets.Delete(index);
        return 0;
    }
    if (sub == QLatin1String("open") && n == 2) {
        TDevices devices(s->BasesDir);
        devices.LoadFromMainDB(0);
        bool isId = false;
        const int id = ctx.args.at(1).toInt(&isId);
        // A whole number is tried as an ID first. If no entry has it, or the word is not a number,
        // the word itself serves as the address template: "open 7" without an entry 7 resolves the
        // text "7".
        const int index = isId ? applets.IndexOfID(id) : -1;
        return PrintTarget(*s, devices, index >= 0 ? applets.At(index).URL : ctx.args.at(1));
    }
    CliErr(QStringLiteral("usage: corvanectl [--data DIR] %1").arg(QLatin1String(kUsage)));
    return 2;
});

}  // namespace
