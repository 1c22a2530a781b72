#pragma once
#include "comm/CurrMeasuresU.h"
#include <QColor>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <array>
#include <vector>

class QStandardItemModel;
class QTableWidget;
class QTreeView;
class QVBoxLayout;
class QWidget;

// The tables of current measurements: the device table (treeCMTCurr, one row per channel)
// and the "All devices" tables (one row per device, Value/Min/Max per channel). Both take
// their texts and colours from CurrMeasCell, so a channel looks the same everywhere.
//
// Thread: main thread only. The managers own their models; views and devices are referred to.

// Table columns of treeCMTCurr.
enum TCMColumn { cmcNo, cmcName, cmcMode, cmcUnit, cmcValue, cmcAverage, cmcMin, cmcMax, cmcCount };

struct TCMTableOptions {
    int AvgCalcMethod = 0;     // CMAVGCalcMethod; only 0 (arithmetic mean) shows the average
    bool TimesWithMs = false;  // "hsp": the last update with milliseconds
};

// One cell as the tables show it. Invalid colours mean the view's own.
struct TCMCell {
    QString Text;
    QColor Fore;
    QColor Back;
    bool Bold = false;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
    QString Hint;

    bool operator==(const TCMCell& o) const
    {
        return Text == o.Text && Fore == o.Fore && Back == o.Back && Bold == o.Bold && Align == o.Align && Hint == o.Hint;
    }
    bool operator!=(const TCMCell& o) const { return !(*this == o); }
};

// The cell of a channel in a column of treeCMTCurr.
TCMCell CurrMeasCell(const TCurrMeasChannelView& ch, int column, const TCMTableOptions& options);
// The unit column shows "--" for the words devices send for no unit: "none", "brak", "ninguno", "ohne".
bool IsNoUnit(const QString& unit);
// "<html><u>Last update</u>: " and the time of channel 0's last reading, or "(never)".
QString LastUpdateText(TDateTime last, bool withMs);
// Whether row `index` is shown: below ChannelCount, and active unless inactive ones are shown.
bool CurrMeasRowVisible(const TCurrMeasChannelView& ch, int index, int channelCount, bool showInactive);
// The background of the odd visible rows ($FFF9F9 as a colour value).
QColor CurrMeasOddRowColor();

// ---------------------------------------------------------------------------------------
// The device table: 90 rows made once, refreshed in place, shown or hidden.
class TCMDeviceTableManager : public QObject {
    Q_OBJECT
public:
    explicit TCMDeviceTableManager(QTreeView* tree, QObject* parent = nullptr);

    QStandardItemModel* Model() const { return m_model; }
    void SetOptions(const TCMTableOptions& o) { m_options = o; }
    void SetShowInactive(bool show) { m_showInactive = show; }
    void RetranslateUI();
    // Fills every row from the device (null: cleared, all rows hidden).
    void Refresh(const TCurrMeasDevice* device);
    // Refreshes made so far (tests and benchmarks watch the work done).
    quint64 RefreshCount() const { return m_refreshes; }

private:
    // Clears the rows from `from` on that are filled.
    void ClearRows(int from);
    // Writes a cell that differs from what it shows and notes it as changed.
    void Put(int row, int column, const TCMCell& cell);
    QTreeView* m_tree;
    QStandardItemModel* m_model;
    TCMTableOptions m_options;
    bool m_showInactive = false;
    quint64 m_refreshes = 0;
    int m_filledRows = TCurrMeasDevice::MaxChannels;  // rows from here on are plain
    // What each item shows, so that a refresh rewrites, and the view repaints, only the
    // cells whose text or style changed (mostly the value and the average).
    std::array<std::array<TCMCell, cmcCount>, TCurrMeasDevice::MaxChannels> m_shown;
    std::vector<QModelIndex> m_changed;
};

// ---------------------------------------------------------------------------------------
// The "All devices" page: N tables side by side in height, each covering 90 / N channels.
class TCMAllDevicesTreeManager : public QObject {
    Q_OBJECT
public:
    // host: the widget the tables are laid out in (pnlCMTAllClient).
    explicit TCMAllDevicesTreeManager(QWidget* host, QObject* parent = nullptr);

    int TableCount() const { return m_tables.size(); }
    QTableWidget* Table(int i) const { return m_tables.value(i); }
    // Builds n tables (clamped to 1..6) when n differs from the present number.
    bool SetTableCount(int n);
    void SetOptions(const TCMTableOptions& o) { m_options = o; }
    void RetranslateUI();
    // One row per device, in the given order, with live values.
    void Refresh(const std::vector<TCurrMeasDevicePtr>& devices);

    // The first channel (0-based) and the channel count of table c of n.
    static int FirstChannel(int c, int n) { return (90 / n) * c; }
    static int ChannelsPerTable(int n) { return 90 / n; }

private:
    void BuildTable(int c, int n);
    void WriteHeader(QTableWidget* t, int c);
    QWidget* m_host;
    QVBoxLayout* m_layout;
    QList<QTableWidget*> m_tables;
    TCMTableOptions m_options;
};
