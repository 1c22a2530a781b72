#include "ui/graphs/RefDialogs.h"
#include "core/Translate.h"
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TEditReferenceForm::TEditReferenceForm(bool createMode, QWidget* owner) : QDialog(owner), m_create(createMode)
{
    setObjectName(QStringLiteral("EditReferenceForm"));
    m_lblName = new QLabel(this);
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    m_lblName->setBuddy(edtName);
    m_lblDescr = new QLabel(this);
    memDescr = new QPlainTextEdit(this);
    memDescr->setObjectName(QStringLiteral("memDescr"));
    memDescr->setTabChangesFocus(true);
    m_lblDescr->setBuddy(memDescr);
    rgSourceData = new QGroupBox(this);
    rgSourceData->setObjectName(QStringLiteral("rgSourceData"));
    rbCurrentView = new QRadioButton(rgSourceData);
    rbCurrentView->setObjectName(QStringLiteral("rbCurrentView"));
    rbAllData = new QRadioButton(rgSourceData);
    rbAllData->setObjectName(QStringLiteral("rbAllData"));
    rbCurrentView->setChecked(true);
    auto* rg = new QVBoxLayout(rgSourceData);
    rg->addWidget(rbCurrentView);
    rg->addWidget(rbAllData);
    chbShowAfterCreation = new QCheckBox(this);
    chbShowAfterCreation->setObjectName(QStringLiteral("chbShowAfterCreation"));
    rgSourceData->setVisible(createMode);
    chbShowAfterCreation->setVisible(createMode);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* root = new QVBoxLayout(this);
    root->addWidget(m_lblName);
    root->addWidget(edtName);
    root->addWidget(m_lblDescr);
    root->addWidget(memDescr, 1);
    root->addWidget(rgSourceData);
    root->addWidget(chbShowAfterCreation);
    root->addWidget(buttons);
    setTabOrder(edtName, memDescr);
    setTabOrder(memDescr, rbCurrentView);
    setTabOrder(rbCurrentView, rbAllData);
    setTabOrder(rbAllData, chbShowAfterCreation);
    setTabOrder(chbShowAfterCreation, buttons);
    ApplyTexts();
    resize(440, createMode ? 360 : 260);
    edtName->setFocus();
}

void TEditReferenceForm::ApplyTexts()
{
    setWindowTitle(m_create ? _("Create reference") : _("Edit reference"));
    buttons->button(QDialogButtonBox::Ok)->setText(m_create ? _("Create") : _("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(_("Cancel"));
    m_lblName->setText(_("Name:"));
    m_lblDescr->setText(_("Description:"));
    rgSourceData->setTitle(_("Source of data"));
    rbCurrentView->setText(_("from current view"));
    rbAllData->setText(_("from all generated data"));
    chbShowAfterCreation->setText(_("Show after creation"));
}

void TEditReferenceForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ApplyTexts();
    QDialog::changeEvent(event);
}

void TEditReferenceForm::SetName(const QString& name)
{
    edtName->setText(name);
    edtName->selectAll();
}

void TEditReferenceForm::SetDescription(const QString& text) { memDescr->setPlainText(text); }
QString TEditReferenceForm::Name() const { return edtName->text(); }
QString TEditReferenceForm::Description() const { return memDescr->toPlainText(); }
bool TEditReferenceForm::FromCurrentView() const { return rbCurrentView->isChecked(); }
bool TEditReferenceForm::ShowAfterCreation() const { return chbShowAfterCreation->isChecked(); }

TRefLogInfoDialog::TRefLogInfoDialog(const QList<QPair<QString, QString>>& rows, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("RefLogInfoDialog"));
    setWindowTitle(_("Reference information"));
    lstInfo = new QTreeWidget(this);
    lstInfo->setObjectName(QStringLiteral("lstInfo"));
    lstInfo->setColumnCount(2);
    lstInfo->setHeaderHidden(true);
    lstInfo->setRootIsDecorated(false);
    lstInfo->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const auto& r : rows)
        new QTreeWidgetItem(lstInfo, {r.first + QLatin1Char(':'), r.second});
    lstInfo->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lstInfo->header()->setStretchLastSection(true);
    // Room for the longest rows (file name, data range) without cutting them.
    lstInfo->setMinimumSize(540, 290);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* root = new QVBoxLayout(this);
    root->addWidget(lstInfo, 1);
    root->addWidget(buttons);
    resize(560, 360);
}
