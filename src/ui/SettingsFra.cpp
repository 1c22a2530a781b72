/*
 * Builds the settings page and moves values between its controls and TAppSettings by way of a
 * TSettingsDraft. ShowDraft fills the controls, DraftFromGUI reads them back, and ApplyTo puts the
 * draft into the settings, which btnSaveClick then stores. While code fills the controls,
 * m_filling keeps their change signals from enabling Save and Undo. The constructor creates all
 * controls first, then sets texts and values, since those steps reach into every tab. AttachTo
 * puts the page into the main window and links it with the polling interval and the report page.
 */
#include "ui/SettingsFra.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "ui/FillArgs.h"
#include "ui/MainFrm.h"
#include "ui/Retranslate.h"
#include "ui/comm/CurrMeasFrame.h"
#include "ui/reports/ReportFrame.h"
#include "ui/widgets/IPAddressEdit.h"
#include "ui/widgets/LanguageFlags.h"
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Same order as TAppSettings::LangCodes(): ApplyTexts gives language item i the name i, so the
// array needs at least as many names as there are codes. N_ only marks the texts; _() translates
// them when they are shown.
const char* const kLangNames[] = {N_("English"), N_("Polish"),    N_("Spanish"), N_("French"),
                                  N_("German"),  N_("Russian"),   N_("Romanian"), N_("Hungarian"),
                                  N_("Chinese"), N_("Turkish"),   N_("Italian")};
// The position is the value kept as DataDisplayStyle (0 to 5), so reordering the names would
// change the meaning of settings already stored.
const char* const kStyleNames[] = {N_("Averaged"), N_("Real logged"), N_("Maximas"),
                                   N_("Minimas"),  N_("[Max - Min]"), N_("[Max or Min]")};
// 86,400,000 - 1 = 86,399,999 ms, which is 23:59:59.999; one millisecond more would make
// QTime::addMSecs wrap round to 00:00.
constexpr int kMaxIntervalMS = 24 * 3600 * 1000 - 1;  // what the time field can show
// Both the fixed height of the preview label and the upper limit for the picture scaled into it.
constexpr int kBannerPreviewHeight = 150;

// Digits-only fields: a typed character that is not a digit is swallowed. Digits of the
// numeric keypad are digits too; keys that type nothing (Tab, arrows, Backspace, Delete,
// shortcuts) pass, so the field stays reachable and editable by keyboard.
class TDigitsOnly : public QObject {
public:
    using QObject::QObject;
    // Returning true ends the key press here. A space or a minus sign is printable and no digit,
    // so it is swallowed; Backspace or Ctrl+V gives no printable text and passes. Pasted text is
    // not seen here and is left to the validator of the field.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isDigit())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A spin edit whose Page Up / Page Down take a large step; a value typed outside the range
// becomes the nearest valid one when the field is left.
class TSpinEdit : public QSpinBox {
public:
    // largeStep is an amount of the value, not a number of steps.
    TSpinEdit(QWidget* parent, int largeStep) : QSpinBox(parent), m_largeStep(largeStep)
    {
        setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        // valueChanged waits until the entry is finished: typing 120 does not report 1 and 12 on
        // the way.
        setKeyboardTracking(false);
        setAccelerated(true);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
            // stepBy counts single steps, so the amount is divided first: a large step of 1000
            // with single steps of 10 gives 100 steps. The lower limit of 1 keeps the keys working
            // when the large step is smaller than a single one. The single step must not be 0.
            stepBy((event->key() == Qt::Key_PageUp ? 1 : -1) * std::max(1, m_largeStep / singleStep()));
            event->accept();
            // The base class has its own Page Up / Page Down and would step a second time.
            return;
        }
        QSpinBox::keyPressEvent(event);
    }

private:
    int m_largeStep;
};

// The label stays empty until ApplyTexts. The buddy receives the focus when a text with a mnemonic
// (&) is used.
QLabel* FieldLabel(const char* name, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    return l;
}

// With a parent the form becomes the layout of that widget. Pages from TabPage already have a
// layout, so for them the parent is nullptr and the form is added to the page layout afterwards.
QFormLayout* Form(QWidget* parent)
{
    auto* f = new QFormLayout(parent);
    f->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    f->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    f->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return f;
}

// The page has no parent yet; addTab hands it to the tab widget. layout is an output: the caller's
// pointer is set to the new page layout.
QWidget* TabPage(const char* name, QVBoxLayout*& layout)
{
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 20, 12);
    layout->setSpacing(12);
    return page;
}
}  // namespace

