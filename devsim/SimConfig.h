#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

// What one simulated recorder holds and how it misbehaves. Filled from the command line
// (ParseSimArgs) before any server starts; read-only afterwards, so any thread may read it.
struct TSimConfig {
    // Identity and network.
    QString serial = QStringLiteral("SIM000001");
    int port = 0;                                 // 0: a free port chosen by the system
    QString firmware = QStringLiteral("5.01.3");  // firmware line "/ 5.01.3" of the information answer

    // Data.
    int groups = 2;
    int logs = 3;      // per group
    int channels = 8;  // 1..90
    int parts = 3;     // per finished log
    int samples = 100; // per part
    double period = 1.0;  // seconds between samples
    quint64 seed = 1;
    int running = -1;     // groups whose newest log is still recording; -1: every group
    bool live = false;    // running logs gain one sample per period of real time
    QDateTime start;      // start of the first log (device local time, kept as UTC arithmetic)

    // Form of the log list answer (cmd=main_log&file=logs). That one answer feeds both the
    // program's log choice, which reads its text rows, and the converter, which reads its
    // typed columns: ListBoth carries both (each row's list line in a text column list_row).
    enum ELogList { ListBoth, ListTable, ListText };
    ELogList logList = ListBoth;

    // Faults.
    qint64 dropAfter = -1;       // cut raw-file answers after this many bytes
    int dropTimes = -1;          // how many answers are cut; -1: every one
    QString dropMatch;           // only requests whose query contains this text
    int missingPart = -1;        // 404 for this part number in every log
    int delayMs = 0;             // pause before every answer
    QString reportSerial;        // serial number the information answer reports instead
    bool shortInfo = false;      // the information answer stops after its first two lines
    bool badLogRow = false;      // a malformed row in the log list answer
    int badReadingLine = -1;     // line index of the readings answer that has three fields

    TSimConfig();
};

struct TSimArgs {
    enum EMode { Serve, Export, Help };
    EMode mode = Serve;
    std::vector<TSimConfig> recorders;  // at least one
    QString exportRawDir;
    QString exportDbDir;
    bool exitWithParent = false;
};

// Throws std::runtime_error with a readable message on a bad option.
TSimArgs ParseSimArgs(const QStringList& args);
QString SimUsage();
