/*
 * Provides the dialog for a note's text and type, the editor for the note types and the preview
 * the editor shows. The editor works on its own copy of the types: moving between rows stores the
 * fields into that copy, and accepting merges it into the settings and saves them. The note dialog
 * reads its type list from the settings and fills it again after the editor was accepted. Types
 * are passed around by ID, because their positions change when types are added or removed.
 */
#include "ui/graphs/NoteDialogs.h"
#include "core/AppSettingsU.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "graphs/GraphNote.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/NoteMarks.h"
#include "ui/widgets/ColorSelector.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The position is the shape's number, which is also its index in the combo box. N_ only marks the
// texts; ApplyTexts translates them, so they follow a change of language.
const char* const kShapeNames[] = {N_("Rectangle"), N_("Circle"), N_("Round rectangle"), N_("Balloon"), N_("Line")};

quint32 PaletteBgr(const QWidget* w, QPalette::ColorRole role) { return ColorBgr(w->palette().color(role)); }

IUserPrompt& PromptOr(IUserPrompt* p) { return p ? *p : UserPrompt(); }

}  // namespace

// ------------------------------------------------------------------------------ TNotePreview

TNotePreview::TNotePreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlPreview"));
    setMinimumSize(200, 80);
    // A plain widget paints its palette's window colour only with this set; without it the white
    // below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void TNotePreview::SetType(const TNoteAppearance& type)
{
    m_type = type;
    update();
}

void TNotePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    TNoteAppearances types;
    TNoteAppearance t = m_type;
    // The type gets ID 1 in a list used just for this painting and the note refers to that ID, so
    // the preview does not depend on the type's real ID or on the settings.
    t.ID = 1;
    types.InsertInOrder(t);
    TGraphNote note;
    note.ChanID = 0;
    note.NoteApprID = 1;
    note.Text = m_type.Name.isEmpty() ? _("Note") : m_type.Name;
    const quint32 channel = BgrOf(0x33, 0x66, 0xFF);
    const TNoteMark mark = MakeNoteMark(note, 1, 0, channel, types);
    // A short piece of a channel's line, the note pinned to its middle point.
    const QRectF area = rect().adjusted(4, 4, -4, -4);
    // The anchor lies 30% from the left and 25% above the bottom: a widget of 200 by 80 has an
    // area of 192 by 72 from (4, 4), which puts the point at (61.6, 58).
    const QPointF anchor(area.left() + area.width() * 0.3, area.bottom() - area.height() * 0.25);
    p.setPen(QPen(BgrColor(channel), 1));
    p.drawLine(QPointF(area.left(), anchor.y() + 6), anchor);
    p.drawLine(anchor, QPointF(area.right(), anchor.y() - 4));
    TNoteGeometry g;
    g.Visible = true;
    g.Anchor = anchor;
    g.Box = NoteBoxRect(mark, NoteTextSize(mark), anchor, area);
    PaintNoteMark(p, mark, g, palette().color(QPalette::WindowText));
}

// --------------------------------------------------------------------- TNoteAppearEditorForm

