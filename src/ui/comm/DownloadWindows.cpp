/*
 * Connects downloads with the main window: it starts those the user asks for and shows each
 * running one as a progress window and as a bar in the device tree. DownloadData checks the
 * device, lets the user choose logs and hands them to the TDownloaderList, at which this object is
 * registered as the user interface. DownloadStarted creates an entry in m_entries, keyed by
 * upper-case serial number, and DownloadEnded removes it with its window and bar. The bars are
 * cell widgets in column 1 of the tree, so PlaceBars puts them back after the rows are rebuilt.
 * The small class at the top gives the device check its wait cursor, warnings and tree updates.
 */
#include "ui/comm/DownloadWindows.h"
#include "comm/WebDevicePlainLogs.h"
#include "config/DevConfLst.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "ui/comm/DownloadFrm.h"
#include "ui/comm/LogsImportForm.h"
#include "ui/trees/TreeOperatorU.h"
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QMenu>
#include <QProgressBar>
#include <QStandardItem>
#include <QTreeView>

namespace {
constexpr int ProgressColumn = 1;
constexpr int ProgressColumnWidth = 90;
const char* const SerialProperty = "corvaneSerial";
}  // namespace

// --- TDeviceCheckWindowUi ---------------------------------------------------------------

void TDeviceCheckWindowUi::SetBusy(bool busy)
{
    // Qt stacks override cursors, so each SetBusy(true) needs its own SetBusy(false) before the
    // normal cursor returns.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TDeviceCheckWindowUi::ShowWarning(const QString& text)
{
    m_prompt.ShowMessage(ProductInfo().ProductName, text, IUserPrompt::Icon::Warning);
}

void TDeviceCheckWindowUi::SelectDevice(TDevice* device)
{
    if (m_vis && m_vis->RepOperator())
        m_vis->RepOperator()->SelectItem(device);
}

void TDeviceCheckWindowUi::RefreshTrees()
{
    if (m_vis)
        m_vis->RebuildTrees(2);
}

// --- TDownloadWindows -------------------------------------------------------------------

TDownloadWindows::TDownloadWindows(TDownloaderList& list, TVisDevLists* vis, IUserPrompt& prompt, QWidget* mainWindow,
                                   std::function<QString()> lang, QObject* parent)
    : QObject(parent), m_list(list), m_vis(vis), m_prompt(prompt), m_mainWindow(mainWindow), m_lang(std::move(lang)),
      m_checkUi(vis, prompt)
{
    // DownloadData opens its dialog through this function object, so the modal exec can be
    // replaced.
    ExecDialog = [](QDialog& d) { return d.exec(); };
    m_list.SetUi(this);
    if (QTreeView* tree = Tree()) {
        tree->setColumnHidden(ProgressColumn, true);
        // Rebuilt rows lose their cell widgets: put the bars back.
        QAbstractItemModel* model = tree->model();
        // Queued, so the bars are placed after the code that changes the model has returned to the
        // event loop. Several insertions queue several calls, which is harmless: PlaceBar leaves a
        // bar that is already in its cell.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this]() { PlaceBars(); }, Qt::QueuedConnection);
        connect(model, &QAbstractItemModel::modelReset, this, [this]() { PlaceBars(); }, Qt::QueuedConnection);
    }
}

TDownloadWindows::~TDownloadWindows()
{
    // Unregistered first, so that the list no longer calls into an object being taken apart.
    m_list.SetUi(nullptr);
    for (TEntry& e : m_entries) {
        // The window goes while its downloader still exists, because its destructor removes the
        // event filter from it.
        delete e.Form.data();
        RemoveBar(e);
    }
}

QColor TDownloadWindows::BarColor() { return QColor(0x40, 0xC1, 0xFF); }

QTreeView* TDownloadWindows::Tree() const
{
    return m_vis && m_vis->RepOperator() ? m_vis->RepOperator()->Tree() : nullptr;
}

TDownloadForm* TDownloadWindows::FormOf(const QString& serial) const
{
    // value() gives an empty entry for an unknown serial number and inserts nothing, so the result
    // is then null. Upper case makes the search ignore case: "ab12" finds "AB12".
    return m_entries.value(serial.toUpper()).Form.data();
}

QProgressBar* TDownloadWindows::BarOf(const QString& serial) const
{
    return m_entries.value(serial.toUpper()).Bar.data();
}

void TDownloadWindows::DownloadData(TDevice* device)
{
    if (!device || !m_vis)
        return;
    TDeviceCheck check(*m_vis->Devices(), &m_checkUi);
    if (check.Run(device, true, false) != TDeviceCheck::Passed)
        return;
    // The check names the device to work with; from here on that target is used, not the argument.
    TDevice* target = check.Target;
    if (target->Downloading()) {
        m_prompt.ShowMessage(ProductInfo().ProductName, _("Logs are downloading from the device. Please try again later."),
                             IUserPrompt::Icon::Information);
        return;
    }
    TWebDevicePlainLogs logs(target);
    // Calling an empty std::function would throw, so without m_lang the dialog gets "en".
    TLogsImportForm dialog(logs, m_lang ? m_lang() : QStringLiteral("en"), m_prompt, m_mainWindow);
    // A log list that could not be read ends the start (the dialog has shown why): without
    // it, no choice was made.
    if (ExecDialog(dialog) != QDialog::Accepted || !logs.Loaded)
        return;
    // A planned download may have started while the dialog was open.
    if (target->Downloading())
        return;
    // Marked before Start, so that DownloadEnded finds the mark even if the download ends at once.
    m_manual.insert(target->SerialNo().toUpper());
    m_list.Start(target, logs.SelectedNames(true), false);
}

void TDownloadWindows::DownloadStarted(TDownloader* downloader)
{
    TEntry& e = m_entries[downloader->SerialNo().toUpper()];
    e.Downloader = downloader;
    e.Form = new TDownloadForm(downloader, m_prompt, m_mainWindow);
    // The entry is looked up again on each signal instead of capturing a reference, since
    // DownloadEnded may have erased it by then.
    connect(downloader, &TDownloader::Changed, this, [this, downloader]() {
        auto it = m_entries.find(downloader->SerialNo().toUpper());
        if (it != m_entries.end())
            UpdateBar(*it);
    });
    PlaceBar(e);
}

void TDownloadWindows::ShowProgressColumn(bool shown)
{
    m_columnShown = shown;
    QTreeView* tree = Tree();
    if (!tree)
        return;
    QHeaderView* header = tree->header();
    if (shown) {
        // Column 1 must exist in the model before the header can set its mode and width.
        if (auto* model = qobject_cast<QStandardItemModel*>(tree->model()); model && model->columnCount() <= ProgressColumn)
            model->setColumnCount(ProgressColumn + 1);
        tree->setColumnHidden(ProgressColumn, false);
        // Otherwise the last section, now the progress column, would take up the spare width.
        // Column 0 stretches instead, and the bars keep their 90 pixels.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        header->setSectionResizeMode(ProgressColumn, QHeaderView::Fixed);
        header->resizeSection(ProgressColumn, ProgressColumnWidth);
        PlaceBars();
    } else {
        // With the bars hidden, column 0 is the one to fill the width again, and the user may
        // resize it.
        tree->setColumnHidden(ProgressColumn, true);
        header->setSectionResizeMode(0, QHeaderView::Interactive);
        header->setStretchLastSection(true);
    }
}

void TDownloadWindows::DownloadEnded(TDownloader* downloader, TDevice* device)
{
    const QString key = downloader->SerialNo().toUpper();
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        // Window and bar go before the entry is erased, as it holds the only pointers to them
        // here.
        delete it->Form.data();
        RemoveBar(*it);
        m_entries.erase(it);
    }
    // Only a device still in the list is refreshed; it may have been removed during the download.
    if (m_vis && m_vis->Devices()->IndexOf(device) >= 0)
        m_vis->RefreshDevice(device, true);
    if (OnDeviceReloaded)
        OnDeviceReloaded(device);
    // A download the user asked for that was refused before it wrote anything says why; a
    // planned one only writes the event log.
    if (m_manual.remove(key)) {
        // remove() has also taken the mark away, so a later planned download of the same device
        // stays silent. Busy and Incompatible are reported in any case, Failed and ConnectTimeout
        // only with an error text, other outcomes not at all.
        const TDownloadResult& r = downloader->Result();
        if (r.Outcome == TDownloadResult::Busy)
            m_prompt.ShowMessage(ProductInfo().ProductName, QStringLiteral("[%1] ").arg(downloader->SerialNo()) + r.ErrorText,
                                 IUserPrompt::Icon::Error);
        else if (r.Outcome == TDownloadResult::Incompatible)
            m_prompt.ShowMessage(ProductInfo().ProductName, r.ErrorText, IUserPrompt::Icon::Warning);
        else if ((r.Outcome == TDownloadResult::Failed || r.Outcome == TDownloadResult::ConnectTimeout) && !r.ErrorText.isEmpty())
            m_prompt.ShowMessage(ProductInfo().ProductName, QStringLiteral("[%1] ").arg(downloader->SerialNo()) + r.ErrorText,
                                 IUserPrompt::Icon::Error);
    }
}

