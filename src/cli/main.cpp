/*
 * Starts corvanectl: finds the command named by the first word and runs its handler, whose result
 * becomes the exit code. Commands are static TCliCommand objects that enter themselves in Registry
 * before main begins, so main knows none of them by name. The --data option is taken out first and
 * handed on in the context.
 */
#include "cli/CliCommand.h"
#include "Version.h"
#include "comm/HttpClient.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <map>

namespace {
std::map<QString, const TCliCommand*>& Registry()
{
    // Built on first use, so commands in other source files can register whatever the order in
    // which static objects are constructed.
    static std::map<QString, const TCliCommand*> commands;
    return commands;
}
}

TCliCommand::TCliCommand(const char* n, const char* u, Handler h) : name(n), usage(u), handler(std::move(h))
{
    // Keeps the bare address, so a command must live as long as the program. A second command of
    // the same name replaces the first.
    Registry()[QString::fromLatin1(n)] = this;
}

const TCliCommand* TCliCommand::Find(const QString& n)
{
    const auto it = Registry().find(n);
    return it == Registry().end() ? nullptr : it->second;
}

QStringList TCliCommand::Usages()
{
    QStringList list;
    for (const auto& [n, cmd] : Registry())
        list << QStringLiteral("  corvanectl [--data DIR] %1").arg(QString::fromUtf8(cmd->usage));
    return list;
}

void CliOut(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so a reader on a pipe gets each line at once.
    std::fflush(stdout);
}

void CliErr(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

static TCliCommand versionCommand("version", "version", [](const TCliContext&) {
    CliOut(QStringLiteral(CORVANE_VERSION_STRING));
    return 0;
});

// corvanectl: the program's core without windows, for scripts, tests and the demo.
int main(int argc, char** argv)
{
    // Printing into a PDF lays out text, which needs the font system of a GUI application
    // (without a screen: the offscreen platform).
    bool paints = false;
    // Looks at the raw arguments because the kind of application object depends on the answer.
    for (int i = 1; i < argc; ++i)
        paints = paints || qstrcmp(argv[i], "--pdf") == 0;
    // A platform already chosen in the environment is kept.
    if (paints && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    HttpGlobalInit();
    std::unique_ptr<QCoreApplication> application =
        paints ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QStringList args = app.arguments().mid(1);
    TCliContext ctx;
    const int dataAt = args.indexOf(QStringLiteral("--data"));
    if (dataAt >= 0) {
        if (dataAt + 1 >= args.size()) {
            CliErr(QStringLiteral("--data needs a folder"));
            return 2;
        }
        ctx.dataDir = args.at(dataAt + 1);
        // Removes the option with its value wherever it stands: "--data D report X" becomes
        // "report X".
        args.remove(dataAt, 2);
    }
    const TCliCommand* cmd = args.isEmpty() ? nullptr : TCliCommand::Find(args.first());
    if (!cmd) {
        CliErr(QStringLiteral("usage:\n") + TCliCommand::Usages().join(QLatin1Char('\n')));
        return 2;
    }
    ctx.args = args.mid(1);
    try {
        // An exception from a handler becomes a message and exit code 1 here, so handlers may
        // simply throw.
        return cmd->handler(ctx);
    } catch (const std::exception& e) {
        CliErr(QStringLiteral("error: ") + QString::fromUtf8(e.what()));
        return 1;
    }
}
