#pragma once
#include "core/DateTimeU.h"
#include "storage/SampleQueries.h"
#include "ui/PrintSetup.h"
#include "ui/reports/ReportGrid.h"
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class IReportDialogs;
class IUserPrompt;
class TAppSettings;
class TCollapsiblePanel;
class TGroupLog;
class TMeasData;
class TReportTableModel;
class TTimeLine;

// The right-hand side of the report page: the "Data filtering" panel (time line, pickers,
// earlier/later, lock, the "Advanced" panel with automatic generation, the omit-samples
// button and "Generate"), and the report pages (pgcReport) with the table page: the log
// caption, the grid over the report dataset, "Export to file..." and "Print...".
//
// The main window drives it:
//   SetLog(log)                  the focused item of the log tree changed (null: not a log)
//   actGenerateDBGridExecute()   "Generate" and a double click on a log
//   CurrentDeviceDataUpdated()   new data of the focused log's device was merged
//   UpdateOmitSamplesButtonFromSettings() / UpdateSelectedSamplesForPickers()  after the
//                                settings page changed the display settings
// and may set the hooks OnGenerated (hand the log to the graph), OnOmitModeChanged (refresh
// the settings page) and OnDisplaySettings (open the "Display" page of the program settings).
//
// Thread: main thread only. Not owned: the settings, the report data (TMeasData: the frame
// makes its own when none is given), the prompt and the dialogs (null: UserPrompt() and the
// real file dialogs); the focused and report logs belong to the configuration model: call
// SetLog(nullptr) before freeing them.
class TReportFrame : public QWidget {
    Q_OBJECT
public:
    TReportFrame(TAppSettings& settings, TMeasData* meas = nullptr, IUserPrompt* prompt = nullptr,
                 IReportDialogs* dialogs = nullptr, QWidget* parent = nullptr);
    ~TReportFrame() override;

    // --- what the main window calls ---
    void SetLog(TGroupLog* log);
    TGroupLog* FocusedLog() const { return m_log; }
    TGroupLog* ReportLog() const { return m_reportLog; }
    // After the configuration was reloaded: lets go of logs the model no longer holds, so
    // the frame never keeps a pointer to a freed log.
    void ForgetLogsNotIn(const std::function<bool(const TGroupLog*)>& stillLoaded);
    void actGenerateDBGridExecute();
    void CurrentDeviceDataUpdated();
    void RefreshTimeFilter(bool changeRange, bool afterDownload);
    void UpdateOmitSamplesButtonFromSettings();
    void UpdateSelectedSamplesForPickers();
    void RetranslateUI();
    QSize minimumSizeHint() const override;
    // Side by side (the "Advanced" panel right of the time filter, the selection length
    // between the pickers) when the width allows it, else one below the other.
    bool IsNarrowArrangement() const { return m_narrow; }

    // --- operations of the time filter ---
    void UpdateSelectedSamples(TDateTime startTime, TDateTime endTime);
    void SetSelection(bool startChanged);
    void DrawSelectionTimeRange();
    void ZoomToSelection();
    // The selection and report records.
    const TReportRange& SelectionRange() const { return m_selRange; }
    const TReportRange& ReportRange() const { return m_reportRange; }
    TMeasData& Meas() const { return *m_meas; }
    TReportTableModel* ReportModel() const { return m_model; }

    // --- event handlers (public so that tests and menus reach them) ---
    void btnEarlierPeriodClick();
    void btnLaterPeriodClick();
    void btnExportToFileClick();
    // "Print...": the report table to a printer, a preview or a PDF file (ReportPrint.cpp).
    void btnPrintTableClick(TPrintTarget target);
    void btnOmitSamplesModeClick();
    void mnuiOmitSamplesModeClick(int style);
    // "Select range" items: groupIndex 1 "Since selected", 2 "Since last" / "All measurements".
    void mnuiSelectRangeClick(int code, int groupIndex);
    // "View" items: groupIndex 3 "Since selected", 4 "Since last" / "All measurements".
    void mnuiTLViewClick(int code, int groupIndex);
    void mnuiTLVSelectionClick();
    // Checks the view item that matches the visible range (run when the menu opens).
    void pmenuTimeLinePopup();
    // Opens pmenuTimeLine at a point of the time line (right click); the time under it
    // becomes the menu's reference time.
    void PopupTimeLineMenu(const QPoint& pos);
    // The menu's reference time: the one under the right click, or none (0).
    void SetMenuMouseTime(TDateTime t) { m_menuTime = t; }

    // A generation is running: its progress row shows and only "Cancel" (or Esc) reaches the
    // main window until it ends.
    bool IsGenerating() const { return m_generation != nullptr; }
    // Cancels a running generation at its next progress step; the report shown stays.
    void CancelGeneration();

    // Hooks.
    std::function<void(TGroupLog*)> OnGenerated;
    // Each time a running generation reports its share read (0..1), after the progress row
    // was updated and before pending events are handled.
    std::function<void(double share)> OnGenerateProgress;
    std::function<void()> OnOmitModeChanged;
    std::function<void()> OnDisplaySettings;

