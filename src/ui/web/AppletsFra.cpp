/*
 * Builds the page that lists web addresses and opens them. Rows of the list and indices of
 * m_applets match one to one, so an edit goes to m_applets first and then through FillList, which
 * rebuilds the rows, sets the focus and refreshes the fields and buttons. Activating a row expands
 * the placeholders in its URL, resolves the result against the program folder and, depending on
 * SwitchWIW, hands it to the system or shows it in a TWebBrowserForm. Open windows are tracked in
 * m_forms, whose Changed signal leads back to FillList so that the bold marks and buttons follow
 * windows as they open and close.
 */
#include "ui/web/AppletsFra.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "storage/MainDBManager.h"
#include "ui/MainFrm.h"
#include "ui/web/WebBrowserFrm.h"
#include "ui/widgets/TableSelector.h"
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

namespace {
// N_ merely marks the text for translation; ExpandOrTell looks it up with _() when the message is
// shown, so it appears in the language then in use.
const char kNoDevice[] =
    N_("There is no device with specified number!\n\rAdd a new device to the list or modify URL and try again.");
const char kHtmlFilter[] = "*.htm *.html *.shtml *.xhtm *.xhtml *.php *.asp *.aspx";
}  // namespace

// m_applets works on *m_db, so the database manager has to be created before it and outlive it;
// the order of the members in the class ensures both.
TAppletsFrame::TAppletsFrame(TMainForm& form, IUserPrompt& prompt)
    : m_form(form), m_prompt(prompt), m_db(std::make_unique<TMainDBManager>(form.Settings().BasesDir)),
      m_applets(std::make_unique<TApplets>(*m_db)), m_forms(new TWebBrowserForms(this))
{
    setObjectName(QStringLiteral("AppletsFrame"));
    // A "file:" address is already a complete URL and is parsed as it stands. Anything else goes
    // through fromUserInput, which also accepts input without a scheme, such as a bare host name.
    OpenExternally = [](const QString& address) {
        const QUrl url = address.startsWith(QLatin1String("file:")) ? QUrl(address) : QUrl::fromUserInput(address);
        QDesktopServices::openUrl(url);
    };
    // An empty result means that the dialog was cancelled; btnApplURLBrowseClick relies on this,
    // and so must any replacement of this function.
    ChooseFile = [this](const QString& startDir) {
        return QFileDialog::getOpenFileName(this, QString(), startDir,
                                            QStringLiteral("%1 (%2)").arg(_("HTML files"), QLatin1String(kHtmlFilter)));
    };

    m_lblList = new QLabel(this);
    lbApplets = new QListWidget(this);
    lbApplets->setObjectName(QStringLiteral("lbApplets"));
    m_lblList->setBuddy(lbApplets);
    m_lblName = new QLabel(this);
    edtApplName = new QLineEdit(this);
    edtApplName->setObjectName(QStringLiteral("edtApplName"));
    m_lblName->setBuddy(edtApplName);
    m_lblURL = new QLabel(this);
    edtApplURL = new QLineEdit(this);
    edtApplURL->setObjectName(QStringLiteral("edtApplURL"));
    m_lblURL->setBuddy(edtApplURL);
    btnApplURLBrowse = new QToolButton(this);
    btnApplURLBrowse->setObjectName(QStringLiteral("btnApplURLBrowse"));
    btnApplURLBrowse->setText(QStringLiteral("..."));
    btnApplAdd = new QPushButton(this);
    btnApplAdd->setObjectName(QStringLiteral("btnApplAdd"));
    btnApplChange = new QPushButton(this);
    btnApplChange->setObjectName(QStringLiteral("btnApplChange"));
    btnApplDelete = new QPushButton(this);
    btnApplDelete->setObjectName(QStringLiteral("btnApplDelete"));
    tblsArrangeWindows = new TTableSelector(this);
    tblsArrangeWindows->setObjectName(QStringLiteral("tblsArrangeWindows"));
    tblsArrangeWindows->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnSendToBack = new QToolButton(this);
    btnSendToBack->setObjectName(QStringLiteral("btnSendToBack"));
    btnSendToBack->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));

    auto* tools = new QHBoxLayout;
    tools->addWidget(m_lblList, 1);
    tools->addWidget(tblsArrangeWindows);
    tools->addWidget(btnSendToBack);
    auto* edit = new QGridLayout;
    edit->addWidget(m_lblName, 0, 0);
    edit->addWidget(edtApplName, 0, 1, 1, 2);
    edit->addWidget(m_lblURL, 1, 0);
    edit->addWidget(edtApplURL, 1, 1);
    edit->addWidget(btnApplURLBrowse, 1, 2);
    edit->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnApplAdd);
    buttons->addWidget(btnApplChange);
    buttons->addWidget(btnApplDelete);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addLayout(tools);
    v->addWidget(lbApplets, 1);
    v->addLayout(edit);
    v->addLayout(buttons);
    setTabOrder(lbApplets, edtApplName);
    setTabOrder(edtApplName, edtApplURL);
    setTabOrder(edtApplURL, btnApplURLBrowse);
    setTabOrder(btnApplURLBrowse, btnApplAdd);
    setTabOrder(btnApplAdd, btnApplChange);
    setTabOrder(btnApplChange, btnApplDelete);

    connect(lbApplets, &QListWidget::currentRowChanged, this, [this] { FocusChanged(); });
    connect(lbApplets, &QListWidget::itemActivated, this, [this] { ShowAppletWindow(); });
    connect(btnApplAdd, &QPushButton::clicked, this, &TAppletsFrame::btnApplAddClick);
    connect(btnApplChange, &QPushButton::clicked, this, &TAppletsFrame::btnApplChangeClick);
    connect(btnApplDelete, &QPushButton::clicked, this, &TAppletsFrame::btnApplDeleteClick);
    connect(btnApplURLBrowse, &QToolButton::clicked, this, &TAppletsFrame::btnApplURLBrowseClick);
    connect(btnSendToBack, &QToolButton::clicked, this, &TAppletsFrame::btnSendToBackClick);
    // The main window is passed as the reference, so the web views are tiled on the screen that
    // shows it, wherever they were before.
    connect(tblsArrangeWindows, &TTableSelector::Selected, this,
            [this](int columns, int rows) { m_forms->Arrange(columns, rows, &m_form); });
    // Comes whenever a web view window is added or destroyed. The rows are rebuilt with the same
    // focus because the bold font of an entry depends on whether its window is open.
    connect(m_forms, &TWebBrowserForms::Changed, this, [this] {
        FillList(lbApplets->currentRow());
        UpdateButtons();
    });

    // The entries are loaded before RetranslateUI, which passes the language on to them, and
    // before FillList, which reads them. The list is still empty during RetranslateUI, so its own
    // refill is skipped and the first fill happens here with the focus on row 0.
    m_applets->Load(m_form.Settings().Lang);
    RetranslateUI();
    FillList(0);
    m_form.SetPageContent(QStringLiteral("Applets"), this);
}

