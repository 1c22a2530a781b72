#pragma once
#include <QStringList>

// The headless mirror of the main graph:
//   corvane --export-graph SERIAL LOG --from TIME --to TIME --out FILE [--size WxH]
//           [--data DIR] [--ini FILE]
// renders the graph a generation of that range shows, with the settings of the data folder, into
// FILE (the extension chooses PNG, JPEG, BMP, PDF or SVG) without showing a window. Returns the
// exit code: 0 written, 1 a device, log, range or file that fails (with a message on stderr),
// 2 wrong words.

// Whether the program's arguments ask for it (then the GUI must start without a display).
bool IsExportGraphCall(int argc, char** argv);
// Runs it; a QApplication must exist. arguments: the words after the program name.
int RunExportGraph(const QStringList& arguments);
