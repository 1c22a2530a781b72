/*
 * Keeps references as SQLite files, one per reference with its settings, channels, notes and
 * samples, beside a register database that holds one summary row per file. SaveReference builds a
 * file from a report dataset but adds no register row; RegisterRefFile reads the finished file and
 * writes that row, which LoadReferenceList needs to find the reference. LoadReferenceDetails and
 * OpenRefSamples then read the reference file itself, not the register. Between calls the object
 * holds just the folder path and the OnYield callback, so the files on disk carry the state from
 * one operation to the next.
 */
#include "storage/RefDBManager.h"
#include "config/DevConfLst.h"
#include "core/FileError.h"
#include "core/FormatU.h"
#include "reports/ReportDataset.h"
#include "storage/MainDBManager.h"
#include "storage/NotesDBManager.h"
#include "storage/RefRecord.h"
#include "storage/SqlDb.h"
#include "storage/SqlFileError.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <cstdio>

namespace {

// Lies in the same folder as the reference files; it lacks the "ref_" prefix, so the scan in
// RegisterStrayRefFiles does not pick it up.
const char* const kRegisterName = "main_refs.db";

// Periods are stored as decimal text in the user's number format; read back with either
// separator so a file stays readable after the user's locale changed.
QString PeriodText(double seconds)
{
    // QString::number writes a point whatever the locale, so the separator is swapped afterwards.
    // With a decimal comma 0.5 becomes "0,5", which PeriodOfText turns back into 0.5.
    QString s = QString::number(seconds, 'g', 15);
    const QChar sep = TFormatSettings::System().DecimalSeparator;
    if (sep != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), sep);
    return s;
}

// Gives 0 for text that is not a number. Each comma becomes a point, so text with a grouping
// separator fails too: "1,234.5" turns into "1.234.5" and yields 0.
double PeriodOfText(QString s)
{
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok);
    return ok ? v : 0;
}

// Empty text, text with a fraction and values beyond the int range all give 0, so a caller cannot
// tell a stored 0 from an unreadable value.
int IntOfText(const QString& s)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// mkpath also succeeds when the folder is already there, so this can run before each open.
void MakeFolder(const QString& dir)
{
    if (!QDir().mkpath(dir))
        throw EFileError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(dir)), dir);
}

// Opens the register, creating its tables when the file is new.
std::unique_ptr<TSqlDb> OpenRegister(const QString& path)
{
    // SQLite creates a missing database file but not its folder, so the folder has to come first.
    MakeFolder(QFileInfo(path).absolutePath());
    auto db = std::make_unique<TSqlDb>(path, TSqlDb::Create);
    // Runs on each open, not just for a new file; the IF NOT EXISTS in the table statements leaves
    // existing rows alone.
    for (const QString& s : TRefDBManager::RegisterSchema())
        db->Exec(s);
    return db;
}

}  // namespace

TRefDBManager::TRefDBManager(const QString& refsDir) : m_dir(refsDir)
{
    // The application object is looked up at each call, not when the manager is made, so the
    // default does nothing in a program or test that has none.
    OnYield = [](int) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
}

QString TRefDBManager::RegisterPath() const { return QDir(m_dir).filePath(QString::fromLatin1(kRegisterName)); }

// An empty name gives the folder itself. That is why the operations test for an empty name or use
// isFile() instead of a plain existence test.
QString TRefDBManager::RefFilePath(const QString& fileName) const { return QDir(m_dir).filePath(fileName); }

QStringList TRefDBManager::RegisterSchema()
{
    // Two properties of Refs matter to RegisterRefFile: UNIQUE on Filename makes its REPLACE hit
    // the old row, and AUTOINCREMENT makes SQLite keep the sqlite_sequence table from which it
    // reads the ID.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS \"Refs\"(\n\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                           "\"Filename\" TEXT UNIQUE NOT NULL,\n\"CreationTime\" DATETIME,\n\"Name\" TEXT,\n"
                           "\"Description\" TEXT,\n\"StartTime\" DATETIME,\n\"EndTime\" DATETIME );"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"Refs_Filename_idx\" on Refs (Filename ASC);"),
            TMainDBManager::CreateStatement(QStringLiteral("Settings")), TMainDBManager::SettingsIndexStatement()};
}

