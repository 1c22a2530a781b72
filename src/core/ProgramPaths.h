#pragma once
#include <QString>

// The program folder (the executable's folder) and the folder the program writes its own
// files to: the program folder, or the per-user application data folder where the program
// folder is not writable (a system-wide install). Any thread may call these.
QString ProgramDir();
QString WritableProgramDir();
// Tests and the CLI point the program folder elsewhere; an empty text restores the default.
void SetProgramDirOverride(const QString& dir);