void TDownloadWindows::RemoveBar(TEntry& e)
{
    QProgressBar* bar = e.Bar.data();
    if (!bar)
        return;
    // Taken out of the tree first: the view keeps its cell widgets by index.
    QTreeView* tree = Tree();
    QStandardItem* item = tree && e.Downloader ? m_vis->RepOperator()->ItemOf(e.Downloader->Device()) : nullptr;
    if (item) {
        const QModelIndex idx = item->index().siblingAtColumn(ProgressColumn);
        // After a rebuild the cell may hold no widget or another one, so it is cleared only if it
        // still shows this bar.
        if (tree->indexWidget(idx) == bar)
            tree->setIndexWidget(idx, nullptr);
    }
    // Hidden at once, because deleteLater frees the bar only when control returns to the event
    // loop. Until then the pointer would still be set, hence the clear() below.
    bar->hide();
    bar->deleteLater();
    e.Bar.clear();
}

void TDownloadWindows::PlaceBars()
{
    for (TEntry& e : m_entries)
        PlaceBar(e);
}

void TDownloadWindows::PlaceBar(TEntry& e)
{
    QTreeView* tree = Tree();
    if (!tree || !e.Downloader)
        return;
    QStandardItem* item = m_vis->RepOperator()->ItemOf(e.Downloader->Device());
    if (!item)
        return;
    auto* model = static_cast<QStandardItemModel*>(item->model());
    // In a QStandardItemModel each parent item has its own column count. If the row had no column
    // 1, the sibling index would be invalid and setIndexWidget would do nothing.
    if (item->parent()) {
        if (item->parent()->columnCount() <= ProgressColumn)
            item->parent()->setColumnCount(ProgressColumn + 1);
    } else if (model->columnCount() <= ProgressColumn) {
        model->setColumnCount(ProgressColumn + 1);
    }
    const QModelIndex idx = item->index().siblingAtColumn(ProgressColumn);
    // A bar already in its cell is kept, which makes repeated calls cheap and keeps its value.
    if (e.Bar && tree->indexWidget(idx) == e.Bar)
        return;
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("pbDownload_") + e.Downloader->SerialNo());
    // Lets eventFilter get from a clicked bar to its entry; upper case, to match the keys of
    // m_entries.
    bar->setProperty(SerialProperty, e.Downloader->SerialNo().toUpper());
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setAlignment(Qt::AlignCenter);
    bar->setMaximumHeight(16);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #8a8a8a; border-radius: 2px; background: white; "
                                      "font-size: 8pt; } QProgressBar::chunk { background-color: %1; }")
                           .arg(BarColor().name()));
    bar->setCursor(Qt::PointingHandCursor);
    bar->installEventFilter(this);
    // The view takes ownership of the bar and may delete it along with its row. UpdateBar reads
    // e.Bar, so that is set before the call.
    tree->setIndexWidget(idx, bar);
    e.Bar = bar;
    UpdateBar(e);
}