QStringList TRefDBManager::RefFileSchema(int channelCount)
{
    QString columns;
    // Columns are numbered by place in the channel list, not by channel ID. For two channels this
    // gives ",ch0 REAL,ch1 REAL", appended right after sample_time.
    for (int k = 0; k < channelCount; ++k)
        columns += QStringLiteral(",ch%1 REAL").arg(k);
    // The column order of Channels, Samples and Settings is part of the contract: SaveReference
    // inserts with VALUES and no column names, so a column added or moved here needs the same
    // change there.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS \"Channels\"(\n\"ID\" INTEGER PRIMARY KEY NOT NULL,\n"
                           "\"Num\" INTEGER NOT NULL,\n\"Name\" TEXT,\n\"Mode\" INTEGER,\n\"Unit\" TEXT,\n"
                           "\"Format\" INTEGER,\n\"LabelON\" TEXT,\n\"LabelOFF\" TEXT,\n\"Expression\" TEXT,\n"
                           "\"Precision\" TEXT,\n\"HiValue\" REAL,\n\"LoValue\" REAL,\n"
                           "\"ChartManRng\" INTEGER DEFAULT (0),\n\"ChartMax\" REAL,\n\"ChartMin\" REAL,\n"
                           "\"ChartColor\" INTEGER );"),
            TNotesDBManager::CreateStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"Samples\"(\n\"id\" INTEGER NOT NULL,\n"
                           "\"sample_time\" DATETIME NOT NULL %1 );")
                .arg(columns),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"Samples_sample_time_idx\" on Samples (sample_time ASC);"),
            TMainDBManager::CreateStatement(QStringLiteral("Settings")), TMainDBManager::SettingsIndexStatement()};
}

namespace {

// The register row of a file on an open register; false when there is none.
bool ReadRefRowFrom(TSqlDb& db, const QString& fileName, TRefRecord& ref)
{
    // Takes an open connection so that LoadReferenceList can read many rows without reopening the
    // register. Without a matching row the record is left untouched.
    TSqlQuery q = db.Query(QStringLiteral("select * from Refs where Filename=:Filename"));
    q.Bind(":Filename", fileName);
    if (!q.Next())
        return false;
    ref.ID = static_cast<int>(q.Int("ID"));
    ref.CreationTime = ReadTimeStamp(q.Text("CreationTime"));
    ref.Filename = q.Text("Filename");
    ref.Name = q.Text("Name");
    ref.Description = q.Text("Description");
    ref.StartTime = ReadTimeStamp(q.Text("StartTime"));
    ref.EndTime = ReadTimeStamp(q.Text("EndTime"));
    return true;
}

}  // namespace

bool TRefDBManager::ReadRefRow(const QString& fileName, TRefRecord& ref)
{
    const QString path = RegisterPath();
    // A read-only open cannot create the file, so a missing register is answered here instead of
    // ending in an SQL error.
    if (!QFileInfo::exists(path))
        return false;
    return WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::ReadOnly);
        return ReadRefRowFrom(db, fileName, ref);
    });
}

void TRefDBManager::LoadReferenceList(IRefList& list)
{
    // Names whose files exist, whether already in the list or newly added. Without a register it
    // stays empty, and RemoveMissing is then called with an empty list.
    QStringList kept;
    const QString path = RegisterPath();
    if (QFileInfo::exists(path)) {
        // One connection on the register reads the names and the rows of the new ones.
        WithFileNamed(path, [&] {
            TSqlDb db(path, TSqlDb::ReadOnly);
            QStringList names;
            {
                // The names are collected first and the query is closed at the end of this block,
                // so no statement is half read while the list is being changed below.
                TSqlQuery q = db.Query(QStringLiteral("SELECT Filename FROM Refs;"));
                while (q.Next())
                    names << q.Text(0);
            }
            for (const QString& name : names) {
                // A register row whose file is gone is passed over, not deleted; the reference
                // comes back on a later load if the file returns.
                if (name.isEmpty() || !QFileInfo(RefFilePath(name)).isFile())
                    continue;
                kept << name;
                // Entries already in the list are not read again, so a register row refreshed by
                // RegisterRefFile does not reach them through this call.
                if (list.HasRefFile(name))
                    continue;
                list.AddRegistered([&](TRefRecord& ref) { ReadRefRowFrom(db, name, ref); });
            }
        });
    }
    list.RemoveMissing(kept);
}