TAppletsFrame::~TAppletsFrame()
{
    for (TWebBrowserForm* f : m_forms->Forms()) {
        f->disconnect(this);
        delete f;
    }
}

void TAppletsFrame::RetranslateUI()
{
    m_lblList->setText(_("Double-click an entry to open it:"));
    m_lblName->setText(_("Name"));
    m_lblURL->setText(_("HTML file path / URL"));
    btnApplURLBrowse->setToolTip(_("Browse..."));
    btnApplAdd->setText(_("Add"));
    btnApplChange->setText(_("Change"));
    btnApplDelete->setText(_("Delete"));
    tblsArrangeWindows->setToolTip(_("Windows arragement"));
    tblsArrangeWindows->SetHeader(_("Windows"));
    btnSendToBack->setToolTip(_("Send to back"));
    // The entries take on the new language before the list is refilled, as the rows copy their
    // names from them. Open web view windows are top-level and are retranslated one by one below.
    m_applets->Retranslate(m_form.Settings().Lang);
    if (lbApplets->count() > 0) FillList(lbApplets->currentRow());
    for (TWebBrowserForm* f : m_forms->Forms()) f->RetranslateUI();
}

void TAppletsFrame::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) RetranslateUI();
    QWidget::changeEvent(event);
}

// Rebuilds all rows from m_applets and puts the focus on the given row. The row is clamped to the
// list: with five entries, 9 becomes 4, and -1 (no current row) becomes 0.
void TAppletsFrame::FillList(int focus)
{
    // Clearing and refilling would otherwise emit currentRowChanged in the middle of the rebuild,
    // and FocusChanged would overwrite the fields from passing rows. As the final setCurrentRow is
    // silenced too, FocusChanged is called by hand at the end.
    const QSignalBlocker block(lbApplets);
    lbApplets->clear();
    for (int i = 0; i < m_applets->Count(); ++i) {
        const TApplet& a = m_applets->At(i);
        auto* item = new QListWidgetItem(a.Name, lbApplets);
        item->setToolTip(a.URL);
        if (a.BuiltIn()) item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        // font() returns a copy, so the changed font has to be set back on the item.
        QFont f = item->font();
        f.setBold(m_forms->FindByID(a.ID) != nullptr);
        item->setFont(f);
    }
    lbApplets->setCurrentRow(qBound(0, focus, lbApplets->count() - 1));
    FocusChanged();
}

// Copies the focused entry into the edit fields, replacing what was typed there. Without a valid
// row the fields keep their text, but the buttons are still updated.
void TAppletsFrame::FocusChanged()
{
    const int row = lbApplets->currentRow();
    if (row >= 0 && row < m_applets->Count()) {
        edtApplName->setText(m_applets->At(row).Name);
        edtApplURL->setText(m_applets->At(row).URL);
    }
    UpdateButtons();
}

