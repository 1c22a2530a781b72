/*
 * Turns the command line into recorder settings and then does one of three jobs: prints the usage
 * text, writes an export to disk, or serves simulated recorders until a signal ends the run. An
 * export for databases first goes through a raw export, which the converter library then reads.
 * Failures below travel as exceptions up to main, which prints them to stderr and makes them exit
 * status 2. In serving mode stdout carries the bound ports.
 */
#include "SimConfig.h"
#include "SimRawFiles.h"
#include "SimServer.h"
#include "RawFormat.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int Fail(const QString& text)
{
    std::fprintf(stderr, "corvane-devsim: %s\n", text.toLocal8Bit().constData());
    return 2;
}

// Converts the raw export in rawDir into the databases a database export holds, with the
// converter library of the program folder, loaded the way the program loads it.
void ConvertExport(const TSimDevice& dev, const QString& rawDir, const QString& dbDir)
{
    // The link target is the running program's own path, so the library is found whatever the
    // working directory is.
    const QString exeDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    QLibrary lib(QDir(exeDir).filePath(QStringLiteral("converter")));
    if (!lib.load())
        throw std::runtime_error(QStringLiteral("export --db needs the converter library: %1").arg(lib.errorString()).toStdString());
    using TInit = int (*)(void**);
    using TConvert = int (*)(void*, const char*, const char*, const char*);
    using TLastError = int (*)(void*, const char**);
    // Initialising and finalising both take the address of the handle, hence the one function type
    // for both.
    const auto init = reinterpret_cast<TInit>(lib.resolve("FCInitializeConverter"));
    const auto fini = reinterpret_cast<TInit>(lib.resolve("FCFinalizeConverter"));
    const auto convert = reinterpret_cast<TConvert>(lib.resolve("FCConvertToDB"));
    const auto lastError = reinterpret_cast<TLastError>(lib.resolve("FCGetLastError"));
    if (!init || !fini || !convert || !lastError)
        throw std::runtime_error("the converter library lacks its entry points");
    void* handle = nullptr;
    if (init(&handle) != 0)
        throw std::runtime_error("the converter library did not initialise");
    // The error text is fetched and copied into the message while the handle is still open. The
    // handle has no owner that would close it during unwinding, so it is finalised here before the
    // throw.
    auto run = [&](const QString& from, const QString& to, const QString& name) {
        if (convert(handle, QFile::encodeName(from).constData(), QFile::encodeName(to).constData(),
                    name.toLatin1().constData()) != 0) {
            const char* text = nullptr;
            const int code = lastError(handle, &text);
            const QString message = QStringLiteral("converting %1 into %2 failed: %3 (%4)")
                                        .arg(name, to, QString::fromLocal8Bit(text ? text : "")).arg(code);
            fini(&handle);
            throw std::runtime_error(message.toStdString());
        }
    };
    // The main list comes from the export's root, then each log from its own folder: log.db first,
    // then one database per part, so part number 3 becomes "part3.db".
    run(rawDir, dbDir, QStringLiteral("main_log.db"));
    for (const TSimLog& log : dev.Logs()) {
        const QString from = QDir(rawDir).filePath(log.Name);
        const QString to = QDir(dbDir).filePath(log.Name);
        run(from, to, QStringLiteral("log.db"));
        for (const TSimPart& part : dev.Parts(log, 0))
            run(from, to, QStringLiteral("part%1.db").arg(part.Number));
    }
    fini(&handle);
}

// Exports the first recorder only, so the list must not be empty. A raw folder takes precedence
// over a database folder.
int RunExport(const TSimArgs& args)
{
    const TSimDevice dev(args.recorders.front());
    // Port 0 asks a server for a free port, but an export binds none, so 80 stands in.
    const int port = dev.Config().port == 0 ? 80 : dev.Config().port;
    if (!args.exportRawDir.isEmpty()) {
        SimRaw::WriteExport(dev, args.exportRawDir, 0, port);
        return 0;
    }
    // The intermediate raw export is deleted when this object goes out of scope, also when the
    // conversion throws.
    QTemporaryDir raw;
    if (!raw.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    SimRaw::WriteExport(dev, raw.path(), 0, port);
    ConvertExport(dev, raw.path(), args.exportDbDir);
    return 0;
}

int RunServers(const TSimArgs& args)
{
    // SIGINT and SIGTERM are taken by sigwait below; block them before any thread starts
    // so that the server threads inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (args.exitWithParent) {
        // The parent's death arrives as the blocked SIGTERM and so ends in the same orderly stop
        // through sigwait. The parent is checked after this call because one that died earlier
        // triggers no signal.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            return 0;  // the parent is already gone
    }
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the process

    // Held by pointer because a server contains an atomic and cannot be moved when the vector
    // grows.
    std::vector<std::unique_ptr<TSimServer>> servers;
    QStringList ports;
    for (const TSimConfig& cfg : args.recorders) {
        servers.push_back(std::make_unique<TSimServer>(cfg));
        ports << QString::number(servers.back()->Bind());
    }
    for (auto& s : servers)
        s->Start();
    // Scripts and test fixtures read the ports from here: one per line, first line first.
    std::fputs((ports.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLatin1().constData(), stdout);
    // Output to a pipe is buffered, and the process now sleeps in sigwait; without the flush a
    // reader would wait for the ports until exit.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    for (auto& s : servers)
        s->Stop();
    return 0;
}

}

int main(int argc, char** argv)
{
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    try {
        const TSimArgs args = ParseSimArgs(list);
        switch (args.mode) {
        case TSimArgs::Help:
            std::fputs(SimUsage().toUtf8().constData(), stdout);
            return 0;
        case TSimArgs::Export:
            return RunExport(args);
        case TSimArgs::Serve:
            return RunServers(args);
        }
    } catch (const ERawError& e) {
        return Fail(e.Text());
    } catch (const std::exception& e) {
        return Fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