    // Controls addressed by name.
    TCollapsiblePanel* pnlMeasFilter = nullptr;
    QGroupBox* gbFilterTime = nullptr;
    QLabel* lblMeasSelection = nullptr;
    QLabel* lblTLLoggingPeriod = nullptr;
    QLabel* lblTLTotalSamples = nullptr;
    QLabel* lblTLSelectedSamples = nullptr;
    QLabel* lblSelectedTimeRange = nullptr;
    TTimeLine* TimeLine = nullptr;
    QDateTimeEdit* dtpStartDateTime = nullptr;
    QDateTimeEdit* dtpEndDateTime = nullptr;
    QToolButton* btnEarlierPeriod = nullptr;
    QToolButton* btnLaterPeriod = nullptr;
    QToolButton* btnLockTimeRange = nullptr;
    QWidget* pnlTLCenterButtons = nullptr;
    QGroupBox* pnlGenerateAdw = nullptr;
    QCheckBox* chbAutoGenerate = nullptr;
    QToolButton* btnOmitSamplesMode = nullptr;
    QMenu* pmenuOmitMode = nullptr;
    QAction* mnuiOMDisplaySettings = nullptr;
    QAction* actGenerateDBGrid = nullptr;
    QPushButton* btnGenerate = nullptr;
    QMenu* pmenuTimeLine = nullptr;
    QMenu* mnuiTLView = nullptr;
    QMenu* mnuiTLSelectRange = nullptr;
    // The progress of a running generation: caption, bar (the share of the range read), "Cancel".
    QWidget* pnlGenerateProgress = nullptr;
    QLabel* lblGenerateProgress = nullptr;
    QProgressBar* pbGenerate = nullptr;
    QPushButton* btnCancelGenerate = nullptr;
    QTabWidget* pgcReport = nullptr;
    QWidget* tsRepTable = nullptr;
    QLabel* lblReport = nullptr;
    // Above the table: says when the report is cut at the display limit or empty.
    QLabel* lblReportNotice = nullptr;
    QWidget* pnlDBGrid = nullptr;
    TReportGrid* dbgrReport = nullptr;
    QPushButton* btnExportToFile = nullptr;
    QPushButton* btnPrintTable = nullptr;

    // The view items of pmenuTimeLine: [0] "Selection", [1] "All measurements", then "Since
    // selected" codes 1..12 and "Since last" codes 1..12, each with property "code" and
    // "groupIndex".
    QList<QAction*> ViewActions() const { return m_viewActions; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kAdvancedWidth = 190;
    void ArrangeForWidth(int width, bool force);
    void TextsChanged();
    void PlaceSummary(bool narrow, int width);
    int NarrowMinimumWidth() const;
    void CreateControls();
    void CreateTimeLineMenu();
    void CreateOmitMenu();
    void TimeLineSectionPositionChanging(TDateTime start, TDateTime end);
    void TimeLineSectionPositionChanged(TDateTime start, TDateTime end);
    void TimeLineMouseUp(Qt::MouseButton button, const QPoint& pos);
    void dtpStartDateTimeChange();
    void dtpEndDateTimeChange();
    void chbAutoGenerateClick();
    void SetPickers(TDateTime start, TDateTime end);
    TDateTime PickerTime(const QDateTimeEdit* dtp) const;
    void RebuildPartSections();
    void UpdatePowerMarks(TDateTime start, TDateTime end);
    TReportSettings CurrentReportSettings() const;
    QString LogPathCaption(const char* title, const TGroupLog* log) const;
    IUserPrompt& Prompt() const;
    // Total range of the log: first sample to last sample + 1 s, truncated to seconds.
    TDateTime FirstSampleTime() const;
    TDateTime LastSampleEnd() const;
    // ReportGenerate.cpp: the report of m_log over the selection, with the progress row.
    void GenerateReport();
    // The notice above the table for the report shown (empty when it is whole).
    QString ReportNoticeText() const;
    void ShowReportNotice();

    TAppSettings& m_settings;
    std::unique_ptr<TMeasData> m_ownMeas;
    TMeasData* m_meas;
    IUserPrompt* m_prompt;
    std::unique_ptr<IReportDialogs> m_ownDialogs;
    IReportDialogs* m_dialogs;
    TReportTableModel* m_model = nullptr;
    TGroupLog* m_log = nullptr;
    TGroupLog* m_reportLog = nullptr;
    const void* m_partsBuiltFrom = nullptr;  // first part object of the last part-section build
    TReportRange m_selRange;
    TReportRange m_reportRange;
    TDateTime m_menuTime = 0;
    QBoxLayout* m_filterRow = nullptr;
    QBoxLayout* m_adwLayout = nullptr;
    QHBoxLayout* m_pickRow = nullptr;
    QHBoxLayout* m_centerRow = nullptr;
    QGridLayout* m_infoGrid = nullptr;
    bool m_narrow = false;
    int m_wideMinWidth = 0;
    bool m_reportCut = false;        // cut at MaxMeasShow rows before the end of its range
    TDateTime m_reportLastTime = 0;  // time of the report's last row
    bool m_settingPickers = false;
    QList<QAction*> m_viewActions;
    class TGeneration;
    TGeneration* m_generation = nullptr;  // the running generation (lives on its stack)
    TGroupLog* m_generatingLog = nullptr;  // its log, until it ends or a reload frees the log
};