TNoteAppearEditorForm::TNoteAppearEditorForm(TAppSettings& settings, int selectID, IUserPrompt* prompt, QWidget* owner)
    : QDialog(owner), m_settings(settings), m_prompt(prompt)
{
    setObjectName(QStringLiteral("NoteAppearEditorForm"));
    // All editing happens on this copy, so Cancel has nothing to undo.
    m_copy.Assign(settings.NoteAppearances);

    lstNotes = new QListWidget(this);
    lstNotes->setObjectName(QStringLiteral("lstNotes"));
    lstNotes->setMinimumWidth(190);
    btnAdd = new QToolButton(this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    btnRemove = new QToolButton(this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnRemove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    connect(btnAdd, &QToolButton::clicked, this, &TNoteAppearEditorForm::btnAddClick);
    connect(btnRemove, &QToolButton::clicked, this, &TNoteAppearEditorForm::btnRemoveClick);

    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    cbShape = new QComboBox(this);
    cbShape->setObjectName(QStringLiteral("cbShape"));
    // The items start empty and get their texts in ApplyTexts, which can then change the language
    // without touching the selection.
    for (int i = 0; i < 5; ++i)
        cbShape->addItem(QString());
    edtBorderWidth = new QSpinBox(this);
    edtBorderWidth->setObjectName(QStringLiteral("edtBorderWidth"));
    edtBorderWidth->setRange(0, 20);
    edtBorderRound = new QSpinBox(this);
    edtBorderRound->setObjectName(QStringLiteral("edtBorderRound"));
    edtBorderRound->setRange(0, 500);
    colselLineColor = new TColorSelector(this);
    colselLineColor->setObjectName(QStringLiteral("colselLineColor"));
    colselLineColor->SetAutomaticColor(TNoteAppearance::BlackColor);
    colselBkColor = new TColorSelector(this);
    colselBkColor->setObjectName(QStringLiteral("colselBkColor"));
    // The automatic colours of background and font stand for "no colour" and "window text colour":
    // Show turns those values into them and StoreShown turns them back.
    colselBkColor->SetAutomaticColor(PaletteBgr(this, QPalette::Window));
    colselFontColor = new TColorSelector(this);
    colselFontColor->setObjectName(QStringLiteral("colselFontColor"));
    colselFontColor->SetAutomaticColor(PaletteBgr(this, QPalette::WindowText));
    edtOffsetX = new QSpinBox(this);
    edtOffsetX->setObjectName(QStringLiteral("edtOffsetX"));
    edtOffsetY = new QSpinBox(this);
    edtOffsetY->setObjectName(QStringLiteral("edtOffsetY"));
    for (QSpinBox* e : {edtOffsetX, edtOffsetY}) {
        e->setRange(-200, 200);
        e->setSuffix(QStringLiteral(" px"));
    }
    pnlPreview = new TNotePreview(this);

    auto* form = new QGridLayout;
    // The order must match the labels in ApplyTexts; it also sets the grid rows and the tab order.
    QWidget* fields[] = {edtName, cbShape, edtBorderWidth, edtBorderRound, colselLineColor, colselBkColor,
                         colselFontColor, edtOffsetX, edtOffsetY};
    for (int i = 0; i < 9; ++i) {
        m_labels[i] = new QLabel(this);
        m_labels[i]->setBuddy(fields[i]);
        form->addWidget(m_labels[i], i, 0);
        form->addWidget(fields[i], i, 1);
    }
    form->addWidget(pnlPreview, 9, 0, 1, 2);
    form->setColumnStretch(1, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(lstNotes, 1);
    auto* tools = new QHBoxLayout;
    tools->addWidget(btnAdd);
    tools->addWidget(btnRemove);
    tools->addStretch(1);
    left->addLayout(tools);
    auto* mid = new QHBoxLayout;
    mid->addLayout(left);
    mid->addLayout(form, 1);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TNoteAppearEditorForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TNoteAppearEditorForm::reject);
    auto* root = new QVBoxLayout(this);
    root->addLayout(mid, 1);
    root->addWidget(buttons);

    // List row and index in the copy are the same number throughout the editor, so adding and
    // removing must change both.
    for (int i = 0; i < m_copy.Count(); ++i)
        lstNotes->addItem(LineOf(m_copy.At(i)));
    // Storing comes first, while m_shown still names the row being left; Show then moves it to the
    // new one.
    connect(lstNotes, &QListWidget::currentRowChanged, this, [this](int row) {
        StoreShown();
        Show(row);
    });
    // textEdited comes from typing and not from setText(), so Show does not set this off.
    connect(edtName, &QLineEdit::textEdited, this, [this] {
        // The list line follows the name as it is typed.
        FieldsChanged();
        if (m_shown > 0 && lstNotes->item(m_shown))
            lstNotes->item(m_shown)->setText(LineOf(m_copy.At(m_shown)));
    });
    // The signals from here on are also sent when Show fills the fields; m_filling makes
    // FieldsChanged ignore them.
    connect(cbShape, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { FieldsChanged(); });
    for (QSpinBox* e : {edtBorderWidth, edtBorderRound, edtOffsetX, edtOffsetY})
        connect(e, qOverload<int>(&QSpinBox::valueChanged), this, [this] { FieldsChanged(); });
    for (TColorSelector* c : {colselLineColor, colselBkColor, colselFontColor})
        connect(c, &TColorSelector::ColorChanged, this, [this] { FieldsChanged(); });

    setTabOrder(lstNotes, btnAdd);
    setTabOrder(btnAdd, btnRemove);
    setTabOrder(btnRemove, edtName);
    for (int i = 0; i + 1 < 9; ++i)
        setTabOrder(fields[i], fields[i + 1]);
    setTabOrder(edtOffsetY, buttons);
    ApplyTexts();
    // An ID that is not in the list selects row 0.
    const int row = std::max(0, m_copy.IndexOfID(selectID));
    lstNotes->setCurrentRow(row);
    // Called outright as well, so the fields are filled even if setCurrentRow sends no change.
    Show(row);
}

QString TNoteAppearEditorForm::LineOf(const TNoteAppearance& t) const { return QStringLiteral("%1: %2").arg(t.ID).arg(t.Name); }

int TNoteAppearEditorForm::SelectedID() const { return m_shown >= 0 && m_shown < m_copy.Count() ? m_copy.At(m_shown).ID : 0; }

void TNoteAppearEditorForm::ApplyTexts()
{
    setWindowTitle(_("Note types editor"));
    const char* labels[] = {N_("Name:"),         N_("Shape:"),      N_("Border width:"),
                            N_("Border rounding:"), N_("Line colour:"), N_("Background colour:"),
                            N_("Font colour:"),  N_("Offset X:"),   N_("Offset Y:")};
    for (int i = 0; i < 9; ++i)
        m_labels[i]->setText(_(labels[i]));
    for (int i = 0; i < 5; ++i)
        cbShape->setItemText(i, _(kShapeNames[i]));
    btnAdd->setToolTip(_("Add"));
    btnRemove->setToolTip(_("Remove"));
    for (TColorSelector* c : {colselLineColor, colselBkColor, colselFontColor})
        c->RetranslateUI();
    // The default type stands in row 0, so that line is built again after its name was translated.
    m_copy.RetranslateDefault();
    if (lstNotes->item(0))
        lstNotes->item(0)->setText(LineOf(m_copy.At(0)));
}

void TNoteAppearEditorForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ApplyTexts();
    QDialog::changeEvent(event);
}

void TNoteAppearEditorForm::Show(int row)
{
    m_shown = row;
    if (row < 0 || row >= m_copy.Count())
        return;
    const TNoteAppearance& t = m_copy.At(row);
    // Each setter below can send a change signal. Without this flag the first one would store all
    // fields, most of them still holding the previous type's values, into the type being shown.
    m_filling = true;
    edtName->setText(t.Name);
    // A shape number outside the known ones still gets an entry: 7 shows as 4, the line.
    cbShape->setCurrentIndex(std::clamp<int>(t.Shape, 0, 4));
    edtBorderWidth->setValue(t.BorderW);
    edtBorderRound->setValue(t.BorderRnd);
    colselLineColor->SetColor(t.LineColor);
    // No background colour shows as the window colour, which is stored back as none.
    colselBkColor->SetColor(t.BkColor == TNoteAppearance::NoColor ? colselBkColor->AutomaticColor() : t.BkColor);
    colselFontColor->SetColor(t.FontColor == TNoteAppearance::WindowTextColor ? colselFontColor->AutomaticColor()
                                                                               : t.FontColor);
    edtOffsetX->setValue(t.OffsetX);
    edtOffsetY->setValue(t.OffsetY);
    m_filling = false;
    // Row 0, the default type, can be looked at but neither changed nor removed.
    const bool editable = row > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{edtName, cbShape, edtBorderWidth, edtBorderRound, colselLineColor,
                                                       colselBkColor, colselFontColor, edtOffsetX, edtOffsetY, btnRemove})
        w->setEnabled(editable);
    pnlPreview->SetType(t);
}

