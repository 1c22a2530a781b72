#pragma once
#include "graphs/ChartMan.h"
#include "graphs/GraphNote.h"
#include "graphs/GraphView.h"
#include "ui/PrintSetup.h"
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPagedPaintDevice;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class IUserPrompt;
class TAppSettings;
class TGraphChart;
class TGraphLegend;
class TGroupLog;
class TLogReference;
class TReportDataset;
struct TReportRange;

// The file dialog and shell call of the graph window, behind an interface so that tests answer
// them. Main thread only.
class IGraphDialogs {
public:
    virtual ~IGraphDialogs() = default;
    // The picture save dialog: start folder, proposed name, the filters ("Portable Network
    // Graphics (*.png)", ...); filterIndex (1-based) in: the proposed type, out: the chosen one.
    // Asks before overwriting. Empty when cancelled.
    virtual QString AskSavePicture(const QString& folder, const QString& fileName, const QStringList& filters,
                                   int& filterIndex) = 0;
    virtual bool OpenWithDefaultProgram(const QString& file) = 0;
};

// Where a graph window's cursor is, for the chart pop-up and the note hooks.
struct TGraphCursorHit {
    int PointIndex = -1;   // clamped to 0 .. N-1
    int Channel = -1;      // the channel hit (within 4 px), or -1
    QPoint Pos;            // in chart pixels
};

// A graph window: a log or a reference drawn by its TChartMan on a TGraphChart, with the
// tool bar, the time label, the legend panel, the chart pop-up, docking into the main window's
// report tabs and floating, copying, saving and printing the picture.
//
// Thread: main thread. Owns its TChartMan, chart and legend. Not owned: the settings, the
// samples dataset (the main window's report data, or the reference graph's own), the report
// record, the log or reference shown (the configuration model / the reference list: call
// ClearGraph before freeing them), the prompt and the dialogs (null: UserPrompt() and the real
// dialogs).
class TGraphForm : public QWidget {
    Q_OBJECT
public:
    // mainGraph: the main window's graph of the report (icon "ZICO_GRAPH", "Create reference"
    // shown); otherwise a reference graph.
    TGraphForm(TAppSettings& settings, bool mainGraph, IUserPrompt* prompt = nullptr, IGraphDialogs* dialogs = nullptr,
               QWidget* parent = nullptr);
    ~TGraphForm() override;

    bool IsMainGraph() const { return m_mainGraph; }
    // Once at creation: the samples, and for the main graph the report record.
    void AssignSamples(const TReportDataset* samples);
    void AssignReportRange(const TReportRange* range);

    // The hand-over of a generated report: show the log, read its notes, rebuild.
    void ShowLog(TGroupLog* log);
    // A reference with its notes.
    void ShowReference(TLogReference* ref, const TGraphNotes& notes);
    // Rebuild and (for a new source) the legend; tool bar and time label shown.
    void ShowData();
    void ClearGraph();
    void ApplyTexts();

    // Docking into the main window's report tabs.
    void SetDockTarget(QTabWidget* tabs) { m_tabs = tabs; }
    void DockIntoMain();
    void Undock(const QPoint& globalPos);
    bool IsDocked() const;
    // Whether a floating window let go with the cursor at globalPos lands in the main window's
    // report pages (and docks there).
    bool OverDockArea(const QPoint& globalPos) const;
    // A floating window that came to rest with the cursor over the report pages docks.
    void DockIfDropped();

    // Pictures and printing.
    QImage GraphToBitmap(QSize size = QSize());
    // Writes the chart as the file's extension says: png, bmp, jpg/jpeg, pdf or svg.
    void SaveGraphPicture(const QString& file, QSize size = QSize());
    void actGraphCopyExecute();
    void actGraphSaveAsExecute();
    // "Print Graph...": to a printer (the print dialog), a preview or a PDF file.
    void btnPrintGraphClick(TPrintTarget target = TPrintTarget::Printer);
    // The printout on a paged device (the printer, or a PDF writer).
    void PrintGraphOn(QPagedPaintDevice& device);
    QString PrintJobTitle() const;
    void actShowBreaksExecute();
    QStringList BreaksLines() const;

    // View.
    void btnDefaultViewClick();
    void btnZoomInClick();
    void btnZoomOutClick();
    void btnLeftClick();
    void btnRightClick();
    // The mouse over the chart at pos (chart pixels) and a click there.
    void ChartMouseMove(const QPoint& pos);
    void ChartClick(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers);
    // Prepares the chart pop-up's note items for a cursor position (run before it shows).
    void PreparePopup(const QPoint& pos);
    TGraphCursorHit HitAt(const QPoint& pos) const;