// Writes straight into the record as it reads. A setting that is absent or NULL leaves the field's
// former value, and an SQL error part way leaves the record partly filled.
bool TRefDBManager::LoadReferenceDetails(TRefRecord& ref)
{
    const QString path = RefFilePath(ref.Filename);
    if (ref.Filename.isEmpty() || !QFileInfo(path).isFile())
        return false;
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::ReadOnly);
        {
            TSqlQuery q = db.Query(QStringLiteral("select * from Settings;"));
            const QString od = QStringLiteral("OriginData.");
            // Settings is read by position: column 0 is the name, column 1 the value. Unknown keys
            // such as "DBVer" and "AppVer", which SaveReference also writes, match no branch and
            // are ignored.
            while (q.Next()) {
                if (q.IsNull(1))
                    continue;
                const QString key = q.Text(0);
                const QString v = q.Text(1);
                if (key == QLatin1String("CreationTime"))
                    ref.CreationTime = ReadTimeStamp(v);
                else if (key == od + QLatin1String("DeviceID"))
                    ref.OriginData.DeviceID = IntOfText(v);
                else if (key == od + QLatin1String("DeviceSerial"))
                    ref.OriginData.DeviceSerial = v;
                else if (key == od + QLatin1String("DeviceName"))
                    ref.OriginData.DeviceName = v;
                else if (key == od + QLatin1String("GroupNum"))
                    ref.OriginData.GroupNum = IntOfText(v);
                else if (key == od + QLatin1String("GroupName"))
                    ref.OriginData.GroupName = v;
                else if (key == od + QLatin1String("LogName"))
                    ref.OriginData.LogName = v;
                else if (key == od + QLatin1String("LogDesc"))
                    ref.OriginData.LogDesc = v;
                else if (key == od + QLatin1String("LogStructPath"))
                    ref.OriginData.LogStructPath = v;
                else if (key == od + QLatin1String("MinLogPeriod"))
                    ref.OriginData.MinLogPeriod = PeriodOfText(v);
                else if (key == od + QLatin1String("MaxLogPeriod"))
                    ref.OriginData.MaxLogPeriod = PeriodOfText(v);
                else if (key == QLatin1String("Settings.Name"))
                    ref.Name = v;
                else if (key == QLatin1String("Settings.Description"))
                    ref.Description = v;
                else if (key == QLatin1String("Settings.CommonScale"))
                    ref.CommonScale = IntOfText(v) != 0;
            }
        }
        ref.SampleCount = db.Scalar(QStringLiteral("SELECT count(ID) FROM Samples;")).toLongLong();
        TChannels* channels = ref.Channels();
        // Without this, a second load of the same record would append its channels again.
        channels->Clear();
        // ID is the table's rowid, the order in which SQLite scans it, so the channels arrive in
        // ID order. SaveRefChannelColor counts its rows in that same order.
        TSqlQuery q = db.Query(QStringLiteral("SELECT * FROM Channels;"));
        int k = 0;
        while (q.Next()) {
            auto* c = new TChannel(channels);
            // The channel gets its place as new ID, which matches the ch<k> column of Samples,
            // while the stored ID is kept as SrcID. Stored IDs 4 and 7 become ID 0 with SrcID 4
            // and ID 1 with SrcID 7.
            c->SetID(k++);
            c->SetSrcID(static_cast<int>(q.Int("ID")));
            c->SetNum(static_cast<int>(q.Int("Num")));
            // For the texts tested with IsNull the setter is skipped on NULL, so the channel keeps
            // the value it was constructed with.
            if (!q.IsNull("Name"))
                c->SetName(q.Text("Name"));
            // A NULL mode becomes -1, since reading it as a number would make it look like mode 0.
            c->SetMode(q.IsNull("Mode") ? -1 : static_cast<int>(q.Int("Mode")));
            c->SetValueUnit(q.Text("Unit"));
            c->SetFormat(static_cast<int>(q.Int("Format")));
            if (!q.IsNull("LabelON"))
                c->SetLabelON(q.Text("LabelON"));
            if (!q.IsNull("LabelOFF"))
                c->SetLabelOFF(q.Text("LabelOFF"));
            if (!q.IsNull("Expression"))
                c->SetExpression(q.Text("Expression"));
            if (!q.IsNull("Precision"))
                c->SetPrecision(q.Text("Precision"));
            c->SetHiValue(q.Real("HiValue"));
            c->SetLoValue(q.Real("LoValue"));
            c->SetChartManualRange(q.Int("ChartManRng") != 0);
            c->SetChartMax(q.Real("ChartMax"));
            c->SetChartMin(q.Real("ChartMin"));
            c->SetChartColor(static_cast<quint32>(q.Int("ChartColor")));
            channels->Add(c);
        }
    });
    return true;
}

