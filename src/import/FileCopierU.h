#pragma once
#include "core/DateTimeU.h"
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IUserPrompt;
class TDBConverter;

// One file an import converts or copies.
struct TCopyFileInfo {
    QString SourceDir;  // folder of the source file
    bool Raw = false;   // a raw export's file (the source folder holds raw tables)
    QString DestPath;   // the database written
    // Which log the file belongs to (empty: the device database). A copy that fails stops
    // the other copies of the same log, so a log's description never lists a part that did
    // not arrive.
    QString Log;

    QString DestDir() const;
    QString FileName() const;        // of DestPath
    QString SourcePath() const;      // SourceDir + separator + FileName
    qint64 SourceSize() const;       // -1 when the source is missing
    TDateTime SourceDate() const;    // last write time; -1 when missing
};

// A column of the task window's details list.
struct TLogColumn {
    QString Caption = QStringLiteral("Title");
    int MinWidth = 0;
    int MaxWidth = 256;
    bool AlignRight = false;
};

// One level of the task window: name label, task label and bar (0..100).
struct TTaskLevel {
    QString Name;
    QString Task;
    double Position = 0;
};

// Everything the task window shows while the copier works. Texts are translated.
struct TTaskView {
    bool Shown = false;         // the window is (to be) visible
    QString Caption;
    QString Description;        // lblDescription (bold)
    TTaskLevel Lev0, Lev1;
    bool Lev1Visible = false;   // hidden: task panel 120 px high, "Close" at 88; else 160 and 128
    bool Glowing = false;       // bars glow while work runs
    bool CloseEnabled = true;   // the window closes only while "Close" is enabled
    QString Btn1Caption;        // "Delete source"
    QString Btn1Hint;
    bool Btn1Enabled = false;
    QList<TLogColumn> Columns;  // of the details list
    QList<QStringList> Details; // its lines, one text per column
};

// Converts (raw exports) and copies the files of an import into the device folder, with two
// progress levels and a details line per file, and afterwards offers to delete the export
// ("Delete source", through the trash).
//
// Thread: main thread only. Run() keeps the event loop going while it works (conversions run
// off the main thread inside TDBConverter; copies handle events between chunks once 15 ms
// have passed), so the task window stays live. The prompt is not owned and must outlive the
// copier. The window that shows the copier owns it once the import hands it over and frees
// it when closed.
class TFileCopier : public QObject {
    Q_OBJECT
public:
    TFileCopier(const QString& serialNo, const QString& exportDir, IUserPrompt& prompt, QObject* parent = nullptr);
    ~TFileCopier() override;

    const QString& SerialNo() const { return m_serialNo; }
    const QString& ExportDir() const { return m_exportDir; }
    IUserPrompt& Prompt() const { return m_prompt; }
    void SetParallelConversion(bool on) { m_parallel = on; }

    void AddConversion(const TCopyFileInfo& info) { m_conversions.append(info); }
    void AddCopy(const TCopyFileInfo& info) { m_copies.append(info); }
    const QList<TCopyFileInfo>& Conversions() const { return m_conversions; }
    const QList<TCopyFileInfo>& Copies() const { return m_copies; }

    // Called after a conversion failed and its copy entries were removed (the import drops
    // the part from the converted log description there).
    std::function<void(const TCopyFileInfo& failed)> OnConversionFailed;

    // The conversion phase, then the copy phase. Failures are logged and shown, never
    // raised: a failed conversion removes the copies of its file, a failed copy the remaining
    // copies of its log. At the end "Close" and "Delete source" are enabled.
    void Run();

    qint64 TotalSize() const { return m_totalSize; }   // sum of the copy sources' sizes
    qint64 BytesDone() const { return m_bytesDone; }
    // Destinations written, and logs with a failed copy ("" for the device database).
    const QStringList& Copied() const { return m_copied; }
    const QStringList& FailedConversions() const { return m_failedConversions; }
    const QSet<QString>& FailedLogs() const { return m_failedLogs; }
    bool Finished() const { return m_finished; }

    const TTaskView& View() const { return m_view; }

    // "Delete source": moves the export folder to the trash (never deletes it for good).
    // Logs and shows the outcome; true when it is gone. Only once the copier finished.
    bool DeleteSource();

signals:
    void Changed();              // View() changed (texts, bars, buttons)
    void DetailAdded(int row);   // View().Details gained line `row`

private:
    void Convert();
    void Copy();
    void CopyOne(const TCopyFileInfo& info);
    void SetLevelTask(TTaskLevel& level, const QString& task, double position);

    QString m_serialNo;
    QString m_exportDir;
    IUserPrompt& m_prompt;
    bool m_parallel = false;
    QList<TCopyFileInfo> m_conversions;
    QList<TCopyFileInfo> m_copies;
    qint64 m_totalSize = 0;
    qint64 m_bytesDone = 0;
    QStringList m_copied;
    QStringList m_failedConversions;
    QSet<QString> m_failedLogs;
    bool m_finished = false;
    TTaskView m_view;
    std::unique_ptr<TDBConverter> m_converter;
    int m_lastRoundedProgress = -1;
};