// form may be null; a new data folder is then saved without a restart. prompt may be null as well,
// see Prompt().
TSettingsFrame::TSettingsFrame(TAppSettings& settings, TMainForm* form, IUserPrompt* prompt, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_form(form), m_prompt(prompt)
{
    setObjectName(QStringLiteral("SettingsFrame"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    lblSettingsTitle = new QLabel(this);
    lblSettingsTitle->setObjectName(QStringLiteral("lblSettingsTitle"));
    lblSettingsTitle->setProperty("role", QStringLiteral("pageTitle"));
    outer->addWidget(lblSettingsTitle);

    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    pgcSettings = new QTabWidget(this);
    pgcSettings->setObjectName(QStringLiteral("pgcSettings"));
    // ApplyTexts, ShowTab and FocusControlOf address the tabs by index, 0 to 4 in this order. The
    // tabs are built before btnSave and btnUndo exist, so each Create method must set ranges and
    // items before it connects a control to Edited(), which uses those buttons.
    pgcSettings->addTab(CreateApplicationTab(), QString());
    pgcSettings->addTab(CreateDisplayTab(), QString());
    pgcSettings->addTab(CreateEthernetTab(), QString());
    pgcSettings->addTab(CreateCurrMeasTab(), QString());
    pgcSettings->addTab(CreatePrintoutTab(), QString());
    body->addWidget(pgcSettings, 1);

    auto* buttons = new QVBoxLayout;
    auto button = [this, buttons](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        b->setMinimumWidth(100);
        buttons->addWidget(b);
        return b;
    };
    btnSave = button("btnSave");
    // Outside a QDialog this flag does not make Enter press the button; the shortcuts below do
    // that.
    btnSave->setDefault(true);
    btnDefault = button("btnDefault");
    btnUndo = button("btnUndo");
    buttons->addStretch(1);
    body->addLayout(buttons);
    outer->addLayout(body, 1);

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnDefault, &QPushButton::clicked, this, &TSettingsFrame::btnDefaultClick);
    connect(btnUndo, &QPushButton::clicked, this, &TSettingsFrame::btnUndoClick);
    // Save is the default button of the page: Enter in any of its fields saves.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Return and the Enter key of the numeric keypad are different keys to Qt, hence two
        // shortcuts. The context limits them to a focus inside this page, so Enter elsewhere in
        // the main window is left alone.
        auto* sc = new QShortcut(key, this);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sc, &QShortcut::activated, this, [this] {
            // Without an edit Save is disabled, and Enter must then do nothing either.
            if (btnSave->isEnabled())
                btnSaveClick();
        });
    }

    // The texts come first, so that ShowBanner has the last word on what the preview shows.
    // Filling leaves the buttons alone, so SetEdited gives them their first state.
    ApplyTexts();
    UpdateGUIFromSettings();
    SetEdited(false);
}

// Call this after the report frame has been created: it is looked up once, and without it the
// links to the report are left out.
TSettingsFrame* TSettingsFrame::AttachTo(TMainForm& form, IUserPrompt* prompt)
{
    auto* frame = new TSettingsFrame(form.Settings(), &form, prompt);
    form.SetPageContent(QStringLiteral("ConfSettings"), frame);
    // The frame's own title stands for the page's.
    if (QWidget* page = form.PageFor(QStringLiteral("ConfSettings")))
        if (auto* title = page->findChild<QLabel*>(QStringLiteral("lblPageTitle"), Qt::FindDirectChildrenOnly))
            title->hide();
    // A new polling interval reaches the running poller at once.
    TMainForm* owner = &form;
    connect(frame, &TSettingsFrame::CMAskIntervalChanged, frame, [owner](int ms) { SetCurrMeasInterval(*owner, ms); });
    connect(&form, &TMainForm::PageShown, frame, [frame](const QString& key) {
        if (key == QLatin1String("ConfSettings"))
            frame->PageShown();
    });
    if (auto* report = form.findChild<TReportFrame*>()) {
        // Both callbacks hold plain pointers. Qt cuts a signal connection when an object goes, but
        // not these, so the frame must live as long as the report can call them.
        report->OnOmitModeChanged = [frame] { frame->UpdateGUIOmitSamplesMode(); };
        TMainForm* f = &form;
        report->OnDisplaySettings = [f, frame] {
            // Takes the same way as a click in the left menu, then opens tab 1, Display, which
            // holds the omit samples box.
            f->btnLMenuClick(f->LeftMenuButton(QStringLiteral("ConfSettings")));
            frame->ShowTab(1);
        };
        // SettingsSaved comes only after the settings were stored, so a failed save leaves the
        // report as it is. With report as the context object the connection ends when the report
        // is destroyed.
        connect(frame, &TSettingsFrame::SettingsSaved, report, [report] {
            report->UpdateOmitSamplesButtonFromSettings();
            report->UpdateSelectedSamplesForPickers();
        });
    }
    return frame;
}

// A prompt given at creation replaces the program's own, so messages can be answered without a
// dialog.
IUserPrompt& TSettingsFrame::Prompt() const { return m_prompt ? *m_prompt : UserPrompt(); }

// --- creation ------------------------------------------------------------------------------

QSpinBox* TSettingsFrame::NewSpinEdit(const char* name, QWidget* parent, int minimum, int maximum, int step, int largeStep)
{
    // The connections are made last, because setRange may move the value and Edited() must not run
    // while the page is being built.
    auto* edit = new TSpinEdit(parent, largeStep);
    edit->setObjectName(QLatin1String(name));
    edit->setRange(minimum, maximum);
    edit->setSingleStep(step);
    edit->setMinimumWidth(110);
    // The filter is a child of the field and is deleted with it.
    edit->installEventFilter(new TDigitsOnly(edit));
    // Typing enables Save at once; the value itself is taken when the field is left.
    connect(edit, &QSpinBox::valueChanged, this, [this] { Edited(); });
    connect(edit, &QSpinBox::textChanged, this, [this] { Edited(); });
    return edit;
}

