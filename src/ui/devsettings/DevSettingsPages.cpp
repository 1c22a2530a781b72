// The pages of the device settings frame: building the controls, their texts and filling them
// from an item. The actions are in DevSettingsFra.cpp.
#include "comm/PlanEditing.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/UserPrompt.h"
#include "core/Translate.h"
#include "ui/devsettings/DevSettingsFra.h"
#include "ui/devsettings/PlanEditor.h"
#include "ui/widgets/ColorSelector.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The message identifier of a caption label, for RetranslateUI.
const char* const CaptionProperty = "captionId";

// "<html><u>caption</u>: value"
QString InfoText(const char* caption, const QString& value)
{
    // The label shows rich text, so the value is escaped: a name such as "a<b" appears as typed
    // and does not open a tag. The caption is looked up at each call, which is why a refill after
    // a language change is enough to translate it.
    return QStringLiteral("<html><u>%1</u>: %2").arg(_(caption), value.toHtmlEscaped());
}

QLabel* InfoLabel(QWidget* parent, const char* name)
{
    // Text can be selected with the mouse, so that serial numbers and the like can be copied. Long
    // values wrap and do not widen the page.
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    return l;
}

QLineEdit* Edit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// A decimal as the page shows it (the system's decimal separator, no needless digits).
QString DecimalText(double v) { return QLocale::system().toString(v, 'g', 15).remove(QLocale::system().groupSeparator()); }

// Suggestions for the precision box. The box is editable, so a channel may carry a format that is
// not in this list.
const char* const PrecisionFormats[] = {"0",       "0.0",      "0.00",      "0.000",      "0.0000", "#,##0",
                                        "#,##0.0", "#,##0.00", "#,##0.000", "#,##0.0000", "0.#",    "0.##",
                                        "0.###",   "0.####",   "#,##0.#",   "#,##0.##",   "#,##0.###", "#,##0.####"};

// The break-time spin: Page Up and Page Down step a minute.
class TBreakTimeSpin : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    // setValue keeps the result within the range: with a maximum of 90, Page Up at 45 gives 90 and
    // not 105, and Page Down gives 0. The event ends here because the base class would step by ten
    // single steps, which is 1 second with the step of 0.1 set in CreateLogPage.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown) {
            setValue(value() + (e->key() == Qt::Key_PageUp ? 60.0 : -60.0));
            e->accept();
            return;
        }
        QDoubleSpinBox::keyPressEvent(e);
    }
};
}  // namespace

// A caption label for a form row, translated again by RetranslateUI.
static QLabel* Caption(QWidget* parent, const char* msgid, QList<QLabel*>& captions, QWidget* buddy = nullptr)
{
    auto* l = new QLabel(parent);
    // The untranslated identifier is kept on the label, which stays empty until RetranslateUI
    // looks the text up. Keeping the identifier and not the text allows the language to change any
    // number of times.
    l->setProperty(CaptionProperty, QByteArray(msgid));
    if (buddy)
        l->setBuddy(buddy);
    // RetranslateUI walks this list, so a caption that is not added to it would stay empty.
    captions << l;
    return l;
}