// Registers in file name order and stops at the first failure; files registered before it stay
// registered. When matching files exist but all are skipped, for instance because each has its row
// already, the result is still true.
bool TRefDBManager::RegisterStrayRefFiles(bool onlyUnregistered)
{
    const QStringList entries =
        QDir(m_dir).entryList({QStringLiteral("ref_%1.db").arg(QLatin1Char('*'))}, QDir::Files, QDir::Name);
    if (entries.isEmpty())
        return false;
    // The second filter asks for 17 digits in a row: "ref_1.db" passes the wildcard above but not
    // this pattern.
    const QRegularExpression named(QStringLiteral("ref_%1.db").arg(QStringLiteral("\\d{17}")));
    QSet<QString> registered;
    // With onlyUnregistered off the set stays empty, so files that have a row are registered again
    // and their rows refreshed.
    if (onlyUnregistered && QFileInfo::exists(RegisterPath())) {
        const QString path = RegisterPath();
        WithFileNamed(path, [&] {
            TSqlDb db(path, TSqlDb::ReadOnly);
            TSqlQuery q = db.Query(QStringLiteral("SELECT Filename FROM Refs;"));
            while (q.Next())
                registered.insert(q.Text(0));
        });
    }
    for (const QString& name : entries) {
        if (!named.match(name).hasMatch() || registered.contains(name))
            continue;
        if (RegisterRefFile(name) <= 0)
            return false;
    }
    return true;
}

// Copies the summary out of the reference file inside SQLite, by attaching it to the register's
// connection as "src". The file must therefore be complete, with its Settings and Samples tables,
// before this is called.
qint64 TRefDBManager::RegisterRefFile(const QString& fileName)
{
    const QString file = RefFilePath(fileName);
    if (fileName.isEmpty() || !QFileInfo(file).isFile())
        return -1;
    const QString path = RegisterPath();
    return WithFileNamed(path, [&] {
        std::unique_ptr<TSqlDb> db = OpenRegister(path);
        db->Attach(file, QStringLiteral("src"));
        qint64 id = -1;
        try {
            // The file name is bound, not written into the text.
            TSqlQuery q = db->Query(QStringLiteral(
                "REPLACE INTO Refs values(\n"
                "(SELECT ID FROM Refs WHERE Filename=:Filename),\n"
                ":Filename,\n"
                "(SELECT SettingValue FROM src.Settings WHERE SettingName='CreationTime'),\n"
                "(SELECT SettingValue FROM src.Settings WHERE SettingName='Settings.Name'),\n"
                "(SELECT SettingValue FROM src.Settings WHERE SettingName='Settings.Description'),\n"
                "(SELECT sample_time FROM src.Samples ORDER BY sample_time ASC LIMIT 1),\n"
                "(SELECT sample_time FROM src.Samples ORDER BY sample_time DESC LIMIT 1) );"));
            q.Bind(":Filename", fileName);
            q.Exec();
            // This is the highest ID the table has ever used, not necessarily the ID of this row:
            // refreshing row 2 when 5 is the highest returns 5. Use it as a sign of success, not
            // as the reference's ID.
            const QVariant seq = db->Scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='Refs';"));
            id = seq.isValid() && !seq.isNull() ? seq.toLongLong() : -1;
        } catch (...) {
            // A failing detach is swallowed here so that the caller gets the error that caused it.
            // The query is already destroyed at this point, as it lives in the try block; SQLite
            // refuses to detach a database that a statement still uses.
            try {
                db->Detach(QStringLiteral("src"));
            } catch (...) {
            }
            throw;
        }
        db->Detach(QStringLiteral("src"));
        return id;
    });
}

void TRefDBManager::CreateRefFileAt(const QString& path, int channelCount)
{
    // An existing file is left as it is, without a look at its tables or channel count.
    // SaveReference therefore has to remove an old temporary file first.
    if (QFileInfo::exists(path))
        return;
    MakeFolder(QFileInfo(path).absolutePath());
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::Create);
        // One transaction for the whole schema, so a failure part way does not leave some of the
        // tables behind.
        TSqlTransaction tr(db);
        for (const QString& s : RefFileSchema(channelCount))
            db.Exec(s);
        tr.Commit();
    });
}