QWidget* TSettingsFrame::CreateApplicationTab()
{
    QVBoxLayout* v = nullptr;
    QWidget* page = TabPage("tsApplication", v);

    auto* folder = new QWidget(page);
    auto* fh = new QHBoxLayout(folder);
    fh->setContentsMargins(0, 0, 0, 0);
    fh->setSpacing(4);
    fldedtBasesDir = new QLineEdit(folder);
    fldedtBasesDir->setObjectName(QStringLiteral("fldedtBasesDir"));
    // The folder changes only through btnBasesDirClick, so no typed path has to be handled.
    fldedtBasesDir->setReadOnly(true);
    fldedtBasesDir->setMinimumWidth(360);
    btnBasesDir = new QToolButton(folder);
    btnBasesDir->setObjectName(QStringLiteral("btnBasesDir"));
    btnBasesDir->setText(QStringLiteral("..."));
    btnBasesDir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnBasesDir->setToolButtonStyle(Qt::ToolButtonIconOnly);
    fh->addWidget(fldedtBasesDir, 1);
    fh->addWidget(btnBasesDir);
    // A folder given on the command line holds for the whole run, so choosing another one is
    // switched off.
    btnBasesDir->setEnabled(m_settings.Options().dataDirOverride.isEmpty());
    connect(btnBasesDir, &QToolButton::clicked, this, &TSettingsFrame::btnBasesDirClick);

    cbLang = new QComboBox(page);
    cbLang->setObjectName(QStringLiteral("cbLang"));
    cbLang->setIconSize(QSize(22, 15));
    cbLang->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Items follow the order of LangCodes(), because ShowDraft and DraftFromGUI translate between
    // code and index. The texts are empty until ApplyTexts.
    for (const QString& code : TAppSettings::LangCodes())
        cbLang->addItem(LanguageFlagIcon(code), QString(), code);
    connect(cbLang, &QComboBox::currentIndexChanged, this, [this] { Edited(); });

    seLogsPerGroupBufferLimit = NewSpinEdit("seLogsPerGroupBufferLimit", page, SettingsRules::kMinLogsPerGroupBufferLimit,
                                            SettingsRules::kMaxLogsPerGroupBufferLimit, 1, 100);

    auto* form = Form(nullptr);
    // The button is the buddy, as the path field beside it is read-only.
    lblBasesDir = FieldLabel("lblBasesDir", btnBasesDir, page);
    lblLang = FieldLabel("lblLang", cbLang, page);
    lblLogsPerGroupBufferLimit = FieldLabel("lblLogsPerGroupBufferLimit", seLogsPerGroupBufferLimit, page);
    // Unlike the other forms this one lets fields grow, so that a long path gets the free width.
    // The language and cache rows end in a stretch, which takes that width instead of their
    // controls.
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(lblBasesDir, folder);
    auto* langRow = new QHBoxLayout;
    langRow->addWidget(cbLang);
    langRow->addStretch(1);
    form->addRow(lblLang, langRow);
    auto* cacheRow = new QHBoxLayout;
    cacheRow->addWidget(seLogsPerGroupBufferLimit);
    cacheRow->addStretch(1);
    form->addRow(lblLogsPerGroupBufferLimit, cacheRow);
    v->addLayout(form);
    v->addStretch(1);
    return page;
}

QWidget* TSettingsFrame::CreateDisplayTab()
{
    QVBoxLayout* v = nullptr;
    QWidget* page = TabPage("tsDisplay", v);
    gbOmitSamplesMode = new QGroupBox(page);
    gbOmitSamplesMode->setObjectName(QStringLiteral("gbOmitSamplesMode"));
    // The check mark of the box is the setting OmitSamplesMode itself; unchecking it also disables
    // the style list inside.
    gbOmitSamplesMode->setCheckable(true);
    connect(gbOmitSamplesMode, &QGroupBox::toggled, this, [this] { Edited(); });
    cbDisplayStyle = new QComboBox(gbOmitSamplesMode);
    cbDisplayStyle->setObjectName(QStringLiteral("cbDisplayStyle"));
    cbDisplayStyle->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Creates one empty item per style name. ShowDraft limits the index by this count, and
    // ApplyTexts fills in the names.
    for (int i = 0; i < int(std::size(kStyleNames)); ++i)
        cbDisplayStyle->addItem(QString());
    connect(cbDisplayStyle, &QComboBox::currentIndexChanged, this, [this] { Edited(); });
    auto* gf = Form(gbOmitSamplesMode);
    lblDisplayStyle = FieldLabel("lblDisplayStyle", cbDisplayStyle, gbOmitSamplesMode);
    gf->addRow(lblDisplayStyle, cbDisplayStyle);
    v->addWidget(gbOmitSamplesMode);

    // The upper limit depends on SwitchTest, and ClampMaxMeasShow is given the same switch later.
    // Page Up moves by 1000, which is 100 steps of 10.
    seMaxMeasShow = NewSpinEdit("seMaxMeasShow", page, SettingsRules::kMinMaxMeasShow,
                                SettingsRules::MaxMeasShowLimit(m_settings.SwitchTest), 10, 1000);
    auto* form = Form(nullptr);
    lblMaxMeasShow = FieldLabel("lblMaxMeasShow", seMaxMeasShow, page);
    form->addRow(lblMaxMeasShow, seMaxMeasShow);
    v->addLayout(form);
    v->addStretch(1);
    return page;
}

