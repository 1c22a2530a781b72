/*
 * Keeps graph notes in one SQLite file, with one note for each pair of sample and channel. The
 * constructor opens the file and makes the table, so the other methods can rely on both. Reading
 * goes through a column lookup and a row converter shared by the list and the single search.
 * Writing finds the ID of the note already stored for the pair and replaces that row, and merging
 * applies the same idea to a whole attached file. Each database access is wrapped so that its
 * errors name the file.
 */
#include "storage/NotesDBManager.h"
#include "core/FileError.h"
#include "core/FormatU.h"
#include "storage/SqlFileError.h"
#include <QDir>
#include <QFileInfo>
#include <optional>

// Runs at every opening, hence IF NOT EXISTS. The table itself does not forbid two rows with the
// same SampleID and ChanID; that rule is kept by SaveNote and MergeNotesFrom. Both write values in
// this column order without naming columns.
QString TNotesDBManager::CreateStatement()
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS \"GraphNotes\" (\n\"ID\" INTEGER PRIMARY KEY,\n\"SampleID\" INTEGER NOT NULL,\n"
        "\"ChanID\" INTEGER,\n\"TimeStamp\" DATETIME,\n\"NoteType\" INTEGER,\n\"NoteApprID\" INTEGER,\n\"Value\" REAL,\n"
        "\"TextFocused\" TEXT,\n\"Text\" TEXT);");
}

TNotesDBManager::TNotesDBManager(const QString& notesFile) : m_file(notesFile)
{
    // SQLite can create a missing file but not a missing folder, so the folder comes first.
    const QString folder = QFileInfo(notesFile).absolutePath();
    if (!QDir().mkpath(folder))
        throw EFileError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)), folder);
    WithFileNamed(m_file, [&] {
        m_db = std::make_unique<TSqlDb>(m_file, TSqlDb::Create);
        m_db->Exec(CreateStatement());
    });
}

TNotesDBManager::~TNotesDBManager() = default;

namespace {

// The columns of a GraphNotes row, looked up once per select rather than by name per value.
struct TNoteColumns {
    explicit TNoteColumns(const TSqlQuery& q)
        : SampleID(q.Col("SampleID")), ChanID(q.Col("ChanID")), TimeStamp(q.Col("TimeStamp")),
          NoteType(q.Col("NoteType")), NoteApprID(q.Col("NoteApprID")), Value(q.Col("Value")),
          TextFocused(q.Col("TextFocused")), Text(q.Col("Text"))
    {
    }
    int SampleID, ChanID, TimeStamp, NoteType, NoteApprID, Value, TextFocused, Text;
};

TGraphNote NoteOfRow(const TSqlQuery& q, const TNoteColumns& c)
{
    TGraphNote n;
    n.SampleID = q.Int(c.SampleID);
    // A null channel is reported as -1, the number that stands for all channels.
    n.ChanID = q.IsNull(c.ChanID) ? -1 : static_cast<int>(q.Int(c.ChanID));
    n.TimeStamp = ReadTimeStamp(q.Text(c.TimeStamp));
    n.NoteType = static_cast<int>(q.Int(c.NoteType));
    n.NoteApprID = static_cast<int>(q.Int(c.NoteApprID));
    n.Value = q.Real(c.Value);
    n.TextFocused = q.Text(c.TextFocused);
    n.Text = q.Text(c.Text);
    return n;
}

}  // namespace

void TNotesDBManager::OpenNotes(TGraphNotes& notes)
{
    // The list is emptied before the read starts. If the read fails halfway, it holds the rows
    // fetched until then.
    notes.clear();
    WithFileNamed(m_file, [&] {
        TSqlQuery q = m_db->Query(QStringLiteral("SELECT * FROM GraphNotes ORDER BY SampleID,ChanID"));
        std::optional<TNoteColumns> columns;
        while (q.Next()) {
            // The column positions are looked up at the first row and reused for the rest; an
            // empty table needs no lookup.
            if (!columns)
                columns.emplace(q);
            notes.push_back(NoteOfRow(q, *columns));
        }
    });
}

TGraphNotes TNotesDBManager::OpenNotes()
{
    TGraphNotes notes;
    OpenNotes(notes);
    return notes;
}

