// The recogniser of export folders on removable media, and the log-folder names in them.
// The input lists the folder's entries, one per line: "d" + name makes a folder, any other
// first character a file (one "/" puts the entry into a folder of the root).
// Promises: no exception; the kind follows the first "main_log.*" file; every log folder
// listed has a log-folder name; a drive's export is the root or a folder directly under it
// that has a log list.
// Fuzzed with coverage: src/import/ExportFolder.cpp src/import/DBConverterU.cpp
#include "FuzzCheck.h"
#include "import/DBConverterU.h"
#include "import/ExportFolder.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

namespace {

QString Root()
{
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/corvane-fuzz-XXXXXX"));
    FUZZ_CHECK(dir.isValid());
    return dir.path() + QStringLiteral("/drive");
}

bool IsEntryName(const QString& name)
{
    return !name.isEmpty() && name.size() <= 100 && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

void CheckNames(const QString& name)
{
    const bool logFolder = IsExportLogFolderName(name);
    FUZZ_CHECK(!logFolder || (name.size() >= 22 && name.size() <= 23 && name.startsWith(QLatin1Char('g'))));
    IsHiddenInImportDialog(name);
    bool wild = false, latin1 = true;
    for (const QChar c : name) {
        wild = wild || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('\\');
        latin1 = latin1 && c.unicode() < 0x100;
    }
    if (!wild) {
        FUZZ_CHECK(TDBConverter::MatchesMask(name, name));
        // Case is compared a character at a time, which holds for Latin-1 (the masks are ASCII;
        // a symbol such as U+03D1 has an upper case whose lower case is another letter).
        if (latin1)
            FUZZ_CHECK(TDBConverter::MatchesMask(name, name.toUpper()));
    }
    FUZZ_CHECK(TDBConverter::MatchesMask(name, QStringLiteral("*")));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString root = Root();
    QDir(root).removeRecursively();
    FUZZ_CHECK(QDir().mkpath(root));

    const QStringList lines = QString::fromUtf8(FuzzBytes(data, size)).split(QLatin1Char('\n'));
    int made = 0;
    for (const QString& line : lines) {
        if (line.isEmpty() || made >= 40)
            continue;
        const bool folder = line.at(0) == QLatin1Char('d');
        const QString path = line.mid(1);
        CheckNames(path);
        const QStringList parts = path.split(QLatin1Char('/'));
        if (parts.size() > 2 || !std::all_of(parts.begin(), parts.end(), IsEntryName))
            continue;
        const QString full = root + QLatin1Char('/') + path;
        if (parts.size() == 2 && !QDir().mkpath(root + QLatin1Char('/') + parts[0]))
            continue;
        if (folder) {
            QDir().mkpath(full);
        } else {
            QFile f(full);
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
        }
        ++made;
    }

    const QString first = FirstMainLogFile(root);
    const TExportKind kind = ExportKindOf(root);
    FUZZ_CHECK(first.isEmpty() == (kind == TExportKind::None));
    FUZZ_CHECK(kind != TExportKind::Database || first.compare(QLatin1String("main_log.db"), Qt::CaseInsensitive) == 0);
    FUZZ_CHECK(first.isEmpty() || QFileInfo(root + QLatin1Char('/') + first).isFile());
    for (const QString& name : ExportLogFolders(root)) {
        FUZZ_CHECK(IsExportLogFolderName(name));
        FUZZ_CHECK(QFileInfo(root + QLatin1Char('/') + name).isDir());
    }
    const QString drive = FindDriveExport(root);
    if (!drive.isEmpty()) {
        FUZZ_CHECK(drive == QDir::cleanPath(root) || QFileInfo(drive).absolutePath() == QDir::cleanPath(root));
        FUZZ_CHECK(RawExportListTime(drive).isValid());
    }
    FUZZ_CHECK(!RawExportListTime(root).isValid() || !drive.isEmpty());
    return 0;
}
