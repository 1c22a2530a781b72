#include "ui/import/ImportWindows.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "import/DriveWatcher.h"
#include "import/ExportFolder.h"
#include "import/FileCopierU.h"
#include "ui/import/TaskFrm.h"
#include <QApplication>
#include <QFileSystemModel>
#include <QLabel>
#include <QProgressBar>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

namespace {
// Leaves the recorder's log folders out of the dialog's listing: the user picks the export
// folder that holds them.
class TLogFolderFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const QModelIndex idx = sourceModel()->index(row, 0, parent);
        const auto* fs = qobject_cast<const QFileSystemModel*>(sourceModel());
        const QString name = fs ? fs->fileName(idx) : idx.data().toString();
        return TSelDirDialog::FolderListed(name);
    }
};
}  // namespace

// --- TSelDirDialog ----------------------------------------------------------------------

TSelDirDialog::TSelDirDialog(IUserPrompt& prompt, QWidget* parent) : QFileDialog(parent), m_prompt(prompt)
{
    setObjectName(QStringLiteral("dlgSelDir"));
    setWindowTitle(_("Choose a directory with new measurements."));
    // Our own dialog: the platform's cannot filter its listing.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, _("Import"));
    setProxyModel(new TLogFolderFilter(this));
}

bool TSelDirDialog::FolderListed(const QString& name) { return !IsHiddenInImportDialog(name); }

QString TSelDirDialog::SelectedFolder() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? directory().absolutePath() : files.first();
}

void TSelDirDialog::accept()
{
    const QString folder = SelectedFolder();
    if (TDataImport::CheckFolder(folder) == TImportResult::NotFound) {
        m_prompt.ShowMessage(windowTitle(), _("Selected directory does not exists!"), IUserPrompt::Icon::Information);
        return;
    }
    QFileDialog::accept();
}

// --- TImportWindows ---------------------------------------------------------------------

TImportWindows::TImportWindows(std::function<TImportOptions()> options, IUserPrompt& prompt, QWidget* mainWindow,
                               std::function<int()> deviceCount, std::function<void()> reload, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_prompt(prompt), m_mainWindow(mainWindow),
      m_deviceCount(std::move(deviceCount)), m_reload(std::move(reload))
{
    ExecDialog = [](TSelDirDialog& d) { return d.exec(); };
}

TImportWindows::~TImportWindows() { delete m_wait.data(); }

TTaskForm* TImportWindows::LastTaskForm() const { return m_taskForm.data(); }

void TImportWindows::ImportFromDir(const QString& preselected)
{
    if (m_dialogOpen)
        return;
    QString folder;
    {
        m_dialogOpen = true;
        TSelDirDialog dialog(m_prompt, m_mainWindow);
        if (!preselected.isEmpty()) {
            QDir dir(preselected);
            if (dir.cdUp())
                dialog.setDirectory(dir);
            dialog.selectFile(preselected);
        }
        const int result = ExecDialog(dialog);
        folder = dialog.SelectedFolder();
        m_dialogOpen = false;
        if (result != QDialog::Accepted)
            return;
    }
    // The import shows its own messages (too long a path, no export, nothing new).
    TDataImport import(m_options(), m_prompt, *this);
    TImportResult r;
    try {
        r = import.Run(folder);
    } catch (const std::exception& e) {
        m_prompt.ShowMessage(QString(), QString::fromUtf8(e.what()).trimmed(), IUserPrompt::Icon::Error);
        m_lastOutcome = TImportResult::NotExport;
        return;
    }
    m_lastOutcome = r.Outcome;
    if (r.Copier && m_taskForm && m_taskForm->Copier() == r.Copier.get())
        m_taskForm->TakeCopier(std::move(r.Copier));
    if (OnImportEnded)
        OnImportEnded(r);
}

void TImportWindows::WatchDrives(TDriveWatcher* watcher)
{
    connect(watcher, &TDriveWatcher::DriveAttached, this, &TImportWindows::DriveAttached);
}

void TImportWindows::DriveAttached(const QString& root, const QString& exportFolder)
{
    Q_UNUSED(root);
    // Only a drive carrying a raw export is offered.
    if (!exportFolder.isEmpty())
        ImportFromDir(exportFolder);
}

void TImportWindows::SetBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TImportWindows::WaitStep()
{
    if (!m_wait) {
        auto* w = new QWidget(m_mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        w->setObjectName(QStringLiteral("frmPleaseWait"));
        w->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(w);
        auto* label = new QLabel(_("Please wait..."), w);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->setAlignment(Qt::AlignCenter);
        m_waitBar = new QProgressBar(w);
        m_waitBar->setRange(0, 20);
        m_waitBar->setTextVisible(false);
        layout->addWidget(label);
        layout->addWidget(m_waitBar);
        w->setFixedSize(240, 70);
        if (m_mainWindow)
            w->move(m_mainWindow->window()->frameGeometry().center() - w->rect().center());
        m_wait = w;
        w->show();
    }
    m_waitBar->setValue((m_waitBar->value() + 1) % (m_waitBar->maximum() + 1));
    m_wait->repaint();
}

void TImportWindows::WaitDone()
{
    if (m_wait)
        m_wait->close();
    m_wait.clear();
    m_waitBar = nullptr;
}

void TImportWindows::FileCopierStarted(TFileCopier* copier)
{
    auto* form = new TTaskForm(copier, m_mainWindow);
    if (m_mainWindow) {
        form->adjustSize();
        form->move(m_mainWindow->window()->frameGeometry().center() - form->rect().center());
    }
    form->show();
    m_taskForm = form;
}

int TImportWindows::ConfiguredDeviceCount() { return m_deviceCount ? m_deviceCount() : 0; }

void TImportWindows::ReloadDeviceLists()
{
    if (m_reload)
        m_reload();
}
