/*
 * Carries out the file work of an import in two stages, converting raw databases and then copying
 * files to their destinations, while keeping a view of the progress for a window. Run drives both
 * stages on the caller's thread and signals each change of the view. The stages share the list of
 * copies: a failed conversion strikes out the copies that depend on it before copying starts. A
 * failed copy is recorded against its log, and the remaining files of that log are passed over.
 * The export folder can be deleted only once Run has ended.
 */
#include "import/FileCopierU.h"
#include "comm/DBUpdater.h"
#include "core/EventLogU.h"
#include "core/FileError.h"
#include "core/FormatU.h"
#include "core/Trash.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "import/DBConverterU.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {
// "folder<sep>file": the last folder of a path and the file name, as the window shows them.
QString ShortName(const QString& path)
{
    const QFileInfo fi(path);
    return fi.dir().dirName() + QDir::separator() + fi.fileName();
}
}  // namespace

// ------------------------------------------------------------------------- TCopyFileInfo

QString TCopyFileInfo::DestDir() const
{
    return QFileInfo(DestPath).path();
}

QString TCopyFileInfo::FileName() const
{
    return QFileInfo(DestPath).fileName();
}

QString TCopyFileInfo::SourcePath() const
{
    // The file name is taken from the destination, so a copy cannot rename: SourceDir "/a" with
    // DestPath "/b/c.db" reads "/a/c.db".
    return QDir(SourceDir).filePath(FileName());
}

qint64 TCopyFileInfo::SourceSize() const
{
    return FileSizeOf(SourcePath());
}

TDateTime TCopyFileInfo::SourceDate() const
{
    return FileTimeOf(SourcePath());
}

// --------------------------------------------------------------------------- TFileCopier

TFileCopier::TFileCopier(const QString& serialNo, const QString& exportDir, IUserPrompt& prompt, QObject* parent)
    : QObject(parent), m_serialNo(serialNo), m_exportDir(exportDir), m_prompt(prompt)
{
}

// Defined here because deleting m_converter needs the complete TDBConverter type.
TFileCopier::~TFileCopier() = default;

void TFileCopier::SetLevelTask(TTaskLevel& level, const QString& task, double position)
{
    level.Task = task;
    level.Position = position;
}

void TFileCopier::Run()
{
    // Cleared first, so DeleteSource refuses for as long as the export is still being read.
    m_finished = false;
    m_view = TTaskView();
    m_view.Btn1Caption = _("Delete source");
    m_view.Btn1Hint = _("Deletes folder with source data");
    m_view.Btn1Enabled = false;
    m_view.CloseEnabled = false;
    m_view.Glowing = true;
    m_view.Columns = {{_("Info"), 0, 60, false}, {_("File"), 200, 256, false}, {_("Size"), 40, 256, true},
                      {_("Date"), 100, 256, false}};
    emit Changed();
    // Whatever stops the work, the window ends closable.
    auto finish = [this] {
        m_view.Lev0.Task = m_view.Lev1.Task = _("Finished");
        m_view.Description = _("Data importing has been completed!");
        m_view.Glowing = false;
        m_view.CloseEnabled = true;
        m_view.Btn1Enabled = true;
        m_finished = true;
        emit Changed();
    };
    try {
        // Conversion has to come first: its output files are sources of the copies, and Copy adds
        // up the source sizes before it starts.
        if (!m_conversions.isEmpty())
            Convert();
        Copy();
    } catch (...) {
        // The view is completed before the exception goes on to the caller, who may not return to
        // this object's window.
        finish();
        throw;
    }
    finish();
}

void TFileCopier::Convert()
{
    m_view.Caption = QStringLiteral("[%1] ").arg(m_serialNo) + _("Data converting");
    m_view.Description = _("Please wait to finish data converting...");
    m_view.Lev0 = TTaskLevel{_("Current file"), QString(), 0};
    m_view.Lev1Visible = false;
    m_view.Shown = true;
    emit Changed();

    // The converter is made once and kept, so the progress signal is connected a single time and
    // reports do not double on another run.
    if (!m_converter) {
        m_converter = std::make_unique<TDBConverter>(m_parallel);
        m_converter->SetProgressInterval(100);
        connect(m_converter.get(), &TDBConverter::ProgressReport, this, [this](const QString&, int, float value) {
            // Reports are thinned to whole percents: 41.6 and 42.3 both round to 42, so the second
            // changes nothing and emits nothing.
            const int rounded = int(std::lround(value));
            if (rounded == m_lastRoundedProgress)
                return;
            m_lastRoundedProgress = rounded;
            m_view.Lev0.Position = value;
            emit Changed();
        });
    }
    // A copy of the list: a failure removes entries of m_copies, never of this loop's list.
    const QList<TCopyFileInfo> list = m_conversions;
    for (const TCopyFileInfo& c : list) {
        // No percentage rounds to -1, so the first report of each file gets through, even a 0
        // following a file that also ended at 0.
        m_lastRoundedProgress = -1;
        SetLevelTask(m_view.Lev0, ShortName(c.DestPath), 0);
        emit Changed();
        const int rc = m_converter->Convert(c.SourceDir, c.DestDir(), false, c.FileName());
        if (rc == 0)
            continue;
        const QString errorText = m_converter->LastErrorText();
        const QString name = ShortName(c.DestPath);
        AddEventLogEntry(this,
                         QStringLiteral("[%1] ").arg(m_serialNo) + _("Conversion error") +
                             QStringLiteral(": \"%1\" (%2)").arg(name, errorText),
                         elcError);
        m_prompt.ShowMessage(QStringLiteral("[%1]").arg(m_serialNo),
                             _("Conversion error") + QStringLiteral(": \"%1\"\r\n%2").arg(name, errorText),
                             IUserPrompt::Icon::Error);
        m_failedConversions << c.DestPath;
        // What the conversion should have written is the source of a later copy. Both paths are
        // cleaned before comparing, so a doubled or trailing separator does not hide the match.
        const QString failed = QDir::cleanPath(c.DestPath);
        // Runs backwards because removeAt shifts the later entries down; going forwards would skip
        // the one after each removal.
        for (int i = m_copies.size() - 1; i >= 0; --i)
            if (QDir::cleanPath(m_copies[i].SourcePath()) == failed)
                m_copies.removeAt(i);
        // Called after the dependent copies are gone, so the handler meets m_copies already
        // trimmed.
        if (OnConversionFailed)
            OnConversionFailed(c);
    }
}