void TRefDBManager::CreateRefFile(const QString& fileName, int channelCount)
{
    CreateRefFileAt(RefFilePath(fileName), channelCount);
}

// Works in four steps: check the names and columns, copy the rows into memory, write and commit
// the temporary file, then merge the notes and rename. StartTime, EndTime and SampleCount are set
// while writing, so they may have changed even when a later step throws. OnYield lets events run
// in the middle, so the record must stay alive and unchanged until the call returns.
void TRefDBManager::SaveReference(TRefRecord& ref, const TReportDataset& samples, int firstRecNo, int lastRecNo,
                                  const QString& notesFile)
{
    const QString finalPath = RefFilePath(ref.Filename);
    if (ref.Filename.isEmpty())
        throw EFileError(QStringLiteral("A reference needs a file name"), finalPath);
    if (QFileInfo::exists(finalPath))
        throw EFileError(QStringLiteral("The reference file %1 already exists").arg(QDir::toNativeSeparators(finalPath)),
                         finalPath);
    // Built under a name the folder scan does not take for a reference, renamed when complete.
    const QString tmpPath = finalPath + QStringLiteral(".tmp");
    // A leftover of a broken-off save would be kept by CreateRefFileAt, with its old columns and
    // rows.
    QFile::remove(tmpPath);
    const TChannels* channels = ref.Channels();
    const int channelCount = channels->Count();

    // Dataset columns of the reference's channels: "ch" + SrcID.
    std::vector<int> columnOf;
    // Resolved before any file is made, so a channel without a column ends the save with nothing
    // on disk. Entry k is the dataset column that goes into ch<k> of the new file.
    for (const TChannel* c : *channels) {
        const int col = samples.ChannelOfField(QStringLiteral("ch%1").arg(c->SrcID()));
        if (col < 0)
            throw EFileError(QStringLiteral("The samples have no column ch%1 for channel \"%2\"").arg(c->SrcID()).arg(c->Name()),
                             finalPath);
        columnOf.push_back(col);
    }
    const int count = samples.RowCount();
    const int first = firstRecNo == -1 ? 1 : firstRecNo;
    const int last = lastRecNo == -1 ? count : lastRecNo;
    // The rows are copied before anything is written: OnYield lets events run, and a report
    // generated meanwhile replaces the dataset. A row without a time is skipped, as the
    // reference's reader would skip it.
    struct TRow {
        qint64 id;
        TDateTime time;
    };
    std::vector<TRow> rows;
    std::vector<double> values;  // channelCount per kept row
    // A last row past the end is cut to the row count; a first row below 1 or after the last
    // selects nothing, and the file is then written without samples. With 100 rows and 20..150
    // asked for, stop is 100 and the indexes 19..99 are read, 81 rows.
    if (count > 0 && first >= 1 && first <= last) {
        const int stop = std::min(last, count);
        rows.reserve(static_cast<size_t>(stop - first + 1));
        values.reserve(rows.capacity() * static_cast<size_t>(channelCount));
        for (int row = first - 1; row < stop; ++row) {
            if (samples.Time(row) <= 0)
                continue;
            rows.push_back({samples.Id(row), samples.Time(row)});
            // Values lie row after row in one flat array. With 3 channels, channel 1 of kept row 2
            // is at 2 * 3 + 1 = 7. Skipped rows add nothing, so rows and values stay in step.
            for (const int col : columnOf)
                values.push_back(samples.Value(row, col));
        }
    }

    try {
        CreateRefFileAt(tmpPath, channelCount);
        // Errors are reported under the final path, although the connection is on the temporary
        // file.
        WithFileNamed(finalPath, [&] {
            TSqlDb db(tmpPath, TSqlDb::ReadWrite);
            // Settings, channels and samples are committed together. It also spares SQLite a
            // separate commit for each inserted row, which would make long references very slow.
            TSqlTransaction tr(db);
            {
                TSqlQuery s = db.Query(QStringLiteral("replace into Settings values(:SettingName,:SettingValue);"));
                // The statement is prepared once and reset after each run so that it can be bound
                // and executed again. The names put here must match the keys compared in
                // LoadReferenceDetails.
                auto put = [&](const QString& name, const QString& value) {
                    s.Bind(":SettingName", name).Bind(":SettingValue", value);
                    s.Exec();
                    s.Reset();
                };
                const QString od = QStringLiteral("OriginData.");
                const TRefOriginData& o = ref.OriginData;
                put(QStringLiteral("DBVer"), QStringLiteral("1"));
                put(QStringLiteral("AppVer"), VersionText(4));
                put(QStringLiteral("CreationTime"), TimeStampText(ref.CreationTime));
                put(od + QStringLiteral("DeviceID"), QString::number(o.DeviceID));
                put(od + QStringLiteral("DeviceSerial"), o.DeviceSerial);
                put(od + QStringLiteral("DeviceName"), o.DeviceName);
                put(od + QStringLiteral("GroupNum"), QString::number(o.GroupNum));
                put(od + QStringLiteral("GroupName"), o.GroupName);
                put(od + QStringLiteral("LogName"), o.LogName);
                put(od + QStringLiteral("LogDesc"), o.LogDesc);
                put(od + QStringLiteral("LogStructPath"), o.LogStructPath);
                put(od + QStringLiteral("MinLogPeriod"), PeriodText(o.MinLogPeriod));
                put(od + QStringLiteral("MaxLogPeriod"), PeriodText(o.MaxLogPeriod));
                put(QStringLiteral("Settings.Name"), ref.Name);
                put(QStringLiteral("Settings.Description"), ref.Description);
                put(QStringLiteral("Settings.CommonScale"), ref.CommonScale ? QStringLiteral("1") : QStringLiteral("0"));
            }
            {
                TSqlQuery c = db.Query(QStringLiteral(
                    "REPLACE INTO Channels VALUES(:ID,:Num,:Name,:Mode,:Unit,:Format,:LabelON,:LabelOFF,:Expression,"
                    ":Precision,:HiValue,:LoValue,:ChartManRng,:ChartMax,:ChartMin,:ChartColor);"));
                for (const TChannel* ch : *channels) {
                    // The list's own ID is stored, not SrcID; after a reload it comes back as
                    // SrcID.
                    c.Bind(":ID", ch->ID())
                        .Bind(":Num", ch->Num())
                        .Bind(":Name", ch->Name())
                        .Bind(":Mode", ch->Mode())
                        .Bind(":Unit", ch->ValueUnit())
                        .Bind(":Format", ch->Format())
                        .Bind(":LabelON", ch->LabelON())
                        .Bind(":LabelOFF", ch->LabelOFF())
                        .Bind(":Expression", ch->Expression())
                        .Bind(":Precision", ch->Precision())
                        .Bind(":HiValue", ch->HiValue())
                        .Bind(":LoValue", ch->LoValue())
                        .Bind(":ChartManRng", ch->ChartManualRange() ? 1 : 0)
                        .Bind(":ChartMax", ch->ChartMax())
                        .Bind(":ChartMin", ch->ChartMin())
                        .Bind(":ChartColor", static_cast<qint64>(ch->ChartColor()));
                    c.Exec();
                    c.Reset();
                }
            }
            // For two channels the text is "INSERT INTO Samples VALUES(:id,:sample_time
            // ,:ch0,:ch1);". SQLite numbers named parameters from 1 in order of appearance, so
            // :ch0 is 3 and channel k is k + 3 in the loop below.
            QString insert = QStringLiteral("INSERT INTO Samples VALUES(:id,:sample_time ");
            for (int k = 0; k < channelCount; ++k)
                insert += QStringLiteral(",:ch%1").arg(k);
            insert += QStringLiteral(");");
            TSqlQuery ins = db.Query(insert);
            SQLite::Statement& st = ins.Raw();
            qint64 copied = 0;
            if (!rows.empty()) {
                // When no row was kept, StartTime and EndTime retain what the record held before,
                // and SampleCount becomes 0.
                ref.StartTime = rows.front().time;
                char text[48];
                try {
                    for (size_t i = 0; i < rows.size(); ++i) {
                        st.bind(1, static_cast<int64_t>(rows[i].id));
                        const TDateTimeParts p = DecodeDateTime(rows[i].time);
                        // Zero-padded fields of fixed width make text order equal to time order,
                        // which RegisterRefFile needs when it sorts sample_time to find the first
                        // and last sample.
                        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                                      p.hour, p.minute, p.second, p.msec);
                        st.bind(2, text);
                        for (int k = 0; k < channelCount; ++k) {
                            const double v = values[i * static_cast<size_t>(channelCount) + static_cast<size_t>(k)];
                            // bind with an index alone stores NULL, so a NaN value ends up as an
                            // empty cell.
                            if (std::isnan(v))
                                st.bind(k + 3);
                            else
                                st.bind(k + 3, v);
                        }
                        st.exec();
                        st.reset();
                        ++copied;
                        ref.EndTime = rows[i].time;
                        // The first call comes after 200 rows, the next after 400. The transaction
                        // is still open during these calls, so the samples are not yet committed.
                        if (copied % 200 == 0 && OnYield)
                            OnYield(static_cast<int>(copied));
                    }
                } catch (const SQLite::Exception& e) {
                    // The raw statement throws the SQLite library's own exception; it is converted
                    // so that callers see the same ESqlError as from the other queries.
                    throw ESqlError(QString::fromUtf8(e.what()), insert);
                }
            }
            ref.SampleCount = copied;
            tr.Commit();
        });
        // Runs after the block above has closed its connection, and before the rename, so a failed
        // merge leaves no reference file without its notes.
        if (!notesFile.isEmpty()) {
            TNotesDBManager notes(tmpPath);
            notes.MergeNotesFrom(notesFile);
        }
        // QFile::rename does not overwrite, so a file that appeared under the final name while
        // events ran is kept and the save fails instead.
        if (!QFile::rename(tmpPath, finalPath))
            throw EFileError(QStringLiteral("Cannot write the reference file %1").arg(QDir::toNativeSeparators(finalPath)),
                             finalPath);
    } catch (...) {
        // Reached on any failure from the creation of the file on, including a failed rename, so
        // no half-built file stays in the folder.
        QFile::remove(tmpPath);
        throw;
    }
}

