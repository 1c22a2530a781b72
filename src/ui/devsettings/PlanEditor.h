#pragma once
#include <QGroupBox>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

// The group "Download logs automatically" of the device page: the template list, the plan
// edit (only plan characters can be typed), the status that marks the position of an error,
// the next download time and the "Details" link. Checking the box, choosing a template and
// editing the plan validate it; a valid plan emits PlanChanged (the page then offers
// "Save"). The texts and rules of the plan come from comm/PlanEditing.
//
// Thread: main thread only. A child of the device page.
class TPlanEditor : public QGroupBox {
    Q_OBJECT
public:
    explicit TPlanEditor(QWidget* parent = nullptr);

    // Fills the editor from a device: its stored plan, whether the stored plan is in use
    // (network service and automatic download set), and the automatic download flag.
    void Load(const QString& savedPlan, bool savedPlanActive, bool autoDownload);
    // Whether the surrounding "Ethernet capabilities" box is checked (the edit's plan shows a
    // next time only then); asked at every check.
    std::function<bool()> ServiceChecked;

    QString PlanText() const;
    // 0 when the edit holds a valid plan, else the position of the first wrong character.
    int InvalidPosition() const;
    // Validates the edit and updates the status and the next time (see the class comment).
    void CheckPlan();
    void RetranslateUI();

    QComboBox* cbDevNetDLATemplate = nullptr;
    QLineEdit* edtDevNetDLAPlan = nullptr;
    QLabel* lblDevNetDLAPlanStatus = nullptr;
    QLabel* lblDevNetDLANextDLTime = nullptr;
    QLabel* lblDevNetDLAURL = nullptr;

signals:
    // The plan was checked and is valid (after an edit, a template or the box).
    void PlanChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TemplateChosen(int index);
    void UpdateEditEnabled();
    QString m_savedPlan;
    bool m_savedActive = false;
    bool m_loading = false;
};