void TDevSettingsFrame::CreateControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The control panel; the main window puts it above the tree.
    auto* panel = new QGroupBox;
    panel->setObjectName(QStringLiteral("pnlDevLstControl"));
    // The panel has no parent and is not in this frame's layout. Install passes it to the main
    // form.
    pnlDevLstControl = panel;
    auto* pl = new QHBoxLayout(panel);
    btnDevLstAdd = new QPushButton(panel);
    btnDevLstAdd->setObjectName(QStringLiteral("btnDevLstAdd"));
    btnDevLstDelete = new QPushButton(panel);
    btnDevLstDelete->setObjectName(QStringLiteral("btnDevLstDelete"));
    // Stays disabled until FocusChanged meets a device or a log.
    btnDevLstDelete->setEnabled(false);
    btnDevLstRefresh = new QPushButton(panel);
    btnDevLstRefresh->setObjectName(QStringLiteral("btnDevLstRefresh"));
    btnDevLstRefresh->setVisible(false);
    pl->addWidget(btnDevLstAdd);
    pl->addWidget(btnDevLstDelete);
    pl->addWidget(btnDevLstRefresh);
    pl->addStretch(1);

    lblPropTitle = new QLabel(this);
    lblPropTitle->setObjectName(QStringLiteral("lblPropTitle"));
    lblPropTitle->setProperty("role", QStringLiteral("pageTitle"));
    outer->addWidget(lblPropTitle);

    pglstDevSettings = new QStackedWidget(this);
    pglstDevSettings->setObjectName(QStringLiteral("pglstDevSettings"));
    pgBlank = new QWidget;
    pgBlank->setObjectName(QStringLiteral("pgBlank"));
    auto* bl = new QVBoxLayout(pgBlank);
    auto* blankText = Caption(pgBlank, N_("Click on an item on the left."), m_captions);
    blankText->setObjectName(QStringLiteral("lblBlank"));
    blankText->setAlignment(Qt::AlignCenter);
    bl->addWidget(blankText);
    // Added first, which gives the blank page index 0. FocusChanged falls back to that index for
    // an unknown level.
    pglstDevSettings->addWidget(pgBlank);
    // Each page scrolls on its own when the window is small.
    for (QWidget* page : {CreateDevicePage(), CreateGroupPage(), CreateLogPage(), CreateChannelPage()}) {
        // The pages come out of the list in order, so the device, group, log and channel pages get
        // the stack indexes 1 to 4 that FocusChanged uses. The stack holds the scroll area and not
        // the page itself, so a page such as pgLogSettings cannot be passed to setCurrentWidget.
        auto* scroll = new QScrollArea;
        scroll->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        // Lets the page follow the width of the area. Without it the page would keep its own size
        // when the window grows.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        pglstDevSettings->addWidget(scroll);
    }
    outer->addWidget(pglstDevSettings, 1);

    auto* buttons = new QHBoxLayout;
    btnDefault = new QPushButton(this);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    btnDefault->setVisible(false);
    btnSave = new QPushButton(this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    // Save and Undo start disabled, matching m_changed, and are switched together by SetChanged.
    btnSave->setEnabled(false);
    btnUndo = new QPushButton(this);
    btnUndo->setObjectName(QStringLiteral("btnUndo"));
    btnUndo->setEnabled(false);
    buttons->addStretch(1);
    buttons->addWidget(btnDefault);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnUndo);
    outer->addLayout(buttons);
}