QWidget* TSettingsFrame::CreateEthernetTab()
{
    QVBoxLayout* v = nullptr;
    QWidget* page = TabPage("tsEthernet", v);
    gbTCPDefaults = new QGroupBox(page);
    gbTCPDefaults->setObjectName(QStringLiteral("gbTCPDefaults"));
    edtTCPDefaultDomain = new QLineEdit(gbTCPDefaults);
    edtTCPDefaultDomain->setObjectName(QStringLiteral("edtTCPDefaultDomain"));
    edtTCPDefaultDomain->setMinimumWidth(240);
    // textEdited reports only input by the user, not setText, so filling the field from a draft
    // does not count as an edit.
    connect(edtTCPDefaultDomain, &QLineEdit::textEdited, this, [this] { Edited(); });
    edtipTCPFirstIP = new TIPAddressEdit(gbTCPDefaults);
    edtipTCPFirstIP->setObjectName(QStringLiteral("edtipTCPFirstIP"));
    connect(edtipTCPFirstIP, &TIPAddressEdit::Edited, this, [this] { Edited(); });
    edtTCPDefaultPort = new QLineEdit(gbTCPDefaults);
    edtTCPDefaultPort->setObjectName(QStringLiteral("edtTCPDefaultPort"));
    // Five characters hold the highest TCP port, 65535. Length and digits alone also admit 99999
    // or an empty text.
    edtTCPDefaultPort->setMaxLength(5);
    // Room for seven digits in the current font plus 12 pixels, so five digits fit with some space
    // to spare.
    edtTCPDefaultPort->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    // A pasted text must be digits as well.
    edtTCPDefaultPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtTCPDefaultPort));
    edtTCPDefaultPort->installEventFilter(new TDigitsOnly(edtTCPDefaultPort));
    connect(edtTCPDefaultPort, &QLineEdit::textEdited, this, [this] { Edited(); });
    auto* f = Form(gbTCPDefaults);
    lblTCPDefaultDomain = FieldLabel("lblTCPDefaultDomain", edtTCPDefaultDomain, gbTCPDefaults);
    lblTCPFirstIP = FieldLabel("lblTCPFirstIP", edtipTCPFirstIP, gbTCPDefaults);
    lblTCPDefaultPort = FieldLabel("lblTCPDefaultPort", edtTCPDefaultPort, gbTCPDefaults);
    f->addRow(lblTCPDefaultDomain, edtTCPDefaultDomain);
    f->addRow(lblTCPFirstIP, edtipTCPFirstIP);
    f->addRow(lblTCPDefaultPort, edtTCPDefaultPort);
    v->addWidget(gbTCPDefaults);
    v->addStretch(1);
    return page;
}

QWidget* TSettingsFrame::CreateCurrMeasTab()
{
    QVBoxLayout* v = nullptr;
    QWidget* page = TabPage("tsCurrMeas", v);
    gbCMCommunication = new QGroupBox(page);
    gbCMCommunication->setObjectName(QStringLiteral("gbCMCommunication"));
    dtpSetCMAskDevices = new QTimeEdit(gbCMCommunication);
    dtpSetCMAskDevices->setObjectName(QStringLiteral("dtpSetCMAskDevices"));
    // Read once, when the page is built; the format of the time field does not follow a later
    // change of the switch.
    const bool hsp = m_settings.SwitchHSP;
    // With "hsp" the interval is shown and entered with milliseconds.
    dtpSetCMAskDevices->setDisplayFormat(hsp ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    // The upper end is the same moment as kMaxIntervalMS, so every interval ShowDraft sets lies
    // within the range.
    dtpSetCMAskDevices->setTimeRange(QTime(0, 0), QTime(23, 59, 59, 999));
    // Must follow setDisplayFormat, since the size hint depends on the format.
    dtpSetCMAskDevices->setMinimumWidth(dtpSetCMAskDevices->sizeHint().width() + (hsp ? 20 : 0));
    connect(dtpSetCMAskDevices, &QTimeEdit::timeChanged, this, [this] { Edited(); });
    lblSetCMAskDevicesNote = new QLabel(gbCMCommunication);
    lblSetCMAskDevicesNote->setObjectName(QStringLiteral("lblSetCMAskDevicesNote"));
    lblSetCMAskDevicesNote->setStyleSheet(QStringLiteral("color: #1f4fd1; font-size: 8pt;"));
    auto* field = new QWidget(gbCMCommunication);
    auto* fv = new QVBoxLayout(field);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(2);
    fv->addWidget(dtpSetCMAskDevices, 0, Qt::AlignLeft);
    fv->addWidget(lblSetCMAskDevicesNote);
    auto* cf = Form(gbCMCommunication);
    lblSetCMAskDevices = FieldLabel("lblSetCMAskDevices", dtpSetCMAskDevices, gbCMCommunication);
    cf->addRow(lblSetCMAskDevices, field);
    v->addWidget(gbCMCommunication);

    gbCMDisplay = new QGroupBox(page);
    gbCMDisplay->setObjectName(QStringLiteral("gbCMDisplay"));
    cbbSetCMAvgCalcMethod = new QComboBox(gbCMDisplay);
    cbbSetCMAvgCalcMethod->setObjectName(QStringLiteral("cbbSetCMAvgCalcMethod"));
    cbbSetCMAvgCalcMethod->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // There is a single method so far, index 0. A second one needs another item here and its text
    // in ApplyTexts.
    cbbSetCMAvgCalcMethod->addItem(QString());
    connect(cbbSetCMAvgCalcMethod, &QComboBox::currentIndexChanged, this, [this] { Edited(); });
    auto* df = Form(gbCMDisplay);
    lblSetCMAvgCalcMethod = FieldLabel("lblSetCMAvgCalcMethod", cbbSetCMAvgCalcMethod, gbCMDisplay);
    df->addRow(lblSetCMAvgCalcMethod, cbbSetCMAvgCalcMethod);
    v->addWidget(gbCMDisplay);
    v->addStretch(1);
    return page;
}

QWidget* TSettingsFrame::CreatePrintoutTab()
{
    QVBoxLayout* v = nullptr;
    QWidget* page = TabPage("tsPrintout", v);
    gbPrintBanner = new QGroupBox(page);
    gbPrintBanner->setObjectName(QStringLiteral("gbPrintBanner"));
    auto* gv = new QVBoxLayout(gbPrintBanner);
    imgPrintBanner = new QLabel(gbPrintBanner);
    imgPrintBanner->setObjectName(QStringLiteral("imgPrintBanner"));
    imgPrintBanner->setAlignment(Qt::AlignCenter);
    imgPrintBanner->setFrameShape(QFrame::StyledPanel);
    // A label otherwise takes its smallest size from its pixmap and could not become narrower than
    // the picture. The fixed height also keeps a new picture from changing the label's height,
    // which matters because eventFilter scales the picture again after each resize.
    imgPrintBanner->setMinimumSize(200, kBannerPreviewHeight);
    imgPrintBanner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    imgPrintBanner->setFixedHeight(kBannerPreviewHeight);
    // Focusable, so that the menu key and Delete reach "Delete Banner" from the keyboard.
    imgPrintBanner->setFocusPolicy(Qt::StrongFocus);
    imgPrintBanner->setContextMenuPolicy(Qt::CustomContextMenu);
    imgPrintBanner->installEventFilter(this);
    pmenuPrintBanner = new QMenu(this);
    pmenuPrintBanner->setObjectName(QStringLiteral("pmenuPrintBanner"));
    mnuiPrintBannerDelete = pmenuPrintBanner->addAction(QString());
    mnuiPrintBannerDelete->setObjectName(QStringLiteral("mnuiPrintBannerDelete"));
    connect(mnuiPrintBannerDelete, &QAction::triggered, this, &TSettingsFrame::mnuiPrintBannerDeleteClick);
    connect(imgPrintBanner, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Set each time the menu opens. The path decides, not the picture, so a banner whose file
        // could not be loaded can still be deleted.
        mnuiPrintBannerDelete->setEnabled(!m_bannerPath.isEmpty());
        pmenuPrintBanner->popup(imgPrintBanner->mapToGlobal(pos));
    });
    gv->addWidget(imgPrintBanner);
    lblPrintBannerPath = new QLabel(gbPrintBanner);
    lblPrintBannerPath->setObjectName(QStringLiteral("lblPrintBannerPath"));
    lblPrintBannerPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblPrintBannerPath->setWordWrap(true);
    gv->addWidget(lblPrintBannerPath);
    btnPrintPictureDlg = new QPushButton(gbPrintBanner);
    btnPrintPictureDlg->setObjectName(QStringLiteral("btnPrintPictureDlg"));
    connect(btnPrintPictureDlg, &QPushButton::clicked, this, &TSettingsFrame::btnPrintPictureDlgClick);
    gv->addWidget(btnPrintPictureDlg, 0, Qt::AlignLeft);
    v->addWidget(gbPrintBanner);
    v->addStretch(1);
    return page;
}