void TDownloadWindows::UpdateBar(TEntry& e)
{
    if (!e.Bar || !e.Downloader)
        return;
    // QProgressBar ignores a value outside its range and would keep the old one, so 104 is shown
    // as 100 and -1 as 0.
    e.Bar->setValue(qBound(0, e.Downloader->Progress().Percent, 100));
    const QString caption = e.Downloader->Progress().Caption;
    const QString click = e.Downloader->WindowShown() ? _("Click to hide the download progress")
                                                      : _("Click to show the download progress");
    e.Bar->setToolTip(caption.isEmpty() ? click : caption + QLatin1Char('\n') + click);
}

void TDownloadWindows::AddDeviceMenuItems(QMenu* menu, TDevice* device)
{
    if (!menu || !device)
        return;
    // Adds nothing to the menu unless a download of this device has an entry.
    const auto it = m_entries.constFind(device->SerialNo().toUpper());
    if (it == m_entries.constEnd() || !it->Downloader)
        return;
    TDownloader* downloader = it->Downloader;
    QAction* show = menu->addAction(_("Show download progress"));
    show->setObjectName(QStringLiteral("mnuiRepDownloadProgress"));
    connect(show, &QAction::triggered, this, [this, serial = it.key(), downloader] {
        // The download may have ended while the menu was open.
        const auto now = m_entries.constFind(serial);
        // The pointer is compared before it is used: a newer download of the same device may have
        // taken over the entry.
        if (now != m_entries.constEnd() && now->Downloader == downloader)
            downloader->SetWindowShown(true);
    });
}

bool TDownloadWindows::eventFilter(QObject* watched, QEvent* event)
{
    // A left click on a bar toggles its progress window. Objects without the serial property go on
    // to the default handling.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QVariant serial = watched->property(SerialProperty);
        if (serial.isValid()) {
            auto it = m_entries.find(serial.toString());
            if (it != m_entries.end() && it->Downloader)
                it->Downloader->SetWindowShown(!it->Downloader->WindowShown());
            // The click is consumed even if the entry is already gone, as with a bar still waiting
            // for its deletion.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