QWidget* TDevSettingsFrame::CreateDevicePage()
{
    pgDeviceSettings = new QWidget;
    pgDeviceSettings->setObjectName(QStringLiteral("pgDeviceSettings"));
    auto* v = new QVBoxLayout(pgDeviceSettings);
    lblDevSerial = InfoLabel(pgDeviceSettings, "lblDevSerial");
    lblDevCreationTime = InfoLabel(pgDeviceSettings, "lblDevCreationTime");
    lblDevDiskSize = InfoLabel(pgDeviceSettings, "lblDevDiskSize");
    v->addWidget(lblDevSerial);
    v->addWidget(lblDevCreationTime);
    v->addWidget(lblDevDiskSize);
    auto* nameForm = new QFormLayout;
    edtDevName = Edit(pgDeviceSettings, "edtDevName");
    nameForm->addRow(Caption(pgDeviceSettings, N_("Name"), m_captions, edtDevName), edtDevName);
    v->addLayout(nameForm);

    grpDevNetService = new QGroupBox(pgDeviceSettings);
    grpDevNetService->setObjectName(QStringLiteral("grpDevNetService"));
    // Unticking a checkable group box disables everything inside it, so the address, the plan and
    // the current measurements grey out together. Their values stay in the controls and are still
    // read on Save.
    grpDevNetService->setCheckable(true);
    auto* sv = new QVBoxLayout(grpDevNetService);
    grpDevNetSettings = new QGroupBox(grpDevNetService);
    grpDevNetSettings->setObjectName(QStringLiteral("grpDevNetSettings"));
    auto* g = new QGridLayout(grpDevNetSettings);
    // Both radio buttons are children of grpDevNetSettings. Sharing a parent is what makes them
    // exclude each other, so they must not be moved apart.
    rbDevNetIP = new QRadioButton(grpDevNetSettings);
    rbDevNetIP->setObjectName(QStringLiteral("rbDevNetIP"));
    edtipDevNetIP = Edit(grpDevNetSettings, "edtipDevNetIP");
    // Four numbers 0..255; anything else cannot be typed.
    edtipDevNetIP->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){0,3}(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)?$")),
        edtipDevNetIP));
    rbDevNetDomain = new QRadioButton(grpDevNetSettings);
    rbDevNetDomain->setObjectName(QStringLiteral("rbDevNetDomain"));
    edtDevNetDomain = Edit(grpDevNetSettings, "edtDevNetDomain");
    edtDevNetPort = new QSpinBox(grpDevNetSettings);
    edtDevNetPort->setObjectName(QStringLiteral("edtDevNetPort"));
    // A spin box stops at 99 by default, which would cut a port such as 8080. 65535 is the highest
    // 16-bit port number.
    edtDevNetPort->setRange(0, 65535);
    btnDevNetTestConnection = new QPushButton(grpDevNetSettings);
    btnDevNetTestConnection->setObjectName(QStringLiteral("btnDevNetTestConnection"));
    lblDevNetTestStatus = new QLabel(grpDevNetSettings);
    lblDevNetTestStatus->setObjectName(QStringLiteral("lblDevNetTestStatus"));
    // Hidden until a test starts. AddressChanged and FillDevice hide it again when its result no
    // longer applies to what is shown.
    lblDevNetTestStatus->setVisible(false);
    g->addWidget(rbDevNetIP, 0, 0);
    g->addWidget(edtipDevNetIP, 0, 1, 1, 3);
    g->addWidget(rbDevNetDomain, 1, 0);
    g->addWidget(edtDevNetDomain, 1, 1, 1, 3);
    g->addWidget(Caption(grpDevNetSettings, N_("Port"), m_captions, edtDevNetPort), 2, 0);
    g->addWidget(edtDevNetPort, 2, 1);
    g->addWidget(btnDevNetTestConnection, 2, 2);
    g->addWidget(lblDevNetTestStatus, 2, 3);
    // The spare width goes to the status column, so the port box and the Test button keep their
    // size while the status text changes.
    g->setColumnStretch(3, 1);
    sv->addWidget(grpDevNetSettings);
    grpDevNetDLAActive = new TPlanEditor(grpDevNetService);
    // The editor asks for the current state of the service box through this callback and needs no
    // pointer to the box. It is set before the signals are connected, because ticking the box
    // makes the editor run CheckPlan.
    grpDevNetDLAActive->ServiceChecked = [this] { return grpDevNetService->isChecked(); };
    sv->addWidget(grpDevNetDLAActive);
    chbDevNetCurrMeas = new QCheckBox(grpDevNetService);
    chbDevNetCurrMeas->setObjectName(QStringLiteral("chbDevNetCurrMeas"));
    sv->addWidget(chbDevNetCurrMeas);
    v->addWidget(grpDevNetService);
    v->addStretch(1);
    return pgDeviceSettings;
}

QWidget* TDevSettingsFrame::CreateGroupPage()
{
    pgGroupSettings = new QWidget;
    pgGroupSettings->setObjectName(QStringLiteral("pgGroupSettings"));
    auto* v = new QVBoxLayout(pgGroupSettings);
    lblGrNum = InfoLabel(pgGroupSettings, "lblGrNum");
    lblGrDiskSize = InfoLabel(pgGroupSettings, "lblGrDiskSize");
    v->addWidget(lblGrNum);
    v->addWidget(lblGrDiskSize);
    auto* f = new QFormLayout;
    edtGrName = Edit(pgGroupSettings, "edtGrName");
    edtGrDesc = Edit(pgGroupSettings, "edtGrDesc");
    f->addRow(Caption(pgGroupSettings, N_("Name"), m_captions, edtGrName), edtGrName);
    f->addRow(Caption(pgGroupSettings, N_("Description"), m_captions, edtGrDesc), edtGrDesc);
    v->addLayout(f);
    auto* graph = new QGroupBox(pgGroupSettings);
    graph->setObjectName(QStringLiteral("grpGrGraph"));
    // m_captions holds labels alone, so a group box carries its identifier as a property and
    // RetranslateUI finds it among the frame's children.
    graph->setProperty(CaptionProperty, QByteArray(N_("Graph settings")));
    auto* gv = new QVBoxLayout(graph);
    chbGrCommonScale = new QCheckBox(graph);
    chbGrCommonScale->setObjectName(QStringLiteral("chbGrCommonScale"));
    // The third state shows cbGrayed. With three states a click steps through all of them, so the
    // user can choose the partial state too.
    chbGrCommonScale->setTristate(true);
    gv->addWidget(chbGrCommonScale);
    v->addWidget(graph);
    v->addStretch(1);
    return pgGroupSettings;
}