void TAppletsFrame::UpdateButtons()
{
    const int row = lbApplets->currentRow();
    // Built-in entries can be opened but not changed or deleted. The range checks come first
    // because At() is reached only with a valid row.
    const bool stored = row >= 0 && row < m_applets->Count() && !m_applets->At(row).BuiltIn();
    btnApplChange->setEnabled(stored);
    btnApplDelete->setEnabled(stored);
    btnSendToBack->setEnabled(!m_forms->Forms().isEmpty());
    tblsArrangeWindows->setEnabled(!m_forms->Forms().isEmpty());
}

void TAppletsFrame::btnApplAddClick()
{
    // Add takes the texts of the fields, whichever row is focused, and its result is the row that
    // gets the focus.
    FillList(m_applets->Add(edtApplName->text(), edtApplURL->text()));
}

void TAppletsFrame::btnApplChangeClick()
{
    const int row = lbApplets->currentRow();
    // Repeats the condition that disables the button, because this public method can also be
    // called directly.
    if (row < 0 || m_applets->At(row).BuiltIn()) return;
    m_applets->Change(row, edtApplName->text(), edtApplURL->text());
    // A window already open for this entry gets the new data for its caption. Its page is not
    // reloaded, so a changed URL takes effect when the entry is next opened in a new window.
    if (TWebBrowserForm* f = m_forms->FindByID(m_applets->At(row).ID)) f->SetApplet(m_applets->At(row));
    FillList(row);
}

void TAppletsFrame::btnApplDeleteClick()
{
    const int row = lbApplets->currentRow();
    if (row < 0 || m_applets->At(row).BuiltIn()) return;
    FillList(m_applets->Delete(row));
}

// Fills the name and address fields from a chosen file. Nothing is stored until Add or Change is
// clicked.
void TAppletsFrame::btnApplURLBrowseClick()
{
    // Start in the folder of the present address when it exists.
    const QString expanded = ExpandAppletURL(edtApplURL->text(), false, m_form.Devices(), m_form.Settings().Lang);
    QString startDir = QDir::currentPath();
    if (!edtApplURL->text().isEmpty() && !AppletURLNamesNoDevice(expanded)) {
        // A relative path is taken from the program folder, while an absolute one stays as it is.
        // A web address turns into a path whose folder normally does not exist, so the dialog then
        // starts in the current directory.
        const QFileInfo current(QDir(ProgramDir()).absoluteFilePath(expanded));
        if (current.absoluteDir().exists()) startDir = current.absolutePath();
    }
    const QString chosen = ChooseFile(startDir);
    if (chosen.isEmpty()) return;
    edtApplURL->setText(AppletPathForList(chosen, ProgramDir()));
    // Drops the last suffix only: "map.v2.html" suggests the name "map.v2". The name is then
    // selected and focused so that typing replaces it.
    edtApplName->setText(QFileInfo(chosen).completeBaseName());
    edtApplName->selectAll();
    edtApplName->setFocus();
}

// Returns the template with its placeholders filled in, or shows a message and returns an empty
// string when it names a missing device. Callers therefore test for empty and need not report the
// error again.
QString TAppletsFrame::ExpandOrTell(const QString& urlTemplate, bool encode)
{
    const QString expanded = ExpandAppletURL(urlTemplate, encode, m_form.Devices(), m_form.Settings().Lang);
    if (AppletURLNamesNoDevice(expanded)) {
        m_prompt.ShowMessage(QString(), _(kNoDevice), IUserPrompt::Icon::Information);
        return QString();
    }
    return expanded;
}

void TAppletsFrame::ShowAppletWindow()
{
    const int row = lbApplets->currentRow();
    if (row < 0 || row >= m_applets->Count()) return;
    const TApplet applet = m_applets->At(row);
    if (!m_form.Settings().SwitchWIW) {
        // A placeholder naming no device is told to the user, never handed on as "1" or "2".
        const QString expanded = ExpandOrTell(applet.URL, true);
        if (!expanded.isEmpty()) OpenExternally(ResolveAppletAddress(expanded, ProgramDir()).Address);
        return;
    }
    // There is at most one window per entry opened from here: an existing one is restored if
    // minimised and brought to the front, keeping its current page and zoom.
    if (TWebBrowserForm* open = m_forms->FindByID(applet.ID)) {
        if (open->isMinimized()) open->showNormal();
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    QString expanded = ExpandOrTell(applet.URL, true);
    // Unlike the external branch, this one still opens a window after the message, with the
    // unexpanded template as its address.
    if (expanded.isEmpty()) expanded = applet.URL;
    auto* window = new TWebBrowserForm(applet, ResolveAppletAddress(expanded, ProgramDir()).Address, &m_form);
    // Registered before it is shown, so that its first activation already reaches m_forms and the
    // entry turns bold.
    m_forms->Add(window);
    window->show();
}

void TAppletsFrame::btnSendToBackClick()
{
    if (m_forms->Forms().isEmpty()) return;
    // Lowering the main window alone need not give the focus to a web view, so the one used last
    // is raised and activated explicitly.
    m_form.lower();
    if (TWebBrowserForm* behind = m_forms->LastActive()) {
        behind->raise();
        behind->activateWindow();
    }
}
