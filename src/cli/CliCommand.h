#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// What every corvanectl command gets: the data folder given with --data (empty: the stored
// one) and the words after the command name.
struct TCliContext {
    QString dataDir;
    QStringList args;
};

// A command of corvanectl. Each command file registers its commands with a static
// TCliCommand object; main() dispatches on the first word. Returns the process exit code.
class TCliCommand {
public:
    using Handler = std::function<int(const TCliContext&)>;
    TCliCommand(const char* name, const char* usage, Handler handler);
    static const TCliCommand* Find(const QString& name);
    static QStringList Usages();

    const char* name;
    const char* usage;
    Handler handler;
};

// Prints to stdout / stderr in UTF-8 with a line end.
void CliOut(const QString& text);
void CliErr(const QString& text);
