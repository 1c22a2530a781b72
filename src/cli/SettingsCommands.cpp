#include "cli/CliCommand.h"
#include "cli/CliSettings.h"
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
    for (const QString& key : TAppSettings::SettingKeys())
        CliOut(QStringLiteral("%1=%2").arg(key, s.SettingText(key)));
    CliOut(QStringLiteral("MainDBVer=%1").arg(s.ReadSetting(QStringLiteral("MainDBVer"))));
    for (int i = 0; i < s.NoteAppearances.Count(); ++i) {
        const TNoteAppearance& a = s.NoteAppearances.At(i);
        CliOut(QStringLiteral("note type %1: %2").arg(a.ID).arg(a.Name));
    }
    return 0;
}

int SetSetting(TAppSettings& s, const QString& key, const QString& value)
{
    if (!s.SetSettingText(key, value)) {
        CliErr(QStringLiteral("unknown or read-only setting \"%1\"; settable: %2")
                   .arg(key, TAppSettings::SettingKeys().mid(1).join(QStringLiteral(", "))));
        return 2;
    }
    s.SaveSettings();
    CliOut(QStringLiteral("%1=%2").arg(key, s.SettingText(key)));
    return 0;
}

TCliCommand settingsCommand("settings", "settings show | settings set KEY VALUE", [](const TCliContext& ctx) {
    const QString sub = ctx.args.value(0);
    if (sub == QLatin1String("show") && ctx.args.size() == 1)
        return ShowSettings(*OpenSettingsForCli(ctx));
    if (sub == QLatin1String("set") && ctx.args.size() == 3)
        return SetSetting(*OpenSettingsForCli(ctx), ctx.args.at(1), ctx.args.at(2));
    CliErr(QStringLiteral("usage: corvanectl [--data DIR] settings show | settings set KEY VALUE"));
    return 2;
});
}
