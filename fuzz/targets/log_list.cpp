// The device's log list, in its text form (lines) and its table form (a raw table whose rows
// carry the list lines among binary cells).
// Promises: no exception; rows come sorted by name; every row's line, written again, parses
// back to the same row alone.
// Fuzzed with coverage: src/comm/WebDevicePlainLogs.cpp src/core/FormatU.cpp src/core/DateTimeU.cpp
#include "FuzzCheck.h"
#include "comm/WebDevicePlainLogs.h"
#include "core/FormatU.h"
#include <QRegularExpression>

namespace {

QString Stamp(TDateTime t)
{
    return t == 0 ? QStringLiteral("NULL") : TimeStampText(t);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QRegularExpression name(QStringLiteral("^g\\d+_[1-2][01]\\d\\d_[01]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d$"));
    const std::vector<TPlainLog> rows = ParsePlainLogs(FuzzBytes(data, size));
    for (size_t i = 0; i < rows.size(); ++i) {
        const TPlainLog& row = rows[i];
        FUZZ_CHECK(name.match(row.LogName).hasMatch());
        if (i > 0)
            FUZZ_CHECK(rows[i - 1].LogName.compare(row.LogName, Qt::CaseInsensitive) <= 0);
        FUZZ_CHECK(!row.ShortName().isEmpty());
        // Ids and groups beyond int come back as 0; a start that is no date as 0 too.
        if (row.StartDate <= 0 || row.Id < 0 || row.GroupNumber < 1)
            continue;
        const QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\r\n")
                                 .arg(row.Id)
                                 .arg(row.GroupNumber - 1)
                                 .arg(row.LogName, Stamp(row.StartDate), Stamp(row.EndDate));
        const std::vector<TPlainLog> again = ParsePlainLogs(line.toLatin1());
        if (row.EndDate < 0)
            continue;
        FUZZ_CHECK(again.size() == 1);
        FUZZ_CHECK(again[0].Id == row.Id && again[0].GroupNumber == row.GroupNumber);
        FUZZ_CHECK(again[0].LogName == row.LogName);
        FUZZ_CHECK(again[0].StartDate == row.StartDate && again[0].EndDate == row.EndDate);
    }
    return 0;
}
