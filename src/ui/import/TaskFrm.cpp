/*
 * Shows a file copier's progress in a window that keeps no progress figures of its own. Whenever
 * the copier reports a change, its whole view is read again and written to the widgets, while log
 * lines are appended one at a time by row number. The copier is held through a weak pointer, so
 * the handlers test it first and do nothing once it is gone. Whether the window may close is read
 * from the Close button's enabled state, which the view sets.
 */
#include "ui/import/TaskFrm.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "import/FileCopierU.h"
#include "ui/widgets/CollapsiblePanel.h"
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Bars count in tenths of a percent: level 0 shows the share of all bytes to one decimal.
constexpr int BarScale = 1000;
}  // namespace

TTaskForm::TTaskForm(TFileCopier* copier, QWidget* parent) : QDialog(parent), m_copier(copier)
{
    setObjectName(QStringLiteral("TTaskForm"));
    // The window deletes itself when closed, so it has to be created with new, not on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    setMinimumWidth(560);

    auto* main = new QVBoxLayout(this);
    lblDescription = new QLabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    QFont bold = lblDescription->font();
    bold.setBold(true);
    lblDescription->setFont(bold);
    lblDescription->setWordWrap(true);
    main->addWidget(lblDescription);

    pnlTask = new QWidget(this);
    pnlTask->setObjectName(QStringLiteral("pnlTask"));
    auto* grid = new QGridLayout(pnlTask);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setColumnStretch(1, 1);
    // A level takes two grid rows, name and task above and the bar below across both columns,
    // hence the calls with rows 0 and 2. The pointers come by reference because the lambda fills
    // the members.
    auto level = [&](int row, QLabel*& name, QLabel*& task, QProgressBar*& bar, const char* suffix) {
        name = new QLabel(pnlTask);
        name->setObjectName(QStringLiteral("lblLev%1Name").arg(QLatin1String(suffix)));
        task = new QLabel(pnlTask);
        task->setObjectName(QStringLiteral("lblLev%1Task").arg(QLatin1String(suffix)));
        // Plain text keeps a task text containing characters such as < from being read as markup.
        task->setTextFormat(Qt::PlainText);
        bar = new QProgressBar(pnlTask);
        bar->setObjectName(QStringLiteral("pbLev%1").arg(QLatin1String(suffix)));
        bar->setRange(0, BarScale);
        bar->setTextVisible(false);
        bar->setMaximumHeight(14);
        grid->addWidget(name, row, 0);
        grid->addWidget(task, row, 1);
        grid->addWidget(bar, row + 1, 0, 1, 2);
    };
    level(0, lblLev0Name, lblLev0Task, pbLev0, "0");
    level(2, lblLev1Name, lblLev1Task, pbLev1, "1");
    main->addWidget(pnlTask);

    auto* buttons = new QHBoxLayout;
    btn1 = new QPushButton(this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setAutoDefault(false);  // Enter never deletes the source
    btnClose = new QPushButton(_("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btn1);
    buttons->addWidget(btnClose);
    main->addLayout(buttons);

    pnl1 = new TCollapsiblePanel(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->SetCaption(_("Details"));
    lstLog = new QTreeWidget(pnl1);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setRootIsDecorated(false);
    lstLog->setUniformRowHeights(true);
    lstLog->setMinimumHeight(120);
    pnl1->ContentLayout()->addWidget(lstLog);
    main->addWidget(pnl1, 1);

    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(btn1, &QPushButton::clicked, this, &TTaskForm::btn1Click);
    connect(m_copier, &TFileCopier::Changed, this, &TTaskForm::UpdateFromView);
    connect(m_copier, &TFileCopier::DetailAdded, this, &TTaskForm::AddDetail);
    // A copier freed by a failed import leaves a window that can be closed.
    connect(m_copier, &QObject::destroyed, this, [this]() { btnClose->setEnabled(true); });
    // The copier may have worked before the window existed, so its state is fetched once here.
    // UpdateFromView sets up the columns first, then the log rows already collected follow in
    // order.
    UpdateFromView();
    for (int i = 0; i < int(m_copier->View().Details.size()); ++i)
        AddDetail(i);
}

// Members go before the base class deletes the child widgets, so the handler of the copier's
// destroyed signal still finds btnClose when m_owned is freed here.
TTaskForm::~TTaskForm() = default;

TFileCopier* TTaskForm::Copier() const { return m_copier.data(); }

// Takes over only the copier this window watches. Any other one stays in the parameter and is
// freed on return.
void TTaskForm::TakeCopier(std::unique_ptr<TFileCopier> copier)
{
    if (copier.get() == m_copier)
        m_owned = std::move(copier);
}

void TTaskForm::UpdateFromView()
{
    if (!m_copier)
        return;
    const TTaskView& v = m_copier->View();
    setWindowTitle(v.Caption);
    lblDescription->setText(v.Description);
    lblLev0Name->setText(v.Lev0.Name);
    lblLev0Task->setText(v.Lev0.Task);
    // Clamped first, then scaled from percent to tenths: 37.5 gives 375, and 120 is cut to 100 and
    // gives 1000.
    pbLev0->setValue(qRound(qBound(0.0, v.Lev0.Position, 100.0) * BarScale / 100));
    for (QWidget* w : {static_cast<QWidget*>(lblLev1Name), static_cast<QWidget*>(lblLev1Task),
                       static_cast<QWidget*>(pbLev1)})
        w->setVisible(v.Lev1Visible);
    lblLev1Name->setText(v.Lev1.Name);
    lblLev1Task->setText(v.Lev1.Task);
    pbLev1->setValue(qRound(qBound(0.0, v.Lev1.Position, 100.0) * BarScale / 100));
    // Level 1 hidden: a 120-pixel task panel, else 160 (the buttons follow the panel).
    pnlTask->setMinimumHeight(v.Lev1Visible ? 160 - 40 : 120 - 40);
    // This state also decides in closeEvent and reject whether the window may close.
    btnClose->setEnabled(v.CloseEnabled);
    btn1->setText(v.Btn1Caption);
    btn1->setToolTip(v.Btn1Hint);
    btn1->setEnabled(v.Btn1Enabled);
    btn1->setVisible(!v.Btn1Caption.isEmpty());
    // While the copier works the bars are highlighted.
    const QString glow = v.Glowing ? QStringLiteral("QProgressBar::chunk { background-color: #3c9be8; }") : QString();
    // An empty style sheet gives the bars their normal look back.
    pbLev0->setStyleSheet(glow);
    pbLev1->setStyleSheet(glow);
    // m_columnsApplied starts at -1, so the first update gets here even with no columns. Later
    // only a different number of columns rebuilds the header.
    if (m_columnsApplied != int(v.Columns.size()))
        ApplyColumns();
}

void TTaskForm::ApplyColumns()
{
    if (!m_copier)
        return;
    const TTaskView& v = m_copier->View();
    m_columnsApplied = int(v.Columns.size());
    if (v.Columns.isEmpty())
        return;
    QStringList captions;
    for (const TLogColumn& c : v.Columns)
        captions << c.Caption;
    lstLog->setColumnCount(int(captions.size()));
    lstLog->setHeaderLabels(captions);
    lstLog->header()->setStretchLastSection(true);
    for (int i = 0; i < int(v.Columns.size()); ++i)
        lstLog->headerItem()->setTextAlignment(i, v.Columns[i].AlignRight ? Qt::AlignRight | Qt::AlignVCenter
                                                                          : Qt::AlignLeft | Qt::AlignVCenter);
    FitColumns();
}

// Reads m_copier without a test: both callers have made sure that it is still there.
void TTaskForm::FitColumns()
{
    // Each column as wide as its widest text, within the column's bounds.
    const TTaskView& v = m_copier->View();
    QHeaderView* header = lstLog->header();
    // The second bound matters when the view has more columns than were applied to the list so
    // far.
    for (int i = 0; i < int(v.Columns.size()) && i < lstLog->columnCount(); ++i) {
        const TLogColumn& c = v.Columns[i];
        lstLog->resizeColumnToContents(i);
        // Eight pixels of air are added before the bounds apply: contents of 60 pixels give 68,
        // unless MinWidth is larger or MaxWidth smaller.
        header->resizeSection(i, qBound(c.MinWidth, header->sectionSize(i) + 8, c.MaxWidth));
    }
}

// row is an index into the view's Details; one outside the list is ignored. The columns are fitted
// again because the new line may hold the widest text.
void TTaskForm::AddDetail(int row)
{
    if (!m_copier)
        return;
    const TTaskView& v = m_copier->View();
    if (row < 0 || row >= int(v.Details.size()))
        return;
    auto* item = new QTreeWidgetItem(lstLog, v.Details[row]);
    for (int i = 0; i < int(v.Columns.size()); ++i)
        if (v.Columns[i].AlignRight)
            item->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    FitColumns();
    lstLog->scrollToItem(item);
}

void TTaskForm::btn1Click()
{
    if (!m_copier)
        return;
    // The export may be the user's only copy of the data: never removed on one click.
    const QString question = _("Delete the folder \"%1\" with the source data?\n\nIt may be the only copy of this export.")
                                 .arg(QDir::toNativeSeparators(m_copier->ExportDir()));
    if (m_copier->Prompt().AskYesNo(ProductInfo().ProductName, question, IUserPrompt::Icon::Question, true) !=
        IUserPrompt::Answer::Yes)
        return;
    // The button is switched off here only after a successful deletion.
    if (m_copier->DeleteSource())
        btn1->setEnabled(false);
}

// Refuses to close while the copier exists and "Close" is disabled. Once the copier is gone
// nothing holds the window open.
void TTaskForm::closeEvent(QCloseEvent* event)
{
    if (m_copier && !btnClose->isEnabled()) {
        event->ignore();
        return;
    }
    // For a visible dialog Qt's handler calls reject(), so the test there has to agree with the
    // one above.
    QDialog::closeEvent(event);
}

// Escape arrives here without a close event, which is why the condition of closeEvent is repeated.
void TTaskForm::reject()
{
    // Escape and the title bar's close button: only while "Close" is enabled.
    if (!m_copier || btnClose->isEnabled())
        QDialog::reject();
}