// --- texts ---------------------------------------------------------------------------------

QString TSettingsFrame::PictureFilter()
{
    // Description and pattern pairs, as the file dialog wants them: "Name (*.a *.b)".
    const QString all = _("All");
    // The first entry is the one the dialog starts with. All four names go into one arg() call,
    // which replaces the places in a single pass, so a translation containing a % sign and a digit
    // is not taken for another place.
    return QStringLiteral("%1 (*.png *.bmp *.jpg *.jpeg);;%2 (*.png);;%3 (*.bmp);;%4 (*.jpg *.jpeg)")
        .arg(all, _("Portable Network Graphics"), _("Bitmaps"), _("JPEG Image File"));
}

// Runs at creation and after each change of language, so it may set texts only: a value set here
// would overwrite what the user has not saved yet.
void TSettingsFrame::ApplyTexts()
{
    lblSettingsTitle->setText(_("Settings"));
    pgcSettings->setTabText(0, _("Application"));
    pgcSettings->setTabText(1, _("Display"));
    pgcSettings->setTabText(2, _("Ethernet"));
    pgcSettings->setTabText(3, _("Current measurements"));
    pgcSettings->setTabText(4, _("Printout"));
    btnSave->setText(_("Save"));
    btnDefault->setText(_("Default"));
    btnUndo->setText(_("Undo"));

    lblBasesDir->setText(_("Bases directory"));
    btnBasesDir->setToolTip(_("Choosing the root folder for the databases"));
    // Replaces the tool tip set just above, to explain why the button is disabled.
    if (!m_settings.Options().dataDirOverride.isEmpty()) {
        const QString given = _("The data folder was given on the command line (--data) and cannot be changed here.");
        fldedtBasesDir->setToolTip(given);
        btnBasesDir->setToolTip(given);
    }
    lblLang->setText(_("Language"));
    {
        // Keeps the list silent while its items are renamed, so that a change of language does not
        // look like an edit. The two lists further down are blocked for the same reason.
        const QSignalBlocker block(cbLang);
        for (int i = 0; i < cbLang->count(); ++i)
            cbLang->setItemText(i, _(kLangNames[i]));
    }
    lblLogsPerGroupBufferLimit->setText(_("Number of closed logs to cache"));
    seLogsPerGroupBufferLimit->setToolTip(
        _("Number of the newest closed logs\n\rto cache for every device group\n\rat program startup for faster data "
          "managing.\n\rCAUTION!\n\rToo high value negative impact\n\rfor the program start time."));

    gbOmitSamplesMode->setTitle(_("Omit samples mode"));
    lblDisplayStyle->setText(_("Data display style"));
    {
        const QSignalBlocker block(cbDisplayStyle);
        for (int i = 0; i < cbDisplayStyle->count(); ++i)
            cbDisplayStyle->setItemText(i, _(kStyleNames[i]));
    }
    lblMaxMeasShow->setText(_("Maximum number of measurements to show"));

    gbTCPDefaults->setTitle(_("TCP/IP Default Settings for Device"));
    lblTCPDefaultDomain->setText(_("Default Domain"));
    lblTCPFirstIP->setText(_("First IP Address"));
    lblTCPDefaultPort->setText(_("Default Port"));

    gbCMCommunication->setTitle(_("Communication"));
    lblSetCMAskDevices->setText(_("Device asking interval"));
    dtpSetCMAskDevices->setToolTip(_("hh:mm:ss") + QStringLiteral("\n\r(") +
                                   _("should be at least 3 sec. if any device has firmware version less than 5.00.0") +
                                   QStringLiteral(")"));
    // In English this reads "00:00:00 -> [Measure] button only". The %s lets a translation put the
    // button name where its grammar needs it.
    lblSetCMAskDevicesNote->setText(QStringLiteral("00:00:00 -> ") +
                                    FillArgs(_("%s button only"), {QStringLiteral("[") + _("Measure") + QStringLiteral("]")}));
    gbCMDisplay->setTitle(_("Display"));
    lblSetCMAvgCalcMethod->setText(_("Method of calculating the average value"));
    {
        const QSignalBlocker block(cbbSetCMAvgCalcMethod);
        cbbSetCMAvgCalcMethod->setItemText(0, _("Arithmetic mean"));
    }

    gbPrintBanner->setTitle(_("First Page Banner"));
    btnPrintPictureDlg->setText(_("Open..."));
    mnuiPrintBannerDelete->setText(_("Delete Banner"));
    imgPrintBanner->setToolTip(_("Right-click or press Delete to remove the banner."));
    // Only without a banner: setText on a label removes its pixmap, so the preview would vanish.
    if (m_bannerPath.isEmpty())
        imgPrintBanner->setText(_("(no banner)"));
}