void TNoteAppearEditorForm::StoreShown()
{
    TNoteAppearance* t = m_copy.Editable(m_shown);
    // Skips the default type and a row that no longer exists, such as the -1 that btnRemoveClick
    // sets.
    if (!t || m_shown <= 0)
        return;
    t->Name = edtName->text();
    // The combo box reports -1 without a selection, which would become 255 in the unsigned byte.
    t->Shape = static_cast<quint8>(std::max(0, cbShape->currentIndex()));
    t->BorderW = edtBorderWidth->value();
    t->BorderRnd = edtBorderRound->value();
    t->LineColor = colselLineColor->Color();
    const quint32 bk = colselBkColor->Color();
    // Choosing exactly the automatic colour therefore also means none, and the type has no fixed
    // background.
    t->BkColor = bk == colselBkColor->AutomaticColor() ? TNoteAppearance::NoColor : bk;
    const quint32 font = colselFontColor->Color();
    t->FontColor = font == colselFontColor->AutomaticColor() ? TNoteAppearance::WindowTextColor : font;
    t->OffsetX = edtOffsetX->value();
    t->OffsetY = edtOffsetY->value();
}

void TNoteAppearEditorForm::FieldsChanged()
{
    if (m_filling)
        return;
    StoreShown();
    if (m_shown >= 0 && m_shown < m_copy.Count())
        pnlPreview->SetType(m_copy.At(m_shown));
}