QWidget* TDevSettingsFrame::CreateLogPage()
{
    pgLogSettings = new QWidget;
    pgLogSettings->setObjectName(QStringLiteral("pgLogSettings"));
    auto* v = new QVBoxLayout(pgLogSettings);
    lblLogNum = InfoLabel(pgLogSettings, "lblLogNum");
    lblLogID = InfoLabel(pgLogSettings, "lblLogID");
    lblLogDiskSize = InfoLabel(pgLogSettings, "lblLogDiskSize");
    lblLogFolderName = InfoLabel(pgLogSettings, "lblLogFolderName");
    // Replaces the select-only setting from InfoLabel. The link must be clickable for
    // linkActivated to reach the handler that opens the folder.
    lblLogFolderName->setTextInteractionFlags(Qt::TextBrowserInteraction);
    for (QLabel* l : {lblLogNum, lblLogID, lblLogDiskSize, lblLogFolderName})
        v->addWidget(l);
    auto* f = new QFormLayout;
    edtLogDesc = Edit(pgLogSettings, "edtLogDesc");
    f->addRow(Caption(pgLogSettings, N_("Description"), m_captions, edtLogDesc), edtLogDesc);
    v->addLayout(f);
    lblLogCreationTime = InfoLabel(pgLogSettings, "lblLogCreationTime");
    lblLogStartLogTime = InfoLabel(pgLogSettings, "lblLogStartLogTime");
    lblLogEndLogTime = InfoLabel(pgLogSettings, "lblLogEndLogTime");
    lblLogPeriod = InfoLabel(pgLogSettings, "lblLogPeriod");
    lblLogMeasCount = InfoLabel(pgLogSettings, "lblLogMeasCount");
    for (QLabel* l : {lblLogCreationTime, lblLogStartLogTime, lblLogEndLogTime, lblLogPeriod, lblLogMeasCount})
        v->addWidget(l);
    auto* graph = new QGroupBox(pgLogSettings);
    graph->setObjectName(QStringLiteral("grpLogGraph"));
    graph->setProperty(CaptionProperty, QByteArray(N_("Graph settings")));
    auto* gg = new QGridLayout(graph);
    seLogBreakTime = new TBreakTimeSpin(graph);
    seLogBreakTime->setObjectName(QStringLiteral("seLogBreakTime"));
    // A spin box rounds its value to its decimals. With the default of two, a break time of 0.0005
    // seconds would turn into 0 as soon as it is shown.
    seLogBreakTime->setDecimals(6);
    seLogBreakTime->setSingleStep(0.1);
    auto* breakText = Caption(graph, N_("Detect break when difference after expected time exceeds"), m_captions, seLogBreakTime);
    breakText->setWordWrap(true);
    gg->addWidget(breakText, 0, 0, 1, 3);
    gg->addWidget(seLogBreakTime, 1, 0);
    gg->addWidget(Caption(graph, N_("seconds"), m_captions), 1, 1);
    gg->setColumnStretch(2, 1);
    chbLogCommonScale = new QCheckBox(graph);
    chbLogCommonScale->setObjectName(QStringLiteral("chbLogCommonScale"));
    gg->addWidget(chbLogCommonScale, 2, 0, 1, 3);
    v->addWidget(graph);
    v->addStretch(1);
    return pgLogSettings;
}

