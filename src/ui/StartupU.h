#pragma once
#include <QString>
#include <QStringList>

class QLockFile;
class TAppSettings;
class IUserPrompt;

// The program's start-up and exit sequence around the main window.
// Thread: main thread only.

// Set in the environment of the process a restart starts: that process waits for the lock
// its predecessor still holds until it has started.
extern const char* const RestartMarkerVariable;
// The single-instance lock file: "Corvane" in the user's runtime folder (the temporary folder
// where there is none).
QString InstanceLockPath();
// Unless the arguments carry the switch "m" ("/m" or "-M", any case), takes the lock without
// waiting (a restarted process waits up to 30 s for its predecessor); false when another
// process holds it, or when the lock cannot be made at all (then *error says so). With "m"
// nothing is waited for and true is returned (any number of instances run).
bool AcquireInstanceLock(QLockFile& lock, const QStringList& arguments, QString* error = nullptr);
// Stores the window's position and the settings at exit; a failure is shown through prompt.
void SaveSettingsAtExit(TAppSettings& settings, IUserPrompt& prompt);

// Options of the executable beside the program's switches (not stored anywhere):
//   --data DIR         work on this data folder instead of the one in the user's settings
//   --screenshot FILE  after the first display, save a picture of the main window to FILE
//   --quit-after-start end right after the first display (start-up measurements)
//   --ini FILE         an INI file standing in for the user's registry
//   --page KEY         open this left-menu page after the first display ("ConfDevices", ...)
//   --report SERIAL LOG  after the first display, generate that log's report and show its graph
//   --screenshot-delay MS  wait so long after opening the page before the picture (live pages)
struct TStartupOptions {
    QString dataDir;
    QString screenshot;
    QString iniFile;
    QString page;
    QString reportSerial, reportLog;
    bool quitAfterStart = false;
    int screenshotDelayMs = 0;
};
TStartupOptions ParseStartupOptions(const QStringList& arguments);

// The whole program: start-up, the main loop and the exit sequence. Returns the exit code.
int RunCorvane();
