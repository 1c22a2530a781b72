#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class IRefList;
class TRefRecord;
class TReportDataset;
class TSqlDb;

// The references folder: the register main_refs.db and the reference files "ref_%s.db".
//
// Made for one task and freed after it; every operation opens its own connection and closes it
// before returning. Main thread. Missing files are answers (-1, false); SQL errors raise
// ESqlError naming the file. The references (TRefRecord, storage/RefRecord.h) and datasets given
// are not owned.
class TRefDBManager {
public:
    explicit TRefDBManager(const QString& refsDir);

    const QString& RefsDir() const { return m_dir; }
    QString RegisterPath() const;                     // refs/main_refs.db
    QString RefFilePath(const QString& fileName) const;

    // Sets ID, CreationTime, Filename, Name, Description, StartTime, EndTime from the register
    // row of the file; false when there is none.
    bool ReadRefRow(const QString& fileName, TRefRecord& ref);
    // The register's references whose files exist, added to the list; the others dropped from it.
    void LoadReferenceList(IRefList& list);
    // Settings, sample count and channels from the file; false when it does not exist.
    bool LoadReferenceDetails(TRefRecord& ref);
    // Registers the "ref_" + 17 digits + ".db" files of the folder (onlyUnregistered: those
    // without a register row). False when there is none or a registration gave no ID above 0.
    bool RegisterStrayRefFiles(bool onlyUnregistered);
    // Creates or refreshes the register row of the file (an existing row keeps its ID);
    // returns the register's last used ID, -1 when the file does not exist.
    qint64 RegisterRefFile(const QString& fileName);
    // Creates the file with its tables when it does not exist.
    void CreateRefFile(const QString& fileName, int channelCount);
    // Writes the reference file from rows firstRecNo .. lastRecNo (1-based; -1: first / last
    // row) of the samples, then merges the notes of notesFile (when not empty). The file is
    // built under a temporary name and renamed when complete; an existing file is never
    // overwritten (EFileError). Sets the reference's StartTime, EndTime and SampleCount.
    void SaveReference(TRefRecord& ref, const TReportDataset& samples, int firstRecNo, int lastRecNo,
                       const QString& notesFile);
    // "replace into Settings values(:SettingName,:SettingValue);" on the reference file.
    void SaveRefSetting(const TRefRecord& ref, const QString& name, const QString& value);
    // Stores the chart colour of the reference's channel at index (of its channel list) in the
    // file: the index-th row of its Channels table in ID order, the row LoadReferenceDetails
    // reads into that place. EFileError when the file or the row is missing.
    void SaveRefChannelColor(const TRefRecord& ref, int index, quint32 color);
    // Loads "SELECT * FROM Samples;" of the reference file into the dataset; false when the
    // file does not exist. expectedRows (the reference's sample count when known) makes room
    // at once.
    bool OpenRefSamples(const QString& fileName, TReportDataset& samples, qint64 expectedRows = 0);

    // Called every 200 copied records so the user interface can process pending events; the
    // default processes the application's events when there is an application object.
    std::function<void(int recNo)> OnYield;

    static QStringList RefFileSchema(int channelCount);
    // The register's tables; the settings create them with these at start.
    static QStringList RegisterSchema();

private:
    void CreateRefFileAt(const QString& path, int channelCount);
    QString m_dir;
};
