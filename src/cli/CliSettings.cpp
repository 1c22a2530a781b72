/*
 * Loads the settings for a command, prints any load warnings without stopping, and constructs a
 * database manager on the resulting folder before returning them.
 */
#include "cli/CliSettings.h"
#include "storage/MainDBManager.h"

std::unique_ptr<TAppSettings> OpenSettingsForCli(const TCliContext& ctx)
{
    TAppSettingsOptions options;
    options.dataDirOverride = ctx.dataDir;
    auto settings = std::make_unique<TAppSettings>(options);
    for (const QString& warning : settings->LoadSettings())
        CliErr(QStringLiteral("warning: ") + warning);
    settings->LoadNoteAppearances();
    TMainDBManager upkeep(settings->BasesDir);
    return settings;
}