std::optional<TGraphNote> TNotesDBManager::FindNote(qint64 sampleID, int chanID)
{
    return WithFileNamed(m_file, [&]() -> std::optional<TGraphNote> {
        TSqlQuery q = m_db->Query(QStringLiteral(
            "SELECT * FROM GraphNotes WHERE SampleID=:SampleID AND ChanID=:ChanID ORDER BY ChanID DESC LIMIT 1;"));
        q.Bind(":SampleID", sampleID).Bind(":ChanID", chanID);
        if (!q.Next())
            return std::nullopt;
        return NoteOfRow(q, TNoteColumns(q));
    });
}

void TNotesDBManager::SaveNote(const TGraphNote& note)
{
    WithFileNamed(m_file, [&] {
        // The subselect supplies the ID of the stored note, say 7 for sample 500 and channel 2,
        // and the replace then writes the new row under 7 again. For a new pair it yields null,
        // and an INTEGER PRIMARY KEY given null gets a fresh number.
        TSqlQuery q = m_db->Query(QStringLiteral("REPLACE INTO GraphNotes VALUES(\n"
                                                 "(SELECT ID from GraphNotes where SampleID=%1 AND ChanID=%2),\n"
                                                 ":SampleID,:ChanID,:TimeStamp,:NoteType,:NoteApprID,:Value,:TextFocused,:Text);")
                                      .arg(note.SampleID)
                                      .arg(note.ChanID));
        q.Bind(":SampleID", note.SampleID)
            .Bind(":ChanID", note.ChanID)
            .Bind(":TimeStamp", TimeStampText(note.TimeStamp))
            .Bind(":NoteType", note.NoteType)
            .Bind(":NoteApprID", note.NoteApprID)
            .Bind(":Value", note.Value)
            .Bind(":TextFocused", note.TextFocused)
            .Bind(":Text", note.Text);
        q.Exec();
    });
}

int TNotesDBManager::DeleteNote(qint64 sampleID, int chanID)
{
    return WithFileNamed(m_file, [&] {
        TSqlQuery q = m_db->Query(QStringLiteral("DELETE FROM GraphNotes WHERE SampleID=:SampleID AND ChanID=:ChanID;"));
        q.Bind(":SampleID", sampleID).Bind(":ChanID", chanID);
        return q.Exec();
    });
}

bool TNotesDBManager::MergeNotesFrom(const QString& sourceFile)
{
    // ATTACH would create a missing source.
    if (sourceFile.isEmpty() || !QFileInfo(sourceFile).isFile())
        return false;
    WithFileNamed(m_file, [&] {
        m_db->Attach(sourceFile, QStringLiteral("src"));
        try {
            // Names without a schema are looked up in this file before src. The left join gives
            // each source note the ID of its counterpart here, or null when it has none, so it
            // replaces or adds. With samples 100 to 200 here, a note at 150 is copied and one at
            // 99 is not. An empty Samples table makes both limits null, and nothing is copied.
            m_db->Exec(QStringLiteral(
                "REPLACE INTO GraphNotes\n"
                "SELECT ExID,SampleID,ChanID,TimeStamp,NoteType,NoteApprID,Value,TextFocused,Text FROM\n"
                "(SELECT * FROM src.GraphNotes LEFT JOIN\n"
                "(SELECT ID AS ExID,SampleID AS SID,ChanID AS CHID FROM GraphNotes) AS m\n"
                "ON (src.GraphNotes.SampleID=m.SID AND src.GraphNotes.ChanID=m.CHID))\n"
                "WHERE ChanID IN (SELECT ID FROM Channels UNION SELECT -1) AND\n"
                "SampleID BETWEEN (SELECT id from Samples ORDER BY id ASC LIMIT 1) AND (SELECT id from Samples ORDER BY id "
                "DESC LIMIT 1);"));
        } catch (...) {
            // The alias must be released here too, or the next merge on this connection could not
            // attach under it. A failure to detach is swallowed so that the rethrow below reports
            // the original error.
            try {
                m_db->Detach(QStringLiteral("src"));
            } catch (...) {
            }
            throw;
        }
        m_db->Detach(QStringLiteral("src"));
    });
    return true;
}