QWidget* TDevSettingsFrame::CreateChannelPage()
{
    pgChannelSettings = new QWidget;
    pgChannelSettings->setObjectName(QStringLiteral("pgChannelSettings"));
    auto* v = new QVBoxLayout(pgChannelSettings);
    lblChNo = InfoLabel(pgChannelSettings, "lblChNo");
    lblChMode = InfoLabel(pgChannelSettings, "lblChMode");
    v->addWidget(lblChNo);
    v->addWidget(lblChMode);
    auto* f = new QFormLayout;
    edtChName = Edit(pgChannelSettings, "edtChName");
    cbChFormat = new QComboBox(pgChannelSettings);
    cbChFormat->setObjectName(QStringLiteral("cbChFormat"));
    cbChPrec = new QComboBox(pgChannelSettings);
    cbChPrec->setObjectName(QStringLiteral("cbChPrec"));
    // Editable, so that a format outside the list can be shown and typed. SaveChannel therefore
    // reads the text and not the index.
    cbChPrec->setEditable(true);
    for (const char* p : PrecisionFormats)
        cbChPrec->addItem(QLatin1String(p));
    edtChUnit = Edit(pgChannelSettings, "edtChUnit");
    edtChLabelOFF = Edit(pgChannelSettings, "edtChLabelOFF");
    edtChLabelON = Edit(pgChannelSettings, "edtChLabelON");
    edtChLoV = Edit(pgChannelSettings, "edtChLoV");
    edtChHiV = Edit(pgChannelSettings, "edtChHiV");
    f->addRow(Caption(pgChannelSettings, N_("Name"), m_captions, edtChName), edtChName);
    f->addRow(Caption(pgChannelSettings, N_("Display Format"), m_captions, cbChFormat), cbChFormat);
    f->addRow(Caption(pgChannelSettings, N_("Precision"), m_captions, cbChPrec), cbChPrec);
    f->addRow(Caption(pgChannelSettings, N_("Unit"), m_captions, edtChUnit), edtChUnit);
    f->addRow(Caption(pgChannelSettings, N_("Label OFF"), m_captions, edtChLabelOFF), edtChLabelOFF);
    f->addRow(Caption(pgChannelSettings, N_("Label ON"), m_captions, edtChLabelON), edtChLabelON);
    f->addRow(Caption(pgChannelSettings, N_("Low Value"), m_captions, edtChLoV), edtChLoV);
    f->addRow(Caption(pgChannelSettings, N_("High Value"), m_captions, edtChHiV), edtChHiV);
    v->addLayout(f);
    gbChartMinMax = new QGroupBox(pgChannelSettings);
    gbChartMinMax->setObjectName(QStringLiteral("gbChartMinMax"));
    gbChartMinMax->setCheckable(true);
    auto* rf = new QFormLayout(gbChartMinMax);
    edtChChartMin = Edit(gbChartMinMax, "edtChChartMin");
    edtChChartMax = Edit(gbChartMinMax, "edtChChartMax");
    rf->addRow(Caption(gbChartMinMax, N_("Chart Minimum"), m_captions, edtChChartMin), edtChChartMin);
    rf->addRow(Caption(gbChartMinMax, N_("Chart Maximum"), m_captions, edtChChartMax), edtChChartMax);
    v->addWidget(gbChartMinMax);
    auto* f2 = new QFormLayout;
    colselChChartColor = new TColorSelector(pgChannelSettings);
    colselChChartColor->setObjectName(QStringLiteral("colselChChartColor"));
    f2->addRow(Caption(pgChannelSettings, N_("Chart Color"), m_captions, colselChChartColor), colselChChartColor);
    edtChExpr = Edit(pgChannelSettings, "edtChExpr");
    QLabel* exprCaption = Caption(pgChannelSettings, N_("Modifying Expression"), m_captions, edtChExpr);
    f2->addRow(exprCaption, edtChExpr);
    // The expression row is hidden and disabled, yet the field still works as a carrier:
    // FillChannel puts the stored expression into it and SaveChannel writes it back, so saving a
    // channel keeps its expression. Removing the field means changing both places.
    exprCaption->setVisible(false);
    edtChExpr->setVisible(false);
    edtChExpr->setEnabled(false);
    v->addLayout(f2);
    v->addStretch(1);
    return pgChannelSettings;
}

void TDevSettingsFrame::RetranslateUI()
{
    // The member is declared as a plain QWidget, so the title of the group box behind it is set
    // through its property. The panel also lives outside this frame, where findChildren below need
    // not reach it.
    pnlDevLstControl->setProperty("title", _("Control Panel"));
    btnDevLstAdd->setText(_("Add"));
    btnDevLstDelete->setText(_("Delete"));
    btnDevLstRefresh->setText(_("Buffer next logs"));
    btnSave->setText(_("Save"));
    btnUndo->setText(_("Undo"));
    btnDefault->setText(_("Default"));
    // as_const keeps the loop from detaching, and so copying, the shared list.
    for (QLabel* l : std::as_const(m_captions))
        l->setText(_(l->property(CaptionProperty).toByteArray().constData()));
    // Boxes without the property are passed over here. Those that need a title get it by name
    // below.
    for (QGroupBox* box : findChildren<QGroupBox*>())
        if (box->property(CaptionProperty).isValid())
            box->setTitle(_(box->property(CaptionProperty).toByteArray().constData()));
    grpDevNetService->setTitle(_("Ethernet capabilities"));
    grpDevNetSettings->setTitle(_("Settings"));
    rbDevNetIP->setText(_("IP Address"));
    rbDevNetDomain->setText(_("Host Name / Domain"));
    btnDevNetTestConnection->setText(_("Test"));
    chbDevNetCurrMeas->setText(_("Current measurements"));
    // The plan editor and the colour selector hold texts of their own and are asked to translate
    // them.
    grpDevNetDLAActive->RetranslateUI();
    chbGrCommonScale->setText(_("Common scale for all channels"));
    chbLogCommonScale->setText(_("Common scale for all channels"));
    gbChartMinMax->setTitle(_("Manual chart range"));
    colselChChartColor->RetranslateUI();
    lblLogFolderName->setToolTip(_("Click to open data storage location..."));
    // Unsaved edits stay on the page; its titles and labels follow at the next fill.
    if (!HasChanges())
        FillItem();
}

