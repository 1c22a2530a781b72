#include "ui/comm/LogsImportForm.h"
#include "comm/WebDevicePlainLogs.h"
#include "core/FormatU.h"
#include "core/SpecialVer.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "ui/trees/HtmlDelegate.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int LogIndexRole = Qt::UserRole + 1;   // index of the row in the list's Items
constexpr int GroupNumberRole = Qt::UserRole + 2;

}  // namespace

TLogsImportForm::TLogsImportForm(TWebDevicePlainLogs& logs, const QString& lang, IUserPrompt& prompt,
                                 QWidget* parent)
    : QDialog(parent), m_logs(logs), m_lang(lang), m_prompt(prompt)
{
    setObjectName(QStringLiteral("TLogsImportForm"));
    setWindowTitle(_("Choice of logs to import"));
    resize(440, 520);

    auto* main = new QVBoxLayout(this);
    lblHeading = new QLabel(this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    lblHeading->setText(QStringLiteral("<b>") + _("Which logs you want to import?").toHtmlEscaped() + QStringLiteral("</b>"));
    main->addWidget(lblHeading);

    treeLogs = new QTreeWidget(this);
    treeLogs->setObjectName(QStringLiteral("treeLogs"));
    treeLogs->setHeaderHidden(true);
    treeLogs->setColumnCount(1);
    treeLogs->setItemDelegate(new THtmlItemDelegate(treeLogs));
    treeLogs->setUniformRowHeights(false);
    treeLogs->setSelectionMode(QAbstractItemView::NoSelection);
    treeLogs->setMouseTracking(true);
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
    connect(treeLogs, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) {
        m_checkChangedByClick = true;
        UpdateSelectedCount();
    });
    connect(treeLogs, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnItemClicked(item); });
    UpdateSelectedCount();
}

QString TLogsImportForm::GroupCaption(int groupNumber)
{
    return QStringLiteral("<html><i>%1 %2</i>").arg(_("Group").toHtmlEscaped()).arg(groupNumber);
}

QString TLogsImportForm::LogCaption(const TPlainLog& log, const QString& lang)
{
    const QString font = lang == QLatin1String("zh") ? QStringLiteral("<font color=\"%1\">")
                                                     : QStringLiteral("<font color=\"%1\" size=\"-1\">");
    QString html = QStringLiteral("<html><b>") + _("Log %s").replace(QLatin1String("%s"), log.ShortName()).toHtmlEscaped() +
                   QStringLiteral("</b>");
    if (log.Suggested)
        html += QStringLiteral("&nbsp;&nbsp;") + font.arg(QStringLiteral("blue")) + QStringLiteral("&lt;-&nbsp;") +
                _("new").toHtmlEscaped() + QStringLiteral("</font>");
    html += QStringLiteral("<br>") + font.arg(QStringLiteral("green")) +
            FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), log.StartDate) + QStringLiteral("</font>");
    if (log.EndDate != 0)
        html += QStringLiteral(" - ") + font.arg(QStringLiteral("red")) +
                FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), log.EndDate) + QStringLiteral("</font>");
    return html;
}

QString TLogsImportForm::LogHint(const TPlainLog& log)
{
    return QStringLiteral("<html><u>") + _("Log folder").toHtmlEscaped() + QStringLiteral("</u>: ") +
           log.LogName.toHtmlEscaped();
}

void TLogsImportForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_filled)
        Fill();
}