// Also reached from inside btnSaveClick, when saving a new language retranslates the open windows.
void TSettingsFrame::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ApplyTexts();
    QWidget::changeEvent(event);
}

// --- settings and controls -----------------------------------------------------------------

void TSettingsFrame::ShowDraft(const TSettingsDraft& d)
{
    // The setters below send change signals, which Edited() ignores while the flag is set. The
    // flag is cleared in the last line, so a return added in between would leave the page deaf to
    // later edits.
    m_filling = true;
    fldedtBasesDir->setText(QDir::toNativeSeparators(d.BasesParent));
    cbLang->setCurrentIndex(SettingsRules::LangIndexOf(d.Lang));
    seLogsPerGroupBufferLimit->setValue(d.LogsPerGroupBufferLimit);
    gbOmitSamplesMode->setChecked(d.OmitSamplesMode);
    // A stored number outside the list still selects an item: with six styles, 9 becomes 5 and -1
    // becomes 0.
    cbDisplayStyle->setCurrentIndex(std::clamp(d.DataDisplayStyle, 0, cbDisplayStyle->count() - 1));
    seMaxMeasShow->setValue(d.MaxMeasShow);
    edtTCPDefaultDomain->setText(d.TCPDefaultDomain);
    edtipTCPFirstIP->SetText(d.TCPFirstIP);
    edtTCPDefaultPort->setText(d.TCPDefaultPort);
    // The interval is shown as a time of day counted from midnight: 90,000 ms appears as 00:01:30.
    dtpSetCMAskDevices->setTime(QTime(0, 0).addMSecs(std::clamp(d.CMAskIntervalMS, 0, kMaxIntervalMS)));
    cbbSetCMAvgCalcMethod->setCurrentIndex(std::clamp(d.CMAVGCalcMethod, 0, cbbSetCMAvgCalcMethod->count() - 1));
    // For the path in use the picture already held by the settings is shown, without reading the
    // file again. Any other path is loaded here, and with nullptr for the message a failure is not
    // reported; the preview then stays blank.
    if (d.PrintBannerPath == m_settings.PrintBannerPath)
        ShowBanner(m_settings.PrintBanner, d.PrintBannerPath);
    else
        ShowBanner(SettingsRules::LoadBannerPicture(d.PrintBannerPath, nullptr), d.PrintBannerPath);
    m_filling = false;
}

// Drops whatever was entered and not saved. The buttons are not touched, so callers follow with
// SetEdited(false).
void TSettingsFrame::UpdateGUIFromSettings()
{
    ShowDraft(TSettingsDraft::From(m_settings));
}

// Called when the mode was changed on the report page. It refreshes just these two controls, so
// unsaved entries in other fields and the state of Save survive.
void TSettingsFrame::UpdateGUIOmitSamplesMode()
{
    m_filling = true;
    gbOmitSamplesMode->setChecked(m_settings.OmitSamplesMode);
    cbDisplayStyle->setCurrentIndex(std::clamp(m_settings.DataDisplayStyle, 0, cbDisplayStyle->count() - 1));
    m_filling = false;
}

// The reverse of the step in ShowDraft: 00:01:30 gives 90,000. The result lies between 0 and
// kMaxIntervalMS.
int TSettingsFrame::IntervalMSFromGUI() const { return QTime(0, 0).msecsTo(dtpSetCMAskDevices->time()); }