// --- filling ---------------------------------------------------------------------------
void TDevSettingsFrame::FillItem()
{
    // Setting a control emits its change signal at once, within the fill. The flag is therefore
    // needed just for the length of this method, and MarkChanged and AddressChanged ignore what
    // arrives meanwhile.
    m_filling = true;
    switch (m_level) {
    case 0:
        FillDevice(static_cast<TDevice*>(m_item));
        break;
    case 1:
        FillGroup(static_cast<TGroup*>(m_item));
        break;
    case 2:
        FillLog(static_cast<TGroupLog*>(m_item));
        break;
    case 3:
        FillChannel(static_cast<TChannel*>(m_item));
        break;
    // Reached with level -1, when no item is shown. m_item is null then and must not be passed to
    // a fill method.
    default:
        lblPropTitle->setText(_("Settings"));
        break;
    }
    m_filling = false;
}

void TDevSettingsFrame::FillDevice(TDevice* d)
{
    lblPropTitle->setText(_("Device Settings"));
    lblDevSerial->setText(InfoText(N_("Serial No"), d->SerialNo()));
    lblDevCreationTime->setText(InfoText(N_("Creation time"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), d->AddTime())));
    lblDevDiskSize->setText(InfoText(N_("Size"), SizeText(d->DiskSize(), true)));
    edtDevName->setText(d->Name());
    grpDevNetService->setChecked(d->NetSrvAct());
    rbDevNetDomain->setChecked(d->NetAskDomain());
    // The checked button of an exclusive pair cannot be unticked directly. Going from a domain
    // device to an IP device, setChecked(false) above does nothing, and this line makes the switch
    // by ticking the other button.
    rbDevNetIP->setChecked(!d->NetAskDomain());
    edtDevNetDomain->setText(d->NetDomain());
    edtipDevNetIP->setText(d->NetIP().isEmpty() ? QStringLiteral("0.0.0.0") : d->NetIP());
    edtDevNetPort->setValue(d->NetPort());
    // The second argument is the plan as it takes effect and the third is the stored setting
    // alone. With the service off and the automatic download on they are false and true. SaveItem
    // passes the same values when it reloads a rejected plan.
    grpDevNetDLAActive->Load(d->NetDLPlan(), d->NetSrvAct() && d->NetAutoLDL(), d->NetAutoLDL());
    chbDevNetCurrMeas->setChecked(d->NetCMAct());
    // While a test runs, the label shows its progress and is left alone, even when another device
    // gets the focus. Otherwise an earlier result is hidden, since AddressChanged does not act
    // during a fill.
    if (!TestRunning())
        lblDevNetTestStatus->setVisible(false);
}

void TDevSettingsFrame::FillGroup(TGroup* g)
{
    lblPropTitle->setText(_("Group Settings"));
    // Groups are numbered from 0 inside the program and from 1 on the page, so Num() 0 is shown as
    // 1.
    lblGrNum->setText(InfoText(N_("Group No"), QString::number(g->Num() + 1)));
    lblGrDiskSize->setText(InfoText(N_("Size"), SizeText(g->GroupDiskSize(), true)));
    edtGrName->setText(g->Name());
    edtGrDesc->setText(g->Desc());
    // The reverse of the mapping in SaveItem. A value that is neither cbChecked nor cbGrayed is
    // shown as unticked.
    chbGrCommonScale->setCheckState(g->CommonScale() == cbChecked   ? Qt::Checked
                                    : g->CommonScale() == cbGrayed ? Qt::PartiallyChecked
                                                                   : Qt::Unchecked);
}

