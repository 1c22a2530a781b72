/*
 * Shows and validates the download plan of a device and reports valid changes. Load fills the
 * controls from the stored values. After that, choosing a template, typing and clicking the check
 * box lead to CheckPlan, which either shows the error or updates the next download time and emits
 * PlanChanged. The stored plan and its active flag are kept so that the time label has a plan to
 * fall back on while the edit is invalid.
 */
#include "ui/devsettings/PlanEditor.h"
#include "comm/PlanEditing.h"
#include "core/Translate.h"
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {
// Where "Details" leads: a description of the cron format.
const char* const CronFormatUrl = "https://en.wikipedia.org/wiki/Cron";
}

TPlanEditor::TPlanEditor(QWidget* parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("grpDevNetDLAActive"));
    setCheckable(true);
    auto* g = new QGridLayout(this);
    cbDevNetDLATemplate = new QComboBox(this);
    cbDevNetDLATemplate->setObjectName(QStringLiteral("cbDevNetDLATemplate"));
    // The width follows the 24 characters set below, not the longest entry, so a long translated
    // text does not widen the box.
    cbDevNetDLATemplate->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbDevNetDLATemplate->setMinimumContentsLength(24);
    edtDevNetDLAPlan = new QLineEdit(this);
    edtDevNetDLAPlan->setObjectName(QStringLiteral("edtDevNetDLAPlan"));
    edtDevNetDLAPlan->installEventFilter(this);
    lblDevNetDLAURL = new QLabel(this);
    lblDevNetDLAURL->setObjectName(QStringLiteral("lblDevNetDLAURL"));
    lblDevNetDLAURL->setOpenExternalLinks(true);
    lblDevNetDLAURL->setTextInteractionFlags(Qt::TextBrowserInteraction);
    lblDevNetDLAPlanStatus = new QLabel(this);
    lblDevNetDLAPlanStatus->setObjectName(QStringLiteral("lblDevNetDLAPlanStatus"));
    lblDevNetDLANextDLTime = new QLabel(this);
    lblDevNetDLANextDLTime->setObjectName(QStringLiteral("lblDevNetDLANextDLTime"));
    g->addWidget(cbDevNetDLATemplate, 0, 0, 1, 2);
    g->addWidget(edtDevNetDLAPlan, 1, 0);
    g->addWidget(lblDevNetDLAURL, 1, 1);
    g->addWidget(lblDevNetDLAPlanStatus, 2, 0, 1, 2);
    g->addWidget(lblDevNetDLANextDLTime, 3, 0, 1, 2);
    g->setColumnStretch(0, 1);

    // activated, textEdited and clicked answer the user, not setCurrentIndex, setText or
    // setChecked. Load and TemplateChosen can therefore fill the controls without starting another
    // check.
    connect(cbDevNetDLATemplate, qOverload<int>(&QComboBox::activated), this, &TPlanEditor::TemplateChosen);
    connect(edtDevNetDLAPlan, &QLineEdit::textEdited, this, [this] { CheckPlan(); });
    connect(this, &QGroupBox::clicked, this, [this] {
        UpdateEditEnabled();
        CheckPlan();
    });
    RetranslateUI();
}

void TPlanEditor::RetranslateUI()
{
    setTitle(_("Download logs automatically"));
    // clear() drops the selection to -1, so the index is put back after refilling. In the
    // constructor's call the box is still empty, and -1 becomes entry 0.
    const int index = cbDevNetDLATemplate->currentIndex();
    cbDevNetDLATemplate->clear();
    for (int i = 0; i < PlanTemplateCount; ++i)
        cbDevNetDLATemplate->addItem(_(PlanTemplate(i).text));
    cbDevNetDLATemplate->setCurrentIndex(index < 0 ? 0 : index);
    edtDevNetDLAPlan->setToolTip(QStringLiteral("s m h D M wD Y"));
    lblDevNetDLAURL->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(CronFormatUrl), _("Details")));
    lblDevNetDLAURL->setToolTip(_("Plan is in the nnCron format extended\n\rwith seconds. Click to see details."));
}

void TPlanEditor::Load(const QString& savedPlan, bool savedPlanActive, bool autoDownload)
{
    m_loading = true;
    m_savedPlan = savedPlan;
    m_savedActive = savedPlanActive;
    setChecked(autoDownload);
    edtDevNetDLAPlan->setText(savedPlan);
    cbDevNetDLATemplate->setCurrentIndex(PlanTemplateIndex(savedPlan));
    lblDevNetDLANextDLTime->setText(NextDownloadLabelText(savedPlan, savedPlanActive));
    lblDevNetDLAPlanStatus->clear();
    // Comes after setChecked and setCurrentIndex because it reads both.
    UpdateEditEnabled();
    m_loading = false;
}

QString TPlanEditor::PlanText() const { return edtDevNetDLAPlan->text(); }

int TPlanEditor::InvalidPosition() const { return ValidatePlanText(edtDevNetDLAPlan->text()); }

void TPlanEditor::UpdateEditEnabled()
{
    // Entry 0 is the freely typed plan; with any other entry the text is the template's and stays
    // locked.
    edtDevNetDLAPlan->setEnabled(isChecked() && cbDevNetDLATemplate->currentIndex() == 0);
}

void TPlanEditor::TemplateChosen(int index)
{
    UpdateEditEnabled();
    // Entry 0 keeps the present text, so a template's plan can serve as the start of an own one.
    if (index > 0)
        edtDevNetDLAPlan->setText(QLatin1String(PlanTemplate(index).plan));
    CheckPlan();
}

void TPlanEditor::CheckPlan()
{
    const int pos = InvalidPosition();
    if (pos != 0) {
        lblDevNetDLAPlanStatus->setText(PlanStatusText(pos));
        // The time shown is again that of the loaded plan, and no PlanChanged follows.
        lblDevNetDLANextDLTime->setText(NextDownloadLabelText(m_savedPlan, m_savedActive));
        return;
    }
    lblDevNetDLAPlanStatus->clear();
    // Without a callback the service counts as checked.
    const bool service = ServiceChecked ? ServiceChecked() : true;
    lblDevNetDLANextDLTime->setText(NextDownloadLabelText(PlanText(), service && isChecked()));
    if (!m_loading)
        emit PlanChanged();
}

bool TPlanEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Only plan characters can be typed; editing keys carry no printable text and pass.
    if (watched == edtDevNetDLAPlan && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // A key is swallowed when the filter would change its text; otherwise the edit receives
        // it.
        if (!text.isEmpty() && text.at(0).isPrint() && FilterPlanChars(text) != text)
            return true;
    }
    return QGroupBox::eventFilter(watched, event);
}
