// import: a database export written by corvane-devsim imported into an empty data folder by
// TDataImport (the path of the import window and of corvanectl import), beside `cp -r` of the
// same folder, in the same run, alternating which side goes first. Medians of the rounds.
//
//   import_bench EXPORT_DIR WORK_DIR [--rounds R] [--copy-probe]
//
// bench/import.sh writes the export and calls this. --copy-probe also times the copy primitive
// alone over the export's files: the program's copy with progress (read and write through a
// buffer) beside an in-kernel copy (copy_file_range, what cp uses), to show where the import's
// time goes.
#include "comm/DBUpdater.h"
#include "core/UserPrompt.h"
#include "import/DataImport.h"
#include "import/FileCopierU.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Lets the import run with nobody at the keyboard: messages go to stderr, and both kinds of
// question get an immediate No or Cancel, so no round stops to wait for input inside the timed
// section.
class TSilentPrompt : public IUserPrompt {
public:
    void ShowMessage(const QString&, const QString& text, Icon) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    Answer AskYesNo(const QString&, const QString&, Icon, bool) override { return Answer::No; }
    Answer AskOkCancel(const QString&, const QString&, Icon) override { return Answer::Cancel; }
};

// Reports zero configured devices, which agrees with the empty data folder every round starts
// from. The reload does nothing, so the measured time holds no rebuilding of device lists.
class THost : public IImportHost {
public:
    int ConfiguredDeviceCount() override { return 0; }
    void ReloadDeviceLists() override {}
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Takes the vector by value because sorting reorders it, so the caller's times stay in round
// order. An even count averages the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives
// 2.5. The vector must not be empty, since n = 0 would index before its start; main keeps rounds
// at 1 or more for this reason.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counts files at every depth but not the folders themselves. Without QDir::Hidden in the filter,
// hidden files are left out of the count too.
int FileCount(const QString& dir)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // args[0] is the program name, so the two required folders make a size of 3.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: import_bench EXPORT_DIR WORK_DIR [--rounds R]\n");
        return 2;
    }
    const QString exportDir = args[1];
    const QString work = args[2];
    int rounds = 5;
    const int at = args.indexOf(QStringLiteral("--rounds"));
    // Text that is not a number converts to 0 and is raised to 1, so the medians have at least one
    // time to work on. A trailing --rounds without a value leaves the default of 5.
    if (at > 0 && at + 1 < args.size())
        rounds = std::max(1, args[at + 1].toInt());

    const QString dataDir = QDir(work).filePath(QStringLiteral("data"));
    const QString copyDir = QDir(work).filePath(QStringLiteral("copy"));
    const QString tempDir = QDir(work).filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempDir);
    TSilentPrompt prompt;
    THost host;
    const int files = FileCount(exportDir);

    auto runCorvane = [&]() -> double {
        // Clearing the folder and flushing to disk come before the clock starts; otherwise the
        // import would also pay for deleting the last round's files and for writes the other side
        // left pending.
        QDir(dataDir).removeRecursively();
        QDir().mkpath(dataDir);  // an empty data folder
        ::sync();
        TImportOptions options;
        options.BasesDir = dataDir;
        options.TempDir = tempDir;
        const auto t0 = std::chrono::steady_clock::now();
        TDataImport import(options, prompt, host);
        const TImportResult r = import.Run(exportDir);
        const double s = Seconds(t0);
        // An import that skipped files would look fast, so the run ends here instead of giving a
        // ratio for partial work. The check follows the clock reading and adds nothing to the
        // time.
        if (r.Outcome != TImportResult::Imported || r.Copied.size() != files) {
            std::fprintf(stderr, "import: the import did not copy every file (%d of %d)\n", int(r.Copied.size()), files);
            std::exit(1);
        }
        return s;
    };
    auto runBaseline = [&]() -> double {
        // The target has to be gone, not just empty: cp -r into an existing folder would put the
        // export in a subfolder of it.
        QDir(copyDir).removeRecursively();
        ::sync();
        const auto t0 = std::chrono::steady_clock::now();
        // Blocks until cp has finished, so the time includes starting the process. A cp that
        // cannot be started or crashes gives a negative code, which the test for non-zero also
        // catches.
        const int rc = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), exportDir, copyDir});
        const double s = Seconds(t0);
        if (rc != 0) {
            std::fprintf(stderr, "import: cp -r failed\n");
            std::exit(1);
        }
        return s;
    };

    runCorvane();  // warm-up: both sides then read the export from the page cache
    runBaseline();
    std::vector<double> corvane, baseline;
    for (int i = 0; i < rounds; ++i) {
        // Even i puts the import first, odd i puts cp first. With 5 rounds the import leads in
        // three and cp in two.
        if (i % 2 == 0) {
            corvane.push_back(runCorvane());
            baseline.push_back(runBaseline());
        } else {
            baseline.push_back(runBaseline());
            corvane.push_back(runCorvane());
        }
        std::printf("round %d: corvane %.3f s, cp -r %.3f s\n", i + 1, corvane.back(), baseline.back());
        std::fflush(stdout);
    }
    if (args.contains(QStringLiteral("--copy-probe"))) {
        QStringList sources;
        // The file list is gathered once, before any timing, so walking the folders is not part of
        // either copy time.
        QDirIterator it(exportDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            sources << it.next();
        const QString probeDir = QDir(work).filePath(QStringLiteral("probe"));
        auto probe = [&](bool kernel) {
            QDir(probeDir).removeRecursively();
            QDir().mkpath(probeDir);
            ::sync();
            const auto t0 = std::chrono::steady_clock::now();
            int i = 0;
            for (const QString& src : sources) {
                // Targets are named 0, 1, 2 and so on in one flat folder, so files with the same
                // name in different part folders of the export cannot overwrite each other.
                const QString dst = QDir(probeDir).filePath(QString::number(i++));
                if (!kernel) {
                    CopyFileWithProgress(src, dst);
                    continue;
                }
                const int in = ::open(QFile::encodeName(src).constData(), O_RDONLY);
                const int out = ::open(QFile::encodeName(dst).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                // Null offsets make the call use and advance both files' own positions, so
                // repeating it continues where the last call stopped. Each call moves at most 1
                // MiB, and 0 at the end of the file stops the loop: 2.5 MiB can go as 1, 1, 0.5,
                // then 0.
                while (::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0) > 0) {
                }
                ::close(in);
                ::close(out);
            }
            return Seconds(t0);
        };
        std::vector<double> buffered, kernel;
        for (int i = 0; i < rounds; ++i) {
            buffered.push_back(probe(false));
            kernel.push_back(probe(true));
        }
        QDir(probeDir).removeRecursively();
        std::printf("copy probe: copy with progress %.3f s, copy_file_range %.3f s (medians)\n", Median(buffered),
                    Median(kernel));
    }
    // Above 1 means the import is slower than cp: 0.6 s against 0.4 s prints 1.50.
    const double x = Median(corvane), y = Median(baseline);
    std::printf("import: ratio %.2f (corvane %.3f s, baseline %.3f s)\n", x / y, x, y);
    return 0;
}