void TDevSettingsFrame::FillLog(TGroupLog* l)
{
    lblPropTitle->setText(_("Log Settings"));
    const TGroupLogs* logs = l->ParentGroup() ? l->ParentGroup()->Logs() : nullptr;
    // Counts from the end of the group's list: of 5 logs, index 0 is number 5 and index 4 is
    // number 1. A log without a group is shown as number 1.
    const int number = logs ? logs->Count() - logs->IndexOf(l) : 1;
    lblLogNum->setText(InfoText(N_("Log No"), QString::number(number)));
    lblLogID->setText(InfoText(N_("Log ID"), l->ShortName()));
    lblLogDiskSize->setText(InfoText(N_("Size"), SizeText(l->LogDiskSize(), true)));
    // The link target is a mere placeholder. The handler in the constructor ignores it and asks
    // the focused log for its folder. The name is escaped because it stands inside markup.
    lblLogFolderName->setText(QStringLiteral("<html><u>%1</u>: <a href=\"#\">%2</a>").arg(_("Log folder"), l->LogName().toHtmlEscaped()));
    edtLogDesc->setText(l->LogDesc());
    const QString stamp = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    lblLogCreationTime->setText(InfoText(N_("Creation time"), FormatDateTime(stamp, l->CreatedLogTime())));
    // The measurement times carry milliseconds, unlike the creation time above.
    lblLogStartLogTime->setText(InfoText(N_("First measurement time"), FormatDateTime(stamp + QStringLiteral(".zzz"), l->StartLogTimeMeas())));
    lblLogEndLogTime->setText(InfoText(N_("Last measurement time"), FormatDateTime(stamp + QStringLiteral(".zzz"), l->EndLogTimeMeas())));
    lblLogPeriod->setText(InfoText(N_("Logging period"),
                                   DurationText(_("hours"), _("minutes"), _("seconds"), l->LogPeriod(), true, false, 3, true)));
    lblLogMeasCount->setText(InfoText(N_("Number of measurements"), QLocale::system().toString(l->MeasCount())));
    // The maximum must come before the value, because setValue cuts at the current maximum. After
    // a log with a period of 10 seconds, a break time of 60 would otherwise be shown as 10. qMax
    // keeps a negative period from pulling the lower limit below 0.
    seLogBreakTime->setMaximum(qMax(0.0, l->LogPeriod()));
    seLogBreakTime->setValue(l->LogBreakTime());
    chbLogCommonScale->setChecked(l->GetLogCommonScale());
}

void TDevSettingsFrame::FillChannel(TChannel* c)
{
    lblPropTitle->setText(_("Channel Settings"));
    lblChNo->setText(InfoText(N_("Channel No"), QString::number(c->Num() + 1)));
    lblChMode->setText(InfoText(N_("Mode"), c->GetModeText()));
    edtChName->setText(c->Name());
    edtChUnit->setText(c->ValueUnit());
    // Built anew for each channel, so the texts follow the language and entries added for an
    // earlier channel's unknown format are gone.
    cbChFormat->clear();
    cbChFormat->addItem(_("Numeric"));
    cbChFormat->addItem(_("Binary"));
    // Pads the list until the stored format has an entry. For format 3 the count goes from 2 to 4
    // and index 3 can be selected. SaveChannel stores the index, so an unknown format survives a
    // save.
    while (cbChFormat->count() <= c->Format())
        cbChFormat->addItem(_("(unknown)"));
    // A negative format has no entry and is shown as the first one, Numeric.
    cbChFormat->setCurrentIndex(qMax(0, c->Format()));
    edtChLabelON->setText(c->LabelON());
    edtChLabelOFF->setText(c->LabelOFF());
    edtChExpr->setText(c->Expression());
    // Sets the text directly, so a precision that is not among the suggestions is shown unchanged.
    cbChPrec->setEditText(c->Precision());
    edtChHiV->setText(DecimalText(c->HiValue()));
    edtChLoV->setText(DecimalText(c->LoValue()));
    // The owner and its log can both be missing. The channel then counts as having no common
    // scale.
    const TGroupLog* log = c->Owner() ? c->Owner()->Log() : nullptr;
    const bool common = log && log->CommonScale();
    // Under a common scale the manual range is shown unticked and locked, whatever the channel has
    // stored. SaveChannel reads the locked state and leaves the stored choice alone.
    gbChartMinMax->setChecked(!common && c->ChartManualRange());
    gbChartMinMax->setEnabled(!common);
    edtChChartMax->setText(DecimalText(c->ChartMax()));
    edtChChartMin->setText(DecimalText(c->ChartMin()));
    // The automatic colour follows the channel's ID, or its position when the ID is negative: with
    // ID -1 and Num() 2 it is DefaultColor(2).
    colselChChartColor->SetAutomaticColor(TChannel::DefaultColor(c->ID() >= 0 ? c->ID() : c->Num()));
    colselChChartColor->SetColor(c->ChartColor());
}

