#pragma once
#include "graphs/NoteAppearances.h"
#include <QDialog>
#include <QWidget>
#include <functional>

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TColorSelector;
class TAppSettings;
class IUserPrompt;

// A note type drawn as a note of a channel would be (the note types editor's preview).
class TNotePreview : public QWidget {
public:
    explicit TNotePreview(QWidget* parent = nullptr);
    void SetType(const TNoteAppearance& type);
    QSize sizeHint() const override { return QSize(220, 90); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TNoteAppearance m_type;
};

// The "Note types editor": works on a copy of the program's note types; OK stores the shown
// entry, merges the copy into the program's list and saves it to the main database.
// Thread: main thread. The settings are not owned; owned by the window that opens it.
class TNoteAppearEditorForm : public QDialog {
    Q_OBJECT
public:
    TNoteAppearEditorForm(TAppSettings& settings, int selectID, IUserPrompt* prompt, QWidget* owner);

    const TNoteAppearances& Copy() const { return m_copy; }
    // The ID of the entry shown.
    int SelectedID() const;
    void ApplyTexts();

    QListWidget* lstNotes;
    QLineEdit* edtName;
    QComboBox* cbShape;
    QSpinBox* edtBorderWidth;
    QSpinBox* edtBorderRound;
    TColorSelector* colselLineColor;
    TColorSelector* colselBkColor;
    TColorSelector* colselFontColor;
    QSpinBox* edtOffsetX;
    QSpinBox* edtOffsetY;
    QToolButton* btnAdd;
    QToolButton* btnRemove;
    TNotePreview* pnlPreview;
    QDialogButtonBox* buttons;

    void btnAddClick();
    void btnRemoveClick();
    void accept() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void Show(int row);
    void StoreShown();
    void FieldsChanged();
    QString LineOf(const TNoteAppearance& t) const;

    TAppSettings& m_settings;
    IUserPrompt* m_prompt;
    TNoteAppearances m_copy;
    int m_shown = -1;
    bool m_filling = false;
    QLabel* m_labels[9] = {};
};

// The note dialog (TCustomNoteForm): the text, the note type with "Edit...", and in add mode
// the choice between the nearest channel and all channels.
// Thread: main thread. Owned by the graph window that opens it.
class TCustomNoteForm : public QDialog {
    Q_OBJECT
public:
    TCustomNoteForm(TAppSettings& settings, bool editMode, IUserPrompt* prompt, QWidget* owner);

    // The question, the choice texts and which are enabled and chosen (add mode).
    void SetQuestion(const QString& question);
    void SetChoices(const QString& forChannel, bool forChannelEnabled, const QString& forAll, bool forAllEnabled,
                    bool forAllChosen);
    void SetText(const QString& text);       // all selected
    void SelectTypeID(int id);               // the first entry when the ID is gone
    QString Text() const;
    int TypeID() const;                      // 0 when none is chosen
    bool ForAllChannels() const;
    void ApplyTexts();
    // Opens the note types editor on the chosen type; after OK the list is filled again.
    void btnEditClick();
    // Tests answer the editor here; null runs it modally.
    std::function<void(TNoteAppearEditorForm&)> OnEditorOpen;

    QLabel* lblQuestion;
    QPlainTextEdit* memText;
    QComboBox* cbAppearance;
    QPushButton* btnEdit;
    QGroupBox* rgCreateNoteFor;
    QRadioButton* rbForChannel;
    QRadioButton* rbForAll;
    QDialogButtonBox* buttons;

protected:
    void changeEvent(QEvent* event) override;

private:
    void FillTypes(int selectID);

    TAppSettings& m_settings;
    bool m_editMode;
    IUserPrompt* m_prompt;
    QLabel* m_lblType;
};
