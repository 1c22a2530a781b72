#pragma once
#include "cli/CliCommand.h"
#include "core/AppSettingsU.h"
#include <memory>

// The settings a corvanectl command works with: the stored data folder, or the one given with
// --data (which is then used without being stored). The Settings table and the note types are
// loaded and main.db is brought to the present layout. Raises on a folder or database that
// cannot be made or read. Main thread.
std::unique_ptr<TAppSettings> OpenSettingsForCli(const TCliContext& ctx);
