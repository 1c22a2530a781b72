/*
 * Shows and changes the program's settings from the command line. The command drops the program's
 * own switches from its words, then shows, sets one key or restores defaults. Keys of the settings
 * page go through a TSettingsDraft, so they meet its checks before SaveDraft stores them; other
 * keys are set on TAppSettings directly. Both ways end in SaveSettings, without which the change
 * would last only for this run.
 */
#include "cli/CliCommand.h"
#include "cli/CliSettings.h"
#include "core/SettingsDraft.h"
#include "storage/MainDBManager.h"
#include <QDir>

namespace {
int ShowSettings(TAppSettings& s)
{
    CliOut(QStringLiteral("data folder: %1").arg(QDir::toNativeSeparators(s.BasesDir)));
    CliOut(QStringLiteral("main.db: %1").arg(QDir::toNativeSeparators(s.MainDBPath())));
    CliOut(QStringLiteral("references: %1").arg(QDir::toNativeSeparators(s.RefsDir())));
    const QString switches = s.SwitchesText().trimmed();
    CliOut(QStringLiteral("switches: %1").arg(switches.isEmpty() ? QStringLiteral("(none)") : switches));
    // Prints in the same key=value form that SetSetting uses to confirm a change.
    for (const QString& key : TAppSettings::SettingKeys())
        CliOut(QStringLiteral("%1=%2").arg(key, s.SettingText(key)));
    CliOut(QStringLiteral("MainDBVer=%1").arg(s.ReadSetting(QStringLiteral("MainDBVer"))));
    for (int i = 0; i < s.NoteAppearances.Count(); ++i) {
        const TNoteAppearance& a = s.NoteAppearances.At(i);
        CliOut(QStringLiteral("note type %1: %2").arg(a.ID).arg(a.Name));
    }
    return 0;
}

// Takes a draft as the settings page's "Save" does: checked as a whole, then stored.
void SaveDraft(TAppSettings& s, const TSettingsDraft& draft)
{
    const TSettingsDraft::TChanges changes = draft.ApplyTo(s);
    s.SaveSettings();
    // ApplyTo reports what changed, so the folder line appears only for a new data folder.
    if (changes.basesDir)
        CliOut(QStringLiteral("data folder: %1 (the program uses it from its next start)")
                   .arg(QDir::toNativeSeparators(s.BasesDir)));
}

int SetSetting(TAppSettings& s, const QString& key, const QString& value)
{
    if (TSettingsDraft::Keys().contains(key)) {
        // Starts from the present settings, so that replacing one text leaves the other values of
        // the draft as they are.
        TSettingsDraft draft = TSettingsDraft::From(s);
        draft.SetText(key, value, s);
        SaveDraft(s, draft);
        // Reads the value back instead of echoing the argument, so a limited value is shown as
        // stored. The data folder is left to SaveDraft's own message.
        if (key != QLatin1String("BasesDir"))
            CliOut(QStringLiteral("%1=%2").arg(key, s.SettingText(key)));
        return 0;
    }
    // Values the page does not edit (the window placement) convert as they load.
    if (!s.SetSettingText(key, value)) {
        QStringList settable = TSettingsDraft::Keys();
        settable << QStringLiteral("AppPos");
        CliErr(QStringLiteral("unknown or read-only setting \"%1\"; settable: %2").arg(key, settable.join(QStringLiteral(", "))));
        return 2;
    }
    s.SaveSettings();
    CliOut(QStringLiteral("%1=%2").arg(key, s.SettingText(key)));
    return 0;
}

// The program's switches ("/test", "-hsp", ...) may follow the words: the settings read them
// from the command line, and they are no words of the command.
QStringList WordsOf(const QStringList& args)
{
    static const char* const switches[] = {"m", "e", "hsp", "ndt", "pc", "test", "ac", "fccm", "wiw"};
    QStringList words;
    for (const QString& a : args) {
        bool isSwitch = false;
        // Tests one word at a time with the settings' own matching, so both agree on what a switch
        // is. For example "set KEY VALUE /test" leaves three words, as the size check for "set"
        // requires.
        for (const char* name : switches)
            isSwitch = isSwitch || TAppSettings::ArgumentsHaveSwitch({a}, QLatin1String(name));
        if (!isSwitch)
            words << a;
    }
    return words;
}

TCliCommand settingsCommand(
    "settings",
    "settings show | settings set KEY VALUE | settings default\n"
    "      KEY: a key of \"settings show\"; BasesDir takes the folder that is to hold the data folder \"bases\";\n"
    "      values are checked and limited as on the program's settings page (/test and /hsp as there)",
    [](const TCliContext& ctx) {
        const QStringList words = WordsOf(ctx.args);
        // value(0) gives an empty text when there are no words, so a bare "settings" reaches the
        // usage line.
        const QString sub = words.value(0);
        // The temporary settings object lives until the end of the full expression, thus through
        // the whole call.
        if (sub == QLatin1String("show") && words.size() == 1)
            return ShowSettings(*OpenSettingsForCli(ctx));
        if (sub == QLatin1String("set") && words.size() == 3)
            return SetSetting(*OpenSettingsForCli(ctx), words.at(1), words.at(2));
        if (sub == QLatin1String("default") && words.size() == 1) {
            // Kept in a variable because saving and showing must work on the same object.
            auto s = OpenSettingsForCli(ctx);
            SaveDraft(*s, TSettingsDraft::Defaults(*s));
            return ShowSettings(*s);
        }
        CliErr(QStringLiteral("usage: corvanectl [--data DIR] settings show | settings set KEY VALUE | settings default"));
        return 2;
    });
}