    // What notes, references and the main window reach.
    TGraphLogData& LogData() { return m_man->LogData(); }
    const TGraphLogData& LogDataConst() const { return m_man->LogData(); }
    const TGraphNotes* NotesQuery() const { return &m_notes; }
    TGraphNotes& Notes() { return m_notes; }
    const TReportDataset* SamplesQuery() const { return m_samples; }
    TChartMan& ChartMan() { return *m_man; }
    TGraphChart* Chart() const { return m_chart; }
    TGraphLegend* Legend() const { return m_legend; }
    // For the main graph: the main window's "Center graph on select".
    std::function<bool()> CenterOnSelect;

    // Hooks of the notes and references (not owned here).
    std::function<bool(const TGraphCursorHit&)> NoteAtCursor;  // a note at the cursor
    std::function<void(const TGraphCursorHit&)> OnNoteAdd, OnNoteEdit, OnNoteDelete;
    std::function<void()> OnCreateReference;
    // A left click on the main graph moved the report's row (the table follows); with Ctrl the
    // main window shows its table.
    std::function<void(int row)> OnSampleClicked;
    std::function<void()> OnShowTable;
    std::function<void(int channel)> OnChannelSettings;
    // A reference graph really closed (Ctrl+close).
    std::function<void(TGraphForm*)> OnClosed;

    // The report's cursor moved to a row: markers follow, and the view centres with the option.
    void SamplesCursorMoved(int row);

    // Controls addressed by name.
    QStackedWidget* pnlStack = nullptr;
    QLabel* lblPleaseWait = nullptr;
    QToolBar* tbarChart = nullptr;
    QAction* btnDefaultView = nullptr;
    QAction* btnZoomIn = nullptr;
    QAction* btnZoomOut = nullptr;
    QAction* btnLeft = nullptr;
    QAction* btnRight = nullptr;
    QAction* btnPrintGraph = nullptr;
    QMenu* pmPrintGraph = nullptr;  // Print, preview, PDF
    QAction* tbtnCreateRef = nullptr;
    QWidget* pnlStatus = nullptr;
    QLabel* lblTimeStampAtCursor = nullptr;
    QToolButton* btnStayOnTop = nullptr;
    QSlider* tbAlphaBlend = nullptr;
    QPushButton* btnShowBreaks = nullptr;
    QAction* actShowBreaks = nullptr;
    QMenu* pmChart = nullptr;
    QAction* actNoteAdd = nullptr;
    QAction* actNoteDelete = nullptr;
    QAction* actNoteEdit = nullptr;
    QAction* actGraphCopy = nullptr;
    QAction* actGraphSaveAs = nullptr;

signals:
    void Docked();
    void Undocked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void SetRange(TPointRange r);
    // A colour chosen in the legend goes into the source's store.
    void StoreChannelColor(int c);
    // The legend keeps to the chart's right edge, in room the plot leaves free, until dragged.
    void PlaceLegend();
    void SetAlphaBlend(int position);
    void SetStayOnTop(bool on);
    bool IsForeground() const;
    QStringList RenderCaptions(bool withYc) const;
    QPointF LegendFractions() const;
    // The chart drawn for a picture or (with " / Yc" captions, without bands) a printout, with
    // its title, which is returned; the chart's EndRender restores it.
    QString BeginChartRender(bool printout);
    IUserPrompt& Prompt() const;
    IGraphDialogs& Dialogs() const;

    TAppSettings& m_settings;
    bool m_mainGraph;
    IUserPrompt* m_prompt;
    IGraphDialogs* m_dialogs;
    std::unique_ptr<IGraphDialogs> m_ownDialogs;
    std::unique_ptr<TChartMan> m_man;
    const TReportDataset* m_samples = nullptr;
    const TReportRange* m_range = nullptr;
    TGraphNotes m_notes;
    TGraphChart* m_chart = nullptr;
    TGraphLegend* m_legend = nullptr;
    QPointer<QTabWidget> m_tabs;
    QWidget* m_tabPage = nullptr;
    int m_highlightedGap = -1;
    QPoint m_tabPressPos;
    bool m_tabDragging = false;
    // Dragged out of the tabs, the window follows the mouse until the button is released.
    bool m_dragFloating = false;
    QPoint m_dragOffset;
    QPoint m_ownPos;          // where this window placed itself (not a drag of the user)
    QTimer* m_dockTimer = nullptr;
};