// Changes the file alone. The record is left as it was, and the register keeps its copy of the
// name and description until RegisterRefFile runs again. The setting name must be the full key,
// such as "Settings.Name".
void TRefDBManager::SaveRefSetting(const TRefRecord& ref, const QString& name, const QString& value)
{
    const QString path = RefFilePath(ref.Filename);
    if (ref.Filename.isEmpty() || !QFileInfo(path).isFile())
        throw EFileError(QStringLiteral("The reference file %1 does not exist").arg(QDir::toNativeSeparators(path)), path);
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::ReadWrite);
        TSqlQuery q = db.Query(QStringLiteral("replace into Settings values(:SettingName,:SettingValue);"));
        q.Bind(":SettingName", name).Bind(":SettingValue", value);
        q.Exec();
    });
}

void TRefDBManager::SaveRefChannelColor(const TRefRecord& ref, int index, quint32 color)
{
    const QString path = RefFilePath(ref.Filename);
    if (ref.Filename.isEmpty() || !QFileInfo(path).isFile())
        throw EFileError(QStringLiteral("The reference file %1 does not exist").arg(QDir::toNativeSeparators(path)), path);
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::ReadWrite);
        // A reference just made keeps the log's channel IDs, one read back from its file counts
        // them anew: the row's place in ID order is what both agree on.
        TSqlQuery q = db.Query(QStringLiteral(
            "UPDATE Channels SET ChartColor = :ChartColor WHERE ID = (SELECT ID FROM Channels ORDER BY ID LIMIT 1 OFFSET :Index);"));
        q.Bind(":ChartColor", static_cast<qint64>(color)).Bind(":Index", index);
        if (q.Exec() != 1)
            throw EFileError(QStringLiteral("The reference file %1 has no channel %2").arg(QDir::toNativeSeparators(path)).arg(index + 1),
                             path);
    });
}

bool TRefDBManager::OpenRefSamples(const QString& fileName, TReportDataset& samples, qint64 expectedRows)
{
    const QString path = RefFilePath(fileName);
    if (fileName.isEmpty() || !QFileInfo(path).isFile())
        return false;
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::ReadOnly, 5000, true);
        TSqlRows rows(db, QStringLiteral("SELECT * FROM Samples;"));
        // The count is just a hint for reserving room. A negative one is raised to 0 before the
        // cast, since -1 as size_t would be an enormous number.
        samples.Load(rows, static_cast<size_t>(std::max<qint64>(0, expectedRows)));
    });
    return true;
}