void TNoteAppearEditorForm::btnAddClick()
{
    // Stores first, because the new type starts as a copy of the one shown and must have its
    // latest values.
    StoreShown();
    TNoteAppearance t = m_shown >= 0 && m_shown < m_copy.Count() ? m_copy.At(m_shown) : TNoteAppearance();
    // Gaps are not filled: with IDs 0, 1 and 4 the new type gets 5.
    t.ID = m_copy.HighestID() + 1;
    // The translated text carries a %d, which QString::arg() does not know, so it is replaced by
    // hand.
    t.Name = _("Note type %d").replace(QStringLiteral("%d"), QString::number(t.ID));
    const int at = m_copy.InsertInOrder(t);
    lstNotes->insertItem(at, LineOf(t));
    // Runs the row handler, which shows the new type and enables its fields before the name gets
    // the focus.
    lstNotes->setCurrentRow(at);
    edtName->setFocus();
    edtName->selectAll();
}

void TNoteAppearEditorForm::btnRemoveClick()
{
    const int row = m_shown;
    if (row <= 0 || !m_copy.RemoveAt(row))
        return;
    m_shown = -1;  // nothing to store: it is gone
    // takeItem() hands the item over, so it is deleted here. It can also move the current row and
    // run the row handler, which with the old m_shown would write the removed type's fields into
    // the type that took its place.
    delete lstNotes->takeItem(row);
    // The next type moves up into the free row; after the last one the row above is taken. With
    // four types, removing row 1 shows row 1 again, removing row 3 shows row 2.
    const int next = std::min(row, m_copy.Count() - 1);
    lstNotes->setCurrentRow(next);
    // The row handler may have run while the list still had the old row numbers, and setCurrentRow
    // sends nothing if the row is already current, so the fields are filled again here.
    Show(next);
}

void TNoteAppearEditorForm::accept()
{
    // Takes in whatever the fields hold before the merge.
    StoreShown();
    TNoteAppearances before;
    // Kept for the way back: the merge changes the settings in memory before saving can fail.
    before.Assign(m_settings.NoteAppearances);
    m_settings.NoteAppearances.MergeFrom(m_copy);
    try {
        m_settings.SaveNoteAppearances();
    } catch (const std::exception& e) {
        // Not stored: the program keeps the types the database has.
        m_settings.NoteAppearances.Assign(before);
        PromptOr(m_prompt).ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        // The dialog stays open with its copy unchanged, so the user can try again or cancel.
        return;
    }
    QDialog::accept();
}

// --------------------------------------------------------------------------- TCustomNoteForm

