/*
 * Builds a dialog that fetches a device's log list when first shown and lets the user tick logs in
 * a two-level tree. Ticks travel in a loop: a click or a button changes m_choice, then ShowChecks
 * writes the whole state back to the boxes and the count line. Tree positions double as indexes
 * into m_choice->Groups and their Logs, so both must keep the same order. Until Fill has set
 * m_choice the handlers find it null and change no box. The rows of the log list get the result
 * only through Apply in btnOKClick.
 */
#include "ui/comm/LogsImportForm.h"
#include "comm/LogChoice.h"
#include "comm/WebDevicePlainLogs.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "ui/trees/HtmlDelegate.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

TLogsImportForm::TLogsImportForm(TWebDevicePlainLogs& logs, const QString& lang, IUserPrompt& prompt,
                                 QWidget* parent)
    : QDialog(parent), m_logs(logs), m_lang(lang), m_prompt(prompt)
{
    setObjectName(QStringLiteral("TLogsImportForm"));
    setWindowTitle(TLogChoice::Caption());
    resize(440, 520);

    auto* main = new QVBoxLayout(this);
    lblHeading = new QLabel(this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    lblHeading->setText(QStringLiteral("<b>") + TLogChoice::Heading().toHtmlEscaped() + QStringLiteral("</b>"));
    main->addWidget(lblHeading);

    treeLogs = new QTreeWidget(this);
    treeLogs->setObjectName(QStringLiteral("treeLogs"));
    treeLogs->setHeaderHidden(true);
    treeLogs->setColumnCount(1);
    treeLogs->setItemDelegate(new THtmlItemDelegate(treeLogs));
    treeLogs->setUniformRowHeights(false);
    treeLogs->setSelectionMode(QAbstractItemView::NoSelection);
    treeLogs->setMouseTracking(true);
    // Mouse events of a scroll area arrive at its viewport, so the filter must sit there and not
    // on treeLogs itself.
    treeLogs->viewport()->installEventFilter(this);
    main->addWidget(treeLogs, 1);

    lblSelectedLogs = new QLabel(this);
    lblSelectedLogs->setObjectName(QStringLiteral("lblSelectedLogs"));
    lblSelectedLogs->setTextFormat(Qt::RichText);
    main->addWidget(lblSelectedLogs);

    auto* choice = new QHBoxLayout;
    btnCheckAll = new QPushButton(_("Check all"), this);
    btnCheckAll->setObjectName(QStringLiteral("btnCheckAll"));
    btnClearAll = new QPushButton(_("Uncheck all"), this);
    btnClearAll->setObjectName(QStringLiteral("btnClearAll"));
    btnSuggestChoice = new QPushButton(_("Suggest choice"), this);
    btnSuggestChoice->setObjectName(QStringLiteral("btnSuggestChoice"));
    choice->addWidget(btnCheckAll);
    choice->addWidget(btnClearAll);
    choice->addWidget(btnSuggestChoice);
    choice->addStretch(1);
    main->addLayout(choice);

    auto* bottom = new QHBoxLayout;
    btnOK = new QPushButton(_("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(_("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addStretch(1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    main->addLayout(bottom);

    connect(btnCheckAll, &QPushButton::clicked, this, &TLogsImportForm::btnCheckAllClick);
    connect(btnClearAll, &QPushButton::clicked, this, &TLogsImportForm::btnClearAllClick);
    connect(btnSuggestChoice, &QPushButton::clicked, this, &TLogsImportForm::btnSuggestChoiceClick);
    connect(btnOK, &QPushButton::clicked, this, &TLogsImportForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(treeLogs, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { OnItemChanged(item); });
    connect(treeLogs, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnItemClicked(item); });
    ShowChecks();
}

// Defined here because the header only declares TLogChoice, and deleting it through the unique_ptr
// needs the full type.
TLogsImportForm::~TLogsImportForm() = default;

void TLogsImportForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt sends further show events when the dialog is shown again or restored; m_filled keeps them
    // from fetching anew and losing the user's ticks.
    if (!m_filled)
        Fill();
}

bool TLogsImportForm::Fill()
{
    // Set before the request, so that a failed one is not repeated by a later show event. A direct
    // call of Fill still fetches again.
    m_filled = true;
    // The choice goes together with its items: ShowChecks walks m_choice->Groups and would
    // otherwise index into the emptied tree.
    m_choice.reset();
    treeLogs->clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int rc = m_logs.Fetch();
    // Override cursors stack, so each set needs its restore. Doing it before the result is tested
    // also keeps the hourglass off the error box.
    QApplication::restoreOverrideCursor();
    if (rc != 0) {
        m_prompt.ShowMessage(ProductInfo().ProductName, m_logs.ErrorText.trimmed(), IUserPrompt::Icon::Error);
        ShowChecks();
        // Nothing to choose from: the dialog closes as cancelled.
        btnOK->setEnabled(false);
        // From showEvent a direct reject would come too early: exec() enters its event loop only
        // after show() returns, so there would be no loop to end yet. The timer queues the reject
        // for that loop.
        QTimer::singleShot(0, this, &QDialog::reject);
        return false;
    }

    m_choice = std::make_unique<TLogChoice>(m_logs, m_lang);
    {
        // m_choice is already set here. Unblocked, setText and setFlags would reach OnItemChanged,
        // which would read a box without a state as unchecked and clear the ticks the choice
        // starts with.
        const QSignalBlocker block(treeLogs);
        for (const TLogChoice::TGroupNode& g : m_choice->Groups) {
            // No automatic three-state: the group's box shows what the choice computes.
            auto* group = new QTreeWidgetItem(treeLogs);
            group->setText(0, g.Html);
            group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            for (const TLogChoice::TLogNode& l : g.Logs) {
                auto* item = new QTreeWidgetItem(group);
                item->setText(0, l.Html);
                item->setToolTip(0, l.Hint);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
            }
        }
        treeLogs->expandAll();
    }
    // An item shows a box only once it has a check state, so this call also makes the boxes
    // appear.
    ShowChecks();
    return true;
}

// Looks up by the group's number, not its position: with groups numbered 3 and 7, GroupItem(7)
// finds index 1 and returns the second top-level item. Null for an unknown number or before the
// list is fetched.
QTreeWidgetItem* TLogsImportForm::GroupItem(int groupNumber) const
{
    // The tree's nodes are the choice's nodes in the same order.
    if (m_choice)
        for (size_t g = 0; g < m_choice->Groups.size(); ++g)
            if (m_choice->Groups[g].GroupNumber == groupNumber)
                return treeLogs->topLevelItem(int(g));
    return nullptr;
}

// Needs the exact name; if two groups hold the same name, the first one in tree order is returned.
// Null when nothing matches or no list is there.
QTreeWidgetItem* TLogsImportForm::LogItem(const QString& logName) const
{
    if (m_choice)
        for (size_t g = 0; g < m_choice->Groups.size(); ++g) {
            const auto& logs = m_choice->Groups[g].Logs;
            for (size_t i = 0; i < logs.size(); ++i)
                if (logs[i].Row->LogName == logName)
                    return treeLogs->topLevelItem(int(g))->child(int(i));
        }
    return nullptr;
}

int TLogsImportForm::SelectedCount() const { return m_choice ? m_choice->SelectedCount() : 0; }

void TLogsImportForm::ShowChecks()
{
    if (m_choice) {
        // Without the block each setCheckState that changes a box would come back through
        // OnItemChanged as if the user had clicked it.
        const QSignalBlocker block(treeLogs);
        for (size_t g = 0; g < m_choice->Groups.size(); ++g) {
            const TLogChoice::TGroupNode& node = m_choice->Groups[g];
            QTreeWidgetItem* group = treeLogs->topLevelItem(int(g));
            const TLogChoice::TCheck state = node.State();
            group->setCheckState(0, state == TLogChoice::Checked   ? Qt::Checked
                                    : state == TLogChoice::Grayed ? Qt::PartiallyChecked
                                                                  : Qt::Unchecked);
            for (size_t i = 0; i < node.Logs.size(); ++i)
                group->child(int(i))->setCheckState(0, node.Logs[i].Checked ? Qt::Checked : Qt::Unchecked);
        }
    }
    treeLogs->viewport()->update();
    lblSelectedLogs->setText(m_choice ? m_choice->SelectedText() : TLogChoice::SelectedText(0));
}

void TLogsImportForm::btnCheckAllClick()
{
    if (m_choice)
        m_choice->CheckAll();
    ShowChecks();
}

void TLogsImportForm::btnClearAllClick()
{
    if (m_choice)
        m_choice->ClearAll();
    ShowChecks();
}

void TLogsImportForm::btnSuggestChoiceClick()
{
    if (m_choice)
        m_choice->SuggestChoice();
    ShowChecks();
}

void TLogsImportForm::btnOKClick()
{
    // Apply must come before accept, so that the rows carry the checks when exec() returns to the
    // caller. Cancel goes straight to reject and skips this step.
    if (m_choice)
        m_choice->Apply();
    accept();
}

// Only watches: the press is passed on, so the tree still handles it. The reset is needed because
// a box toggled by the keyboard sets the flag with no click following, and the next click on a
// text would then be ignored.
bool TLogsImportForm::eventFilter(QObject* watched, QEvent* event)
{
    // A click toggles its node's box wherever it lands on the row: remember whether the
    // press-release pair already toggled the box itself.
    if (watched == treeLogs->viewport() && event->type() == QEvent::MouseButtonPress)
        m_checkChangedByClick = false;
    return QDialog::eventFilter(watched, event);
}

void TLogsImportForm::OnItemChanged(QTreeWidgetItem* item)
{
    // A box set by the user's click on it (or by the program): the choice takes the new
    // state and the tree shows the result (a group's logs, a log's group).
    m_checkChangedByClick = true;
    if (!m_choice || !item)
        return;
    // A partly checked box reads as false here. For a group that state is skipped below, since it
    // names no single value to give to all its logs.
    const bool checked = item->checkState(0) == Qt::Checked;
    if (QTreeWidgetItem* group = item->parent())
        m_choice->SetLogChecked(treeLogs->indexOfTopLevelItem(group), group->indexOfChild(item), checked);
    else if (item->checkState(0) != Qt::PartiallyChecked)
        m_choice->SetGroupChecked(treeLogs->indexOfTopLevelItem(item), checked);
    ShowChecks();
}

// Runs after OnItemChanged when the click hit a box. Click on a box: the press clears the flag,
// the toggle sets it, and this method must not toggle again or it would undo the change. Click on
// the text: no itemChanged arrives, the flag is still false, and the node is toggled here.
void TLogsImportForm::OnItemClicked(QTreeWidgetItem* item)
{
    if (!item || !m_choice || m_checkChangedByClick) {
        m_checkChangedByClick = false;
        return;
    }
    // A click on the text: a grayed group becomes checked, as a click on its box does.
    if (QTreeWidgetItem* group = item->parent())
        m_choice->ToggleLog(treeLogs->indexOfTopLevelItem(group), group->indexOfChild(item));
    else
        m_choice->ToggleGroup(treeLogs->indexOfTopLevelItem(item));
    ShowChecks();
    m_checkChangedByClick = false;
}