// --- reading back ----------------------------------------------------------------------
TDeviceEdit TDevSettingsFrame::DeviceEditFromControls() const
{
    // Copies the controls without judging them. SaveItem has the result checked by
    // DeviceAddressError and applied by ApplyDeviceEdit.
    TDeviceEdit e;
    e.name = edtDevName->text();
    e.netSrvAct = grpDevNetService->isChecked();
    e.askDomain = rbDevNetDomain->isChecked();
    // Blanks around a pasted host name are dropped, as the connection test does. The IP box needs
    // no trimming, because its validator does not accept blanks.
    e.domain = edtDevNetDomain->text().trimmed();
    e.ip = edtipDevNetIP->text();
    e.port = edtDevNetPort->value();
    e.autoLDL = grpDevNetDLAActive->isChecked();
    e.plan = grpDevNetDLAActive->PlanText();
    e.cmAct = chbDevNetCurrMeas->isChecked();
    return e;
}

bool TDevSettingsFrame::SaveChannel(TChannel* c)
{
    // Every number is read before anything is set, so a wrong one changes nothing.
    struct TNumber {
        // The array below lists high value, low value, chart maximum and chart minimum. The
        // setters at the end use the indexes 0 to 3 in that order, so both must change together.
        QLineEdit* edit;
        double value = 0;
    } numbers[] = {{edtChHiV}, {edtChLoV}, {edtChChartMax}, {edtChChartMin}};
    for (TNumber& n : numbers) {
        bool ok = false;
        const QString text = n.edit->text().trimmed();
        // The system's number format is tried first, as DecimalText wrote the number that way.
        // With German settings "1.234" is therefore 1234, because the point separates thousands
        // there.
        n.value = QLocale::system().toDouble(text, &ok);
        // Text the system format rejects gets a second try with a decimal point. Empty text fails
        // both and is reported like any other wrong number.
        if (!ok)
            n.value = QLocale::c().toDouble(text, &ok);
        if (!ok) {
            // The message uses the printf mark %s, which QString::arg does not know, so the mark
            // is replaced as plain text.
            Prompt().ShowMessage(ProductInfo().ProductName,
                                 QString(_("'%s' is not a valid floating point value")).replace(QLatin1String("%s"), text),
                                 IUserPrompt::Icon::Error);
            // Puts the user on the wrong field with its text selected, ready to be typed over.
            // Returning false makes SaveItem stop before it stores anything.
            n.edit->setFocus();
            n.edit->selectAll();
            return false;
        }
    }
    c->SetName(edtChName->text());
    c->SetValueUnit(edtChUnit->text());
    // The index is the format's number: 0 for Numeric, 1 for Binary, and higher ones for the
    // padded entries.
    c->SetFormat(cbChFormat->currentIndex());
    c->SetLabelON(edtChLabelON->text());
    c->SetLabelOFF(edtChLabelOFF->text());
    c->SetExpression(edtChExpr->text());
    c->SetPrecision(cbChPrec->currentText());
    c->SetHiValue(numbers[0].value);
    c->SetLoValue(numbers[1].value);
    // The box is disabled under a common scale and then shows unticked. Storing that would erase
    // the channel's own choice, which has to be there again when the common scale is switched off.
    if (gbChartMinMax->isEnabled())
        c->SetChartManualRange(gbChartMinMax->isChecked());
    // The limits are stored even when the manual range is off, so they are still there when it is
    // ticked later.
    c->SetChartMax(numbers[2].value);
    c->SetChartMin(numbers[3].value);
    c->SetChartColor(colselChChartColor->Color());
    return true;
}