TCustomNoteForm::TCustomNoteForm(TAppSettings& settings, bool editMode, IUserPrompt* prompt, QWidget* owner)
    : QDialog(owner), m_settings(settings), m_editMode(editMode), m_prompt(prompt)
{
    setObjectName(QStringLiteral("CustomNoteForm"));
    lblQuestion = new QLabel(this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    memText = new QPlainTextEdit(this);
    memText->setObjectName(QStringLiteral("memText"));
    // Tab leaves the text for the next field instead of putting a tab character into the note.
    memText->setTabChangesFocus(true);
    memText->setMinimumHeight(60);
    m_lblType = new QLabel(this);
    cbAppearance = new QComboBox(this);
    cbAppearance->setObjectName(QStringLiteral("cbAppearance"));
    cbAppearance->setMinimumWidth(180);
    m_lblType->setBuddy(cbAppearance);
    btnEdit = new QPushButton(this);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    // Keeps this button from becoming the dialog's default one, so that Enter does not open the
    // types editor.
    btnEdit->setAutoDefault(false);
    connect(btnEdit, &QPushButton::clicked, this, &TCustomNoteForm::btnEditClick);
    rgCreateNoteFor = new QGroupBox(this);
    rgCreateNoteFor->setObjectName(QStringLiteral("rgCreateNoteFor"));
    // Both buttons have the group box as parent, which makes them exclude each other.
    rbForChannel = new QRadioButton(rgCreateNoteFor);
    rbForChannel->setObjectName(QStringLiteral("rbForChannel"));
    rbForAll = new QRadioButton(rgCreateNoteFor);
    rbForAll->setObjectName(QStringLiteral("rbForAll"));
    auto* rg = new QVBoxLayout(rgCreateNoteFor);
    rg->addWidget(rbForChannel);
    rg->addWidget(rbForAll);
    rgCreateNoteFor->setVisible(!editMode);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(m_lblType);
    typeRow->addWidget(cbAppearance, 1);
    typeRow->addWidget(btnEdit);
    auto* root = new QVBoxLayout(this);
    root->addWidget(lblQuestion);
    root->addWidget(memText, 1);
    root->addLayout(typeRow);
    root->addWidget(rgCreateNoteFor);
    root->addWidget(buttons);
    setTabOrder(memText, cbAppearance);
    setTabOrder(cbAppearance, btnEdit);
    setTabOrder(btnEdit, rbForChannel);
    setTabOrder(rbForChannel, rbForAll);
    setTabOrder(rbForAll, buttons);
    // The room for the channel choice is added only when a note is added; in edit mode that box is
    // hidden.
    resize(420, editMode ? 155 : 155 + rgCreateNoteFor->sizeHint().height());
    FillTypes(0);
    ApplyTexts();
    memText->setFocus();
}

void TCustomNoteForm::ApplyTexts()
{
    setWindowTitle(m_editMode ? _("Edit note") : _("Add note"));
    buttons->button(QDialogButtonBox::Ok)->setText(m_editMode ? _("OK") : _("Add"));
    buttons->button(QDialogButtonBox::Cancel)->setText(_("Cancel"));
    m_lblType->setText(_("Note type:"));
    btnEdit->setText(_("Edit..."));
    rgCreateNoteFor->setTitle(_("Create note"));
    // Remembered because filling the list again clears the selection.
    const int id = TypeID();
    m_settings.NoteAppearances.RetranslateDefault();
    FillTypes(id);
}

void TCustomNoteForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ApplyTexts();
    QDialog::changeEvent(event);
}

void TCustomNoteForm::FillTypes(int selectID)
{
    const TNoteAppearances& types = m_settings.NoteAppearances;
    cbAppearance->clear();
    // Each entry carries its type's ID, so the selection can be found again when positions have
    // changed.
    for (int i = 0; i < types.Count(); ++i)
        cbAppearance->addItem(types.At(i).Name, types.At(i).ID);
    SelectTypeID(selectID);
}

void TCustomNoteForm::SetQuestion(const QString& question) { lblQuestion->setText(question); }

void TCustomNoteForm::SetChoices(const QString& forChannel, bool forChannelEnabled, const QString& forAll,
                                 bool forAllEnabled, bool forAllChosen)
{
    rbForChannel->setText(forChannel);
    rbForChannel->setEnabled(forChannelEnabled);
    rbForAll->setText(forAll);
    rbForAll->setEnabled(forAllEnabled);
    (forAllChosen ? rbForAll : rbForChannel)->setChecked(true);
}

void TCustomNoteForm::SetText(const QString& text)
{
    memText->setPlainText(text);
    // With everything selected, typing replaces the old text at once.
    memText->selectAll();
}

void TCustomNoteForm::SelectTypeID(int id)
{
    const int i = cbAppearance->findData(id);
    // A type that no longer exists falls back to the first entry: a note of a removed type 7 opens
    // with entry 0.
    cbAppearance->setCurrentIndex(i >= 0 ? i : 0);
}

QString TCustomNoteForm::Text() const { return memText->toPlainText(); }
// An empty list has no current entry and gives 0.
int TCustomNoteForm::TypeID() const { return cbAppearance->currentIndex() >= 0 ? cbAppearance->currentData().toInt() : 0; }
bool TCustomNoteForm::ForAllChannels() const { return rbForAll->isChecked(); }

void TCustomNoteForm::btnEditClick()
{
    const int id = TypeID();
    TNoteAppearEditorForm editor(m_settings, id, m_prompt, this);
    bool ok;
    // The callback takes the place of the modal run, and the outcome is then read from the editor,
    // which it has to accept for the list to be refreshed.
    if (OnEditorOpen) {
        OnEditorOpen(editor);
        ok = editor.result() == QDialog::Accepted;
    } else {
        ok = editor.exec() == QDialog::Accepted;
    }
    // A cancelled editor leaves the settings' types alone, so the list is still right. After an
    // accepted one the selected type may be gone, and FillTypes then selects the first.
    if (ok)
        FillTypes(id);
}
