#pragma once
#include "graphs/ChartMan.h"
#include "graphs/GraphView.h"
#include <QFrame>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QMenu;
class QAction;
class QToolButton;
class TGraphChart;
class TCollapsiblePanel;

// The floating legend panel of a graph window: per channel row a colour picker, a three-state
// visibility box and a "Yc" box, the "Y" and "Yc" headers, the channel pop-up and the settings
// panel with its five options. It keeps the chart's channel views, grid channel, selected
// channel and highlight in step with its boxes.
//
// Thread: main thread. The chart and the chart manager belong to the window that owns both.
class TGraphLegend : public QFrame {
    Q_OBJECT
public:
    static constexpr int Rows = TChartMan::MaxChannelSeries;
    // The classic palette of the colour pickers (0x00BBGGRR values).
    static const std::array<quint32, 40>& Palette();

    TGraphLegend(TGraphChart* chart, TChartMan* man, QWidget* parent);

    // A new source: rows, captions, colours and the initial states (every "Yc" cleared).
    void Setup(const TLegendDescription& d);
    // The same source again: the states the user left are applied to the new series.
    void ReapplyStates();
    void ApplyTexts();
    void RefreshCaptions();

    TLegendCheck VisState(int c) const;
    void SetVisState(int c, TLegendCheck s);
    void SetYcChecked(int c, bool on);
    void SetChannelColor(int c, quint32 color);
    // Header clicks.
    void lblLegYClick();
    void lblLegYcClick();
    // Grid and selection.
    void SetGridChannel(int c);
    // A click on the chart: hit is the channel hit (or -1).
    void ChartClicked(int hit);
    // The mouse over a visible row.
    void RowHovered(int c);
    // Opens the channel pop-up for a row (prepared for the row; at pos when given).
    void PrepareChannelMenu(int c);
    void OpenChannelMenu(int c, const QPoint& globalPos);
    bool GreyAllowed() const;

    // The user dragged the panel somewhere (it no longer keeps to the chart's right edge).
    bool Moved = false;
    // Called with the channel whose colour changed (the window stores it with the log).
    std::function<void(int)> OnColorChanged;
    // "Settings..." of the channel pop-up.
    std::function<void(int)> OnChannelSettings;

    QLabel* lblCaption = nullptr;
    QLabel* lblLegY = nullptr;
    QLabel* lblLegYc = nullptr;
    std::array<QToolButton*, Rows> colsel{};
    std::array<QCheckBox*, Rows> chb{};
    std::array<QCheckBox*, Rows> chbCom{};
    TCollapsiblePanel* pnlLegendSettings = nullptr;
    QCheckBox* chbGrid = nullptr;
    QCheckBox* chbYAxisOnMouseMove = nullptr;
    QCheckBox* chbHighlightSelChan = nullptr;
    QCheckBox* chbQuickHideChannels = nullptr;
    QCheckBox* chbShowBreaks = nullptr;
    QMenu* pmenuChannel = nullptr;
    QAction* mnuiPlotVisible = nullptr;
    QAction* mnuiYAxisVisible = nullptr;
    QAction* mnuiSetGrid = nullptr;
    QAction* mnuiSep1 = nullptr;
    QAction* mnuiChanSettings = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void VisBoxClicked(int c);
    void ApplyVis(int c);
    void InitialStates(bool newSource);
    void UpdateCaptionFonts();
    void UpdateColorButton(int c);
    void ShowColorMenu(int c);
    void Apply();
    int RowOf(QObject* o) const;

    TGraphChart* m_chart;
    TChartMan* m_man;
    TLegendDescription m_desc;
    QWidget* m_body = nullptr;
    int m_menuChannel = -1;
    bool m_updating = false;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