// Reads the controls without changing them. A number still being typed is not yet in value(),
// which is why btnSaveClick calls interpretText first.
TSettingsDraft TSettingsFrame::DraftFromGUI() const
{
    TSettingsDraft d;
    // The field shows the separators of the platform, while the draft uses forward slashes: on
    // Windows C:\Data becomes C:/Data.
    d.BasesParent = QDir::fromNativeSeparators(fldedtBasesDir->text());
    d.Lang = SettingsRules::LangCodeAt(cbLang->currentIndex());
    d.LogsPerGroupBufferLimit = seLogsPerGroupBufferLimit->value();
    d.OmitSamplesMode = gbOmitSamplesMode->isChecked();
    // A list with nothing selected reports -1, which is taken as the first item.
    d.DataDisplayStyle = std::max(0, cbDisplayStyle->currentIndex());
    d.MaxMeasShow = SettingsRules::ClampMaxMeasShow(seMaxMeasShow->value(), m_settings.SwitchTest);
    d.TCPDefaultDomain = edtTCPDefaultDomain->text();
    d.TCPFirstIP = edtipTCPFirstIP->Text();
    d.TCPDefaultPort = edtTCPDefaultPort->text();
    d.CMAskIntervalMS = IntervalMSFromGUI();
    d.CMAVGCalcMethod = std::max(0, cbbSetCMAvgCalcMethod->currentIndex());
    // Taken from the member, not from the label, whose text has the separators of the platform.
    d.PrintBannerPath = m_bannerPath;
    return d;
}

// Changes the settings in memory only; storing them is a separate step. An ESettingsInputError
// passes through to the caller, and the result tells which settings need further action.
TSettingsDraft::TChanges TSettingsFrame::UpdateSettingsFromGUI()
{
    return DraftFromGUI().ApplyTo(m_settings);
}

// Save and Undo go together, since both make sense only with unsaved changes. Default is left
// enabled.
void TSettingsFrame::SetEdited(bool edited)
{
    btnSave->setEnabled(edited);
    btnUndo->setEnabled(edited);
}

// Any change signal counts, without comparing values: setting a field back to its old value leaves
// Save enabled.
void TSettingsFrame::Edited()
{
    if (!m_filling)
        SetEdited(true);
}

// Runs each time the user comes to this page, so entries left unsaved on an earlier visit are
// discarded.
void TSettingsFrame::PageShown()
{
    UpdateGUIFromSettings();
    SetEdited(false);
}

void TSettingsFrame::ShowTab(int index) { pgcSettings->setCurrentIndex(index); }

// The key names the setting an ESettingsInputError complains about. Tab numbers follow the addTab
// order, and the two paths point to their buttons because they cannot be typed. A key not in the
// table leaves the focus where it is.
void TSettingsFrame::FocusControlOf(const QString& key)
{
    struct TPlace {
        const char* key;
        int tab;
        QWidget* control;
    } places[] = {{"BasesDir", 0, btnBasesDir},        {"Lang", 0, cbLang},
                  {"TCPDefaultPort", 2, edtTCPDefaultPort}, {"TCPFirstIP", 2, edtipTCPFirstIP},
                  {"CMAskIntervalMS", 3, dtpSetCMAskDevices}, {"PrintBannerPath", 4, btnPrintPictureDlg}};
    for (const TPlace& p : places)
        if (key == QLatin1String(p.key)) {
            // The tab comes first, because a control on a hidden tab cannot take the focus at
            // once.
            ShowTab(p.tab);
            p.control->setFocus();
        }
}

// --- buttons -------------------------------------------------------------------------------

