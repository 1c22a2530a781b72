#pragma once
#include "core/SettingsDraft.h"
#include <QImage>
#include <QWidget>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QToolButton;
class IUserPrompt;
class TAppSettings;
class TIPAddressEdit;
class TMainForm;

// The program settings page ("Settings" of the left menu): five tabs of controls over a
// working copy of the program-wide settings, and "Save", "Default", "Undo".
//   Application           data folder chooser (shows the folder that holds "bases"), language
//                         with flags, number of closed logs to cache
//   Display               omit-samples group with the display style, display limit
//   Ethernet              domain, first IP address and port proposed for a new device
//   Current measurements  device asking interval with its note, averaging method
//   Printout              first-page banner with preview, "Open...", "Delete Banner"
// Nothing takes effect before "Save": the values are checked as a whole first (a port that is
// not a number stops the save before any value is taken), then taken into the settings and
// stored; a new language retranslates every open window at once (RetranslateOpenWindows); a
// new data folder offers the main window's restart.
//
// Hooks for the rest of the program:
//   CMAskIntervalChanged(ms)  sent when a save changed the polling interval of current
//                             measurements: connect the poller's SetInterval to it
//   SettingsSaved()           sent after every save that was stored
//   ChooseFolder, ChoosePicture  the dialogs (tests answer them); empty: the real dialogs
//
// Thread: main thread only. The settings, the main window and the prompt are not owned
// (null prompt: UserPrompt(); null form: no restart is offered, as in tests of the page alone).
class TSettingsFrame : public QWidget {
    Q_OBJECT
public:
    TSettingsFrame(TAppSettings& settings, TMainForm* form = nullptr, IUserPrompt* prompt = nullptr,
                   QWidget* parent = nullptr);
    // Makes a frame for the main window's "ConfSettings" page and wires it to the window: the
    // page refills it when shown, the report page's omit-samples button and its "display
    // settings" item reach it.
    static TSettingsFrame* AttachTo(TMainForm& form, IUserPrompt* prompt);

    // --- what the page does ---
    void UpdateGUIFromSettings();
    // The controls as a draft (the display limit clamped, the interval as entered).
    TSettingsDraft DraftFromGUI() const;
    // Takes the controls into the settings object (not stored). Raises ESettingsInputError
    // before anything is taken when a value cannot be.
    TSettingsDraft::TChanges UpdateSettingsFromGUI();
    void UpdateGUIOmitSamplesMode();
    // Loads a banner picture into the preview; false (with the error shown, the banner
    // unchanged) when it does not load.
    bool LoadPrintBanner(const QString& path);
    void ApplyTexts();
    // The page became visible: the controls show the settings again.
    void PageShown();
    // Shows a tab: 0 Application, 1 Display, 2 Ethernet, 3 Current measurements, 4 Printout.
    void ShowTab(int index);

    // --- the buttons and menu items; true when the action was carried out ---
    bool btnSaveClick();
    void btnDefaultClick();
    void btnUndoClick();
    void btnBasesDirClick();
    void btnPrintPictureDlgClick();
    void mnuiPrintBannerDeleteClick();

    std::function<QString(const QString& title, const QString& folder)> ChooseFolder;
    std::function<QString(const QString& title, const QString& folder, const QString& filter)> ChoosePicture;

    // The picture dialog's filter in the form of the file dialog.
    static QString PictureFilter();

    // Controls addressed by name.
    QLabel* lblSettingsTitle = nullptr;
    QTabWidget* pgcSettings = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDefault = nullptr;
    QPushButton* btnUndo = nullptr;
    // Application
    QLabel* lblBasesDir = nullptr;
    QLineEdit* fldedtBasesDir = nullptr;
    QToolButton* btnBasesDir = nullptr;
    QLabel* lblLang = nullptr;
    QComboBox* cbLang = nullptr;
    QLabel* lblLogsPerGroupBufferLimit = nullptr;
    QSpinBox* seLogsPerGroupBufferLimit = nullptr;
    // Display
    QGroupBox* gbOmitSamplesMode = nullptr;
    QLabel* lblDisplayStyle = nullptr;
    QComboBox* cbDisplayStyle = nullptr;
    QLabel* lblMaxMeasShow = nullptr;
    QSpinBox* seMaxMeasShow = nullptr;
    // Ethernet
    QGroupBox* gbTCPDefaults = nullptr;
    QLabel* lblTCPDefaultDomain = nullptr;
    QLineEdit* edtTCPDefaultDomain = nullptr;
    QLabel* lblTCPFirstIP = nullptr;
    TIPAddressEdit* edtipTCPFirstIP = nullptr;
    QLabel* lblTCPDefaultPort = nullptr;
    QLineEdit* edtTCPDefaultPort = nullptr;
    // Current measurements
    QGroupBox* gbCMCommunication = nullptr;
    QLabel* lblSetCMAskDevices = nullptr;
    QTimeEdit* dtpSetCMAskDevices = nullptr;
    QLabel* lblSetCMAskDevicesNote = nullptr;
    QGroupBox* gbCMDisplay = nullptr;
    QLabel* lblSetCMAvgCalcMethod = nullptr;
    QComboBox* cbbSetCMAvgCalcMethod = nullptr;
    // Printout
    QGroupBox* gbPrintBanner = nullptr;
    QLabel* imgPrintBanner = nullptr;
    QLabel* lblPrintBannerPath = nullptr;
    QPushButton* btnPrintPictureDlg = nullptr;
    QMenu* pmenuPrintBanner = nullptr;
    QAction* mnuiPrintBannerDelete = nullptr;

signals:
    void CMAskIntervalChanged(int ms);
    void SettingsSaved();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* CreateApplicationTab();
    QWidget* CreateDisplayTab();
    QWidget* CreateEthernetTab();
    QWidget* CreateCurrMeasTab();
    QWidget* CreatePrintoutTab();
    QSpinBox* NewSpinEdit(const char* name, QWidget* parent, int minimum, int maximum, int step, int largeStep);
    void ShowDraft(const TSettingsDraft& d);
    void ShowBanner(const QImage& picture, const QString& path);
    void SetEdited(bool edited);
    void Edited();
    int IntervalMSFromGUI() const;
    void FocusControlOf(const QString& key);
    IUserPrompt& Prompt() const;

    TAppSettings& m_settings;
    TMainForm* m_form;
    IUserPrompt* m_prompt;
    QImage m_banner;        // the picture the preview shows (not turned)
    QString m_bannerPath;   // its file; empty: no banner
    bool m_filling = false; // controls are being filled: their signals are not edits
};
