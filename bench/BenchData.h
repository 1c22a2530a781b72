#pragma once
// Data the benchmarks build before they measure: a whole data folder of devices and logs, and the
// part files of one long log. Main thread only; nothing here owns anything.
#include "core/DateTimeU.h"
#include <QString>
#include <QStringList>
#include <vector>

namespace bench {

// A data folder: `devices` devices x `groups` groups x `logs` logs in the device lists; the newest
// limit + 1 logs of every group also get a log folder (log.db and `parts` part files of `samples`
// samples x `channels` channels each), the ones a load with that limit reads in detail.
struct TDataFolderSizes {
    int devices, groups, logs, limit, parts = 3, samples = 50, channels = 4;
};

// The sizes from "--devices" (20; 4 with "--quick"), "--groups" (4), "--logs" (300) and
// "--limit" (10).
TDataFolderSizes DataFolderSizes(const QStringList& args);

// Writes main.db and the device folders into `bases` (which must exist), unjournalled for speed,
// and prints the line "data: ..." with the sizes and the time it took.
void MakeDataFolder(const QString& bases, const TDataFolderSizes& s);

// Time of the first sample that WriteSampleParts writes.
extern const TDateTime kSampleStart;

// Ids and times one written part file holds.
struct TWrittenPart {
    int part;
    long firstId, lastId;
    TDateTime firstTime, lastTime;
};

// part0.db .. part<parts-1>.db in `dir` (which must exist) with `samples` samples in all, one per
// second from kSampleStart, ids from 1, values that change per sample. Exits with a message on
// any SQLite error.
std::vector<TWrittenPart> WriteSampleParts(const QString& dir, long samples, int parts, int channels);

}  // namespace bench