bool TSettingsFrame::btnSaveClick()
{
    // Typed values count even while their field still has the focus.
    seMaxMeasShow->interpretText();
    seLogsPerGroupBufferLimit->interpretText();
    dtpSetCMAskDevices->interpretText();
    m_filling = true;
    // Puts the limited number back into the field, so that the user sees the value that gets
    // saved.
    seMaxMeasShow->setValue(SettingsRules::ClampMaxMeasShow(seMaxMeasShow->value(), m_settings.SwitchTest));
    m_filling = false;
    // Remembered before the draft is applied, for the case that storing fails.
    const QString oldBasesDir = m_settings.BasesDir;

    TSettingsDraft::TChanges changes;
    try {
        changes = UpdateSettingsFromGUI();
    } catch (const ESettingsInputError& e) {
        Prompt().ShowMessage(QString(), e.Text(), IUserPrompt::Icon::Information);
        FocusControlOf(e.Key());
        // Save stays enabled, so the user can correct the field and try again.
        return false;
    }
    // Sent before storing: the new interval is in force for this session even if the settings
    // cannot be written.
    if (changes.askInterval)
        emit CMAskIntervalChanged(m_settings.CMAskIntervalMS);

    bool stored = true;
    try {
        m_settings.SaveSettings();
    } catch (const std::exception& e) {
        stored = false;
        // The program goes on with the folder it has open; the values stay for a later save.
        m_settings.BasesDir = oldBasesDir;
        // The field still shows the new folder, so the next Save tries it again.
        Prompt().ShowMessage(QString(), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
    // The language has already changed in memory, so the windows follow even when storing failed.
    // Clearing the flag keeps the next Save from retranslating them again.
    if (m_settings.LangChanged) {
        RetranslateOpenWindows();
        m_settings.LangChanged = false;
    }
    if (!stored)
        return false;

    // Shows the values as the settings now hold them, which also refreshes the banner from the
    // settings.
    UpdateGUIFromSettings();
    SetEdited(false);
    emit SettingsSaved();
    // A new data folder takes effect through a restart. It comes last, when the settings are
    // stored and the listeners of SettingsSaved have been told.
    if (changes.basesDir && m_form)
        m_form->Restart();
    return true;
}

void TSettingsFrame::btnDefaultClick()
{
    try {
        // The defaults are only shown; the settings keep their values until Save.
        ShowDraft(TSettingsDraft::Defaults(m_settings));
    } catch (const std::exception& e) {
        Prompt().ShowMessage(QString(), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return;
    }
    // Both stay enabled: the defaults can be saved or undone.
    SetEdited(true);
}

void TSettingsFrame::btnUndoClick()
{
    try {
        // Reads the stored settings again, because a save that failed to store may have left
        // changed values in memory. If loading fails, the page shows what the settings hold at
        // that moment.
        m_settings.LoadSettings();
    } catch (const std::exception& e) {
        Prompt().ShowMessage(QString(), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
    UpdateGUIFromSettings();
    SetEdited(false);
}

void TSettingsFrame::btnBasesDirClick()
{
    // The button is disabled in this case; the test covers calls that do not come from the button.
    if (!m_settings.Options().dataDirOverride.isEmpty()) {
        Prompt().ShowMessage(QString(), _("The data folder was given on the command line (--data) and cannot be changed here."),
                             IUserPrompt::Icon::Information);
        return;
    }
    const QString title = _("Choosing the root folder for the databases");
    const QString start = QDir::fromNativeSeparators(fldedtBasesDir->text());
    // ChooseFolder, when set, answers in place of the dialog. An empty answer means cancelled.
    const QString chosen = ChooseFolder ? ChooseFolder(title, start)
                                        : QFileDialog::getExistingDirectory(this, title, start);
    if (chosen.isEmpty())
        return;
    // Brings both paths to one form before comparing: "D:/Data/" and "D:/Data" are the same
    // folder, and choosing it again is no edit.
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(chosen));
    if (folder == QDir::cleanPath(start))
        return;
    fldedtBasesDir->setText(QDir::toNativeSeparators(folder));
    // Called by hand, since no signal of the path field is connected to Edited().
    Edited();
}

// --- banner --------------------------------------------------------------------------------

void TSettingsFrame::ShowBanner(const QImage& picture, const QString& path)
{
    // An empty path means no banner, whatever the picture is. m_banner keeps the picture in full
    // size, so each resize scales from the original and the quality does not drop step by step.
    // m_bannerPath is what DraftFromGUI saves.
    m_banner = path.isEmpty() ? QImage() : picture;
    m_bannerPath = path;
    lblPrintBannerPath->setText(QDir::toNativeSeparators(path));
    if (m_banner.isNull()) {
        imgPrintBanner->setPixmap(QPixmap());
        // A path whose picture could not be loaded gives an empty preview, with the path still
        // shown below it.
        imgPrintBanner->setText(path.isEmpty() ? _("(no banner)") : QString());
        return;
    }
    // As printed: a picture taller than wide lies on its side.
    QImage shown = m_banner;
    // Turns the copy only; m_banner stays as loaded.
    MakeLandscape(shown);
    // A contents area of 598 by 148 leaves room for 594 by 144, into which a picture of 800 by 400
    // is scaled as 288 by 144. Before the layout has run the area may be tiny, so at least 16 by
    // 16 is used below.
    const QSize room = imgPrintBanner->contentsRect().size().boundedTo(QSize(4000, kBannerPreviewHeight)) - QSize(4, 4);
    imgPrintBanner->setPixmap(QPixmap::fromImage(
        shown.scaled(room.expandedTo(QSize(16, 16)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// On failure the message is shown and the previous banner stays. Marking the page as edited is
// left to the caller.
bool TSettingsFrame::LoadPrintBanner(const QString& path)
{
    QString message;
    const QImage picture = SettingsRules::LoadBannerPicture(path, &message);
    if (picture.isNull()) {
        Prompt().ShowMessage(QString(), message, IUserPrompt::Icon::Information);
        return false;
    }
    // The absolute path keeps pointing to the file when the working folder changes.
    ShowBanner(picture, QFileInfo(path).absoluteFilePath());
    return true;
}

void TSettingsFrame::btnPrintPictureDlgClick()
{
    const QString title = _("Open");
    // Starts in the folder of the present banner; without one the dialog picks its own starting
    // folder.
    const QString folder = m_bannerPath.isEmpty() ? QString() : QFileInfo(m_bannerPath).absolutePath();
    const QString chosen = ChoosePicture ? ChoosePicture(title, folder, PictureFilter())
                                         : QFileDialog::getOpenFileName(this, title, folder, PictureFilter());
    if (chosen.isEmpty())
        return;
    if (LoadPrintBanner(chosen))
        Edited();
}

void TSettingsFrame::mnuiPrintBannerDeleteClick()
{
    // The Delete key gets here even without a banner, and pressing it then must not enable Save.
    if (m_bannerPath.isEmpty())
        return;
    // Only the page forgets the picture: the file is not deleted, and the settings change with the
    // next Save.
    ShowBanner(QImage(), QString());
    Edited();
}

bool TSettingsFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgPrintBanner) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            mnuiPrintBannerDeleteClick();
            // The key has been dealt with and does not go on to the label; a resize does, after
            // the picture has been fitted.
            return true;
        }
        // The preview fits the picture into the room the label has now.
        if (event->type() == QEvent::Resize && !m_banner.isNull())
            ShowBanner(m_banner, m_bannerPath);
    }
    return QWidget::eventFilter(watched, event);
}