void TFileCopier::Copy()
{
    m_view.Caption = QStringLiteral("[%1] ").arg(m_serialNo) + _("Data importing");
    m_view.Description = _("Please wait to finish data importing...");
    m_view.Lev0 = TTaskLevel{_("All files"), QString(), 0};
    m_view.Lev1 = TTaskLevel{_("Current file"), QString(), 0};
    m_view.Lev1Visible = true;
    m_view.Shown = true;
    m_totalSize = 0;
    m_bytesDone = 0;
    // A negative size counts as zero, so one unreadable source cannot lower the total that the
    // percentages are based on.
    for (const TCopyFileInfo& c : m_copies)
        m_totalSize += std::max<qint64>(0, c.SourceSize());
    emit Changed();
    for (const TCopyFileInfo& c : m_copies) {
        // The order of m_copies matters here: only files listed after the failed one are skipped,
        // those before it have already been copied. Files with an empty Log form one group in the
        // same way.
        if (m_failedLogs.contains(c.Log))
            continue;
        try {
            CopyOne(c);
        } catch (const std::exception& e) {
            // The other logs go on; this log's later files (its description last) are left
            // out, so the next import takes the log again.
            m_failedLogs.insert(c.Log);
            AddEventLogEntry(this, QStringLiteral("[%1] ").arg(m_serialNo) + QString::fromUtf8(e.what()), elcError);
            m_view.Details.append({_("Failed"), ShortName(c.DestPath), QString(), QString()});
            emit DetailAdded(int(m_view.Details.size()) - 1);
        }
    }
}

void TFileCopier::CopyOne(const TCopyFileInfo& c)
{
    // Size and date are read before the copy, so the detail row shows the source as it was at the
    // start.
    const QString source = c.SourcePath();
    const qint64 size = c.SourceSize();
    const TDateTime date = c.SourceDate();
    const QString destFolder = QFileInfo(c.DestDir()).fileName();
    // mkpath also succeeds when the folder already exists, and it creates missing parents.
    if (!QDir().mkpath(c.DestDir()))
        throw EFileError(_("Could not create a directory") + QStringLiteral(": ") + QDir::toNativeSeparators(c.DestDir()),
                         c.DestDir());
    // The progress callback overwrites m_bytesDone with this base plus the bytes of the current
    // file, so the base has to be held apart or the bytes would be added repeatedly.
    const qint64 before = m_bytesDone;
    auto show = [&](qint64 copied, double filePercent) {
        // With 50 of 200 MB done before and 25 MB of this file copied, the result is 37.5;
        // rounding keeps one decimal. A total of zero shows 100 and avoids the division.
        const double all = m_totalSize > 0 ? double(before + copied) / double(m_totalSize) * 100.0 : 100.0;
        SetLevelTask(m_view.Lev0, destFolder, std::round(all * 10.0) / 10.0);
        SetLevelTask(m_view.Lev1, c.FileName(), filePercent);
        emit Changed();
    };
    show(0, 0);
    CopyFileWithProgress(source, c.DestPath, [&](const TCopyProgress& p) {
        m_bytesDone = before + p.Copied;
        show(p.Copied, p.Percent);
    });
    // Settles the count on the measured size, whatever the last progress report said, so the next
    // file starts from the right base.
    m_bytesDone = before + std::max<qint64>(0, size);
    show(std::max<qint64>(0, size), 100);
    m_copied << c.DestPath;
    m_view.Details.append({_("Updated"), ShortName(c.DestPath), SizeText(std::max<qint64>(0, size), true),
                           FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), date, TFormatSettings::Invariant())});
    // The signal carries the index of the row just added, so the append must come first.
    emit DetailAdded(int(m_view.Details.size()) - 1);
}

bool TFileCopier::DeleteSource()
{
    if (!m_finished)
        return false;
    const QString folder = QDir::toNativeSeparators(m_exportDir);
    QString error;
    // On failure the reason comes back in error and is shown below the message; only a successful
    // deletion is logged and returns true.
    if (DeleteToTrashOrPermanently(m_exportDir, m_prompt, &error)) {
        const QString text = _("Folder \"%1\" with source data was deleted.").arg(folder);
        AddEventLogEntry(this, text, elcOperation);
        m_prompt.ShowMessage(ProductInfo().ProductName, text, IUserPrompt::Icon::Information);
        return true;
    }
    m_prompt.ShowMessage(ProductInfo().ProductName,
                         _("Folder \"%1\" with source data can not be deleted!").arg(folder) + QStringLiteral("\n") + error,
                         IUserPrompt::Icon::Error);
    return false;
}
