#pragma once
#include <QDialog>
#include <QList>
#include <QPair>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTreeWidget;

// The reference dialog (TEditReferenceForm): in create mode "Create reference" with the source
// of data and "Show after creation"; in edit mode "Edit reference" with name and description.
// Thread: main thread; owned by the window that opens it.
class TEditReferenceForm : public QDialog {
    Q_OBJECT
public:
    TEditReferenceForm(bool createMode, QWidget* owner);

    void SetName(const QString& name);  // all selected
    void SetDescription(const QString& text);
    QString Name() const;
    QString Description() const;
    bool FromCurrentView() const;
    bool ShowAfterCreation() const;
    void ApplyTexts();

    QLineEdit* edtName;
    QPlainTextEdit* memDescr;
    QGroupBox* rgSourceData;
    QRadioButton* rbCurrentView;
    QRadioButton* rbAllData;
    QCheckBox* chbShowAfterCreation;
    QDialogButtonBox* buttons;

protected:
    void changeEvent(QEvent* event) override;

private:
    bool m_create;
    QLabel* m_lblName;
    QLabel* m_lblDescr;
};

// "Reference information": label and value rows.
class TRefLogInfoDialog : public QDialog {
    Q_OBJECT
public:
    TRefLogInfoDialog(const QList<QPair<QString, QString>>& rows, QWidget* owner);
    QTreeWidget* lstInfo;
};