bool TLogsImportForm::Fill()
{
    m_filled = true;
    treeLogs->clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int rc = m_logs.Fetch();
    QApplication::restoreOverrideCursor();
    if (rc != 0) {
        m_prompt.ShowMessage(SpecialVer().ProductName, m_logs.ErrorText.trimmed(), IUserPrompt::Icon::Error);
        UpdateSelectedCount();
        return false;
    }

    const QSignalBlocker block(treeLogs);
    QHash<int, QTreeWidgetItem*> groups;
    for (int i = 0; i < int(m_logs.Items.size()); ++i) {
        const TPlainLog& log = m_logs.Items[size_t(i)];
        QTreeWidgetItem*& group = groups[log.GroupNumber];
        if (!group) {
            group = new QTreeWidgetItem(treeLogs);
            group->setText(0, GroupCaption(log.GroupNumber));
            group->setData(0, GroupNumberRole, log.GroupNumber);
            group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
            group->setExpanded(true);
        }
        auto* item = new QTreeWidgetItem(group);
        item->setText(0, LogCaption(log, m_lang));
        item->setToolTip(0, LogHint(log));
        item->setData(0, LogIndexRole, i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
        item->setCheckState(0, log.Suggested ? Qt::Checked : Qt::Unchecked);
    }
    treeLogs->expandAll();
    UpdateSelectedCount();
    return true;
}

QTreeWidgetItem* TLogsImportForm::GroupItem(int groupNumber) const
{
    for (int i = 0; i < treeLogs->topLevelItemCount(); ++i)
        if (treeLogs->topLevelItem(i)->data(0, GroupNumberRole).toInt() == groupNumber)
            return treeLogs->topLevelItem(i);
    return nullptr;
}

QTreeWidgetItem* TLogsImportForm::LogItem(const QString& logName) const
{
    for (int g = 0; g < treeLogs->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = treeLogs->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            const int index = group->child(i)->data(0, LogIndexRole).toInt();
            if (m_logs.Items[size_t(index)].LogName == logName)
                return group->child(i);
        }
    }
    return nullptr;
}

int TLogsImportForm::SelectedCount() const
{
    int n = 0;
    for (int g = 0; g < treeLogs->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = treeLogs->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i)
            n += group->child(i)->checkState(0) == Qt::Checked ? 1 : 0;
    }
    return n;
}

void TLogsImportForm::UpdateSelectedCount()
{
    lblSelectedLogs->setText(QStringLiteral("<html>%1: %2").arg(_("Selected logs").toHtmlEscaped()).arg(SelectedCount()));
}

void TLogsImportForm::SetAllLogs(const std::function<bool(const TPlainLog&)>& checked)
{
    {
        const QSignalBlocker block(treeLogs);
        for (int g = 0; g < treeLogs->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = treeLogs->topLevelItem(g);
            for (int i = 0; i < group->childCount(); ++i) {
                QTreeWidgetItem* item = group->child(i);
                const TPlainLog& log = m_logs.Items[size_t(item->data(0, LogIndexRole).toInt())];
                item->setCheckState(0, checked(log) ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
    treeLogs->viewport()->update();
    UpdateSelectedCount();
}

void TLogsImportForm::btnCheckAllClick() { SetAllLogs([](const TPlainLog&) { return true; }); }
void TLogsImportForm::btnClearAllClick() { SetAllLogs([](const TPlainLog&) { return false; }); }
void TLogsImportForm::btnSuggestChoiceClick() { SetAllLogs([](const TPlainLog& l) { return l.Suggested; }); }

void TLogsImportForm::btnOKClick()
{
    for (int g = 0; g < treeLogs->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = treeLogs->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            m_logs.Items[size_t(item->data(0, LogIndexRole).toInt())].Selected = item->checkState(0) == Qt::Checked;
        }
    }
    accept();
}

bool TLogsImportForm::eventFilter(QObject* watched, QEvent* event)
{
    // A click toggles its node's box wherever it lands on the row: remember whether the
    // press-release pair already toggled the box itself.
    if (watched == treeLogs->viewport() && event->type() == QEvent::MouseButtonPress)
        m_checkChangedByClick = false;
    return QDialog::eventFilter(watched, event);
}

void TLogsImportForm::OnItemClicked(QTreeWidgetItem* item)
{
    if (!item || m_checkChangedByClick) {
        m_checkChangedByClick = false;
        return;
    }
    // A grayed group becomes checked, as a click on its box does.
    item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    m_checkChangedByClick = false;
}
