/*
 * Builds the page of current readings, keeps one tab per polled device and repaints whichever page
 * is in view. Tab 0 lists all devices, tab 1 is a hidden home, and device tabs start at index 2,
 * each carrying its serial as a property. A single device panel moves into the selected device
 * tab, so its table, chart and buttons exist once. Ended polls reach PollEnded, which starts a
 * short timer; the timer runs RefreshShown, which reads what the poller has stored. The free
 * functions at the end tie the page to the main window and stop the poller before the devices are
 * freed.
 */
#include "ui/comm/CurrMeasFrame.h"
#include "core/AppSettingsU.h"
#include "core/Translate.h"
#include "ui/MainFrm.h"
#include "ui/comm/CurrMeasTable.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/widgets/MarkOnlyMouseDown.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

namespace {
// How long a repaint waits after the first change of a burst; see ScheduleRepaint.
constexpr int RepaintDelayMs = 100;
// Links a device tab to its device. The tab holds the serial and not a pointer, so a device that
// goes leaves nothing dangling in it.
const char* const SerialProperty = "cmSerial";

// Created without a parent; the layout that takes the field gives it one. It must start as a
// number, because Increment counts in the text itself.
QLineEdit* CounterEdit(const char* name)
{
    auto* e = new QLineEdit(QStringLiteral("0"));
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setMaximumWidth(70);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// The text is the counter: it is parsed, raised by one and written back, so "9" becomes "10". Text
// that is no number would count as 0.
void Increment(QLineEdit* edit) { edit->setText(QString::number(edit->text().toLongLong() + 1)); }

// The chart's time ticker counts in seconds since the epoch. Dividing by 1000.0 keeps the
// milliseconds: 1500 ms becomes 1.5.
double ChartSeconds(TDateTime t) { return ToQDateTime(t).toMSecsSinceEpoch() / 1000.0; }

// The palette value has red in its low byte, while QColor takes red first. 0x0000FF therefore
// gives pure red and 0xFF0000 pure blue.
QColor ChannelColor(int index)
{
    const quint32 bgr = TChannel::DefaultColor(index);
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}
}  // namespace

TCurrMeasFrame::TCurrMeasFrame(TAppSettings& settings, TDevices* devices, TSyncElements* gate, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_devices(devices),
      m_poller(std::make_unique<TCMAskDevicesThr>(devices, gate, settings.CMAskIntervalMS.load()))
{
    setObjectName(QStringLiteral("CurrMeasFrame"));
    // Set while the poller is still idle; Start runs it later.
    m_poller->ForceOldRequests = settings.SwitchFCCM.load();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);

    lblCMTNoDevices = new QLabel(this);
    lblCMTNoDevices->setObjectName(QStringLiteral("lblCMTNoDevices"));
    lblCMTNoDevices->setAlignment(Qt::AlignCenter);
    lblCMTNoDevices->setWordWrap(true);
    v->addWidget(lblCMTNoDevices, 1);

    pgcCMTPageControl = new QTabWidget(this);
    pgcCMTPageControl->setObjectName(QStringLiteral("pgcCMTPageControl"));
    pgcCMTPageControl->setUsesScrollButtons(true);
    v->addWidget(pgcCMTPageControl, 1);

    // Both fixed tabs are added before currentChanged is connected below, so the handler does not
    // run on a half-built page.
    BuildAllDevicesPage();
    tsCMTCurrDevice = new QWidget;
    tsCMTCurrDevice->setObjectName(QStringLiteral("tsCMTCurrDevice"));
    new QVBoxLayout(tsCMTCurrDevice);
    tsCMTCurrDevice->layout()->setContentsMargins(0, 0, 0, 0);
    pgcCMTPageControl->addTab(tsCMTCurrDevice, QString());
    pgcCMTPageControl->setTabVisible(1, false);  // the device panel's home between device tabs
    BuildDevicePanel();
    tsCMTCurrDevice->layout()->addWidget(pnlCMTCurrDevice);

    m_repaint = new QTimer(this);
    m_repaint->setSingleShot(true);
    m_repaint->setInterval(RepaintDelayMs);
    connect(m_repaint, &QTimer::timeout, this, &TCurrMeasFrame::RefreshShown);
    connect(pgcCMTPageControl, &QTabWidget::currentChanged, this, &TCurrMeasFrame::pgcCMTPageControlChange);
    connect(m_poller.get(), &TCMAskDevicesThr::PollEnded, this, &TCurrMeasFrame::PollEnded);
    connect(m_poller.get(), &TCMAskDevicesThr::DevicesChanged, this, &TCurrMeasFrame::ScheduleRepaint);

    // Needs m_all and m_table, so it follows both build steps. It also does the first
    // RefreshShown.
    RetranslateUI();
    // No device tab exists yet, so this leaves the hint label in view instead of the tabs.
    UpdatePageControlVisibility();
}

// Covers a page destroyed without the exit sequence; after an earlier Shutdown it does nothing.
TCurrMeasFrame::~TCurrMeasFrame() { Shutdown(); }

// The number of tables is preset before the signal is connected, so the first value is applied by
// the direct SetTableCount call and cbbNoTablesChange answers later changes.
void TCurrMeasFrame::BuildAllDevicesPage()
{
    tsCMTAllDevices = new QWidget;
    tsCMTAllDevices->setObjectName(QStringLiteral("tsCMTAllDevices"));
    auto* v = new QVBoxLayout(tsCMTAllDevices);
    auto* top = new QHBoxLayout;
    lblNoTables = new QLabel;
    lblNoTables->setObjectName(QStringLiteral("lblNoTables"));
    cbbNoTables = new QComboBox;
    cbbNoTables->setObjectName(QStringLiteral("cbbNoTables"));
    for (int i = 1; i <= 6; ++i)
        cbbNoTables->addItem(QString::number(i));
    // Index 4 is the entry "5", as the entries count from 1.
    cbbNoTables->setCurrentIndex(4);
    lblNoTables->setBuddy(cbbNoTables);
    top->addWidget(lblNoTables);
    top->addWidget(cbbNoTables);
    top->addStretch(1);
    v->addLayout(top);
    pnlCMTAllClient = new QWidget;
    pnlCMTAllClient->setObjectName(QStringLiteral("pnlCMTAllClient"));
    v->addWidget(pnlCMTAllClient, 1);
    m_all = new TCMAllDevicesTreeManager(pnlCMTAllClient, this);
    m_all->SetTableCount(cbbNoTables->currentText().toInt());
    connect(cbbNoTables, &QComboBox::currentIndexChanged, this, &TCurrMeasFrame::cbbNoTablesChange);
    pgcCMTPageControl->addTab(tsCMTAllDevices, QString());
}

// Builds the panel once and without a parent. The constructor puts it into tab 1, and
// pgcCMTPageControlChange moves it on from there.
void TCurrMeasFrame::BuildDevicePanel()
{
    pnlCMTCurrDevice = new QWidget;
    pnlCMTCurrDevice->setObjectName(QStringLiteral("pnlCMTCurrDevice"));
    auto* v = new QVBoxLayout(pnlCMTCurrDevice);

    auto* top = new QHBoxLayout;
    lblCMTCurrLastUpdate = new QLabel;
    lblCMTCurrLastUpdate->setObjectName(QStringLiteral("lblCMTCurrLastUpdate"));
    lblCMTCurrLastUpdate->setTextFormat(Qt::RichText);
    top->addWidget(lblCMTCurrLastUpdate);
    top->addStretch(1);
    // Takes the member pointer by reference, so the new button is stored in the field itself
    // before the connections below use it.
    auto button = [&top](QPushButton*& b, const char* name) {
        b = new QPushButton;
        b->setObjectName(QLatin1String(name));
        top->addWidget(b);
    };
    button(btnCMTCurrMeasure, "btnCMTCurrMeasure");
    button(btnCMTCurrResetMinMax, "btnCMTCurrResetMinMax");
    button(btnCMTCurrResetBuffer, "btnCMTCurrResetBuffer");
    v->addLayout(top);

    auto* second = new QHBoxLayout;
    chbCMTCurrShowInactiveCh = new QCheckBox;
    chbCMTCurrShowInactiveCh->setObjectName(QStringLiteral("chbCMTCurrShowInactiveCh"));
    second->addWidget(chbCMTCurrShowInactiveCh);
    second->addStretch(1);
    pnlCurrMeasPoolingTest = new QWidget;
    pnlCurrMeasPoolingTest->setObjectName(QStringLiteral("pnlCurrMeasPoolingTest"));
    auto* test = new QHBoxLayout(pnlCurrMeasPoolingTest);
    test->setContentsMargins(0, 0, 0, 0);
    lblCurrMeasCurrentErr = new QLabel;
    edtCurrMeasCurrentErr = CounterEdit("edtCurrMeasCurrentErr");
    lblCurrMeasSettingsErr = new QLabel;
    edtCurrMeasSettingsErr = CounterEdit("edtCurrMeasSettingsErr");
    test->addWidget(lblCurrMeasCurrentErr);
    test->addWidget(edtCurrMeasCurrentErr);
    test->addWidget(lblCurrMeasSettingsErr);
    test->addWidget(edtCurrMeasSettingsErr);
    // Read once, when the panel is built, whereas PollEnded reads the switch at every failed poll.
    pnlCurrMeasPoolingTest->setVisible(m_settings.SwitchTest.load());
    second->addWidget(pnlCurrMeasPoolingTest);
    v->addLayout(second);

    splCMTCurr = new QSplitter(Qt::Vertical);
    splCMTCurr->setObjectName(QStringLiteral("splCMTCurr"));
    treeCMTCurr = new QTreeView;
    treeCMTCurr->setObjectName(QStringLiteral("treeCMTCurr"));
    // The manager's constructor gives the tree its model, and with it a new selection model. The
    // selectionChanged connection at the end of this method must therefore come later.
    m_table = new TCMDeviceTableManager(treeCMTCurr, this);
    m_table->SetOptions({m_settings.CMAVGCalcMethod, m_settings.SwitchHSP.load()});
    InstallMarkOnlyMouseDown(treeCMTCurr);
    splCMTCurr->addWidget(treeCMTCurr);

    pnlCMTCGraph = new QWidget;
    pnlCMTCGraph->setObjectName(QStringLiteral("pnlCMTCGraph"));
    auto* g = new QVBoxLayout(pnlCMTCGraph);
    g->setContentsMargins(0, 0, 0, 0);
    chartCMTCurr = new QCustomPlot;
    chartCMTCurr->setObjectName(QStringLiteral("chartCMTCurr"));
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("hh:mm:ss"));
    chartCMTCurr->xAxis->setTicker(ticker);
    chartCMTCurr->legend->setVisible(true);
    // The legend is element 0 of the inset layout.
    chartCMTCurr->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    chartCMTCurr->setMinimumHeight(120);
    g->addWidget(chartCMTCurr);
    splCMTCurr->addWidget(pnlCMTCGraph);
    splCMTCurr->setStretchFactor(0, 3);
    splCMTCurr->setStretchFactor(1, 1);
    v->addWidget(splCMTCurr, 1);

    setTabOrder(btnCMTCurrMeasure, btnCMTCurrResetMinMax);
    setTabOrder(btnCMTCurrResetMinMax, btnCMTCurrResetBuffer);
    setTabOrder(btnCMTCurrResetBuffer, chbCMTCurrShowInactiveCh);
    setTabOrder(chbCMTCurrShowInactiveCh, treeCMTCurr);

    connect(btnCMTCurrMeasure, &QPushButton::clicked, this, [this] { m_poller->MeasureNow(); });
    // Repainted at once, as the next poll may be long in coming or, with an interval of 0, come
    // only on demand.
    connect(btnCMTCurrResetMinMax, &QPushButton::clicked, this, [this] {
        if (const TCurrMeasDevicePtr d = ShownDevice())
            d->ResetMinMax();
        RefreshShown();
    });
    connect(btnCMTCurrResetBuffer, &QPushButton::clicked, this, [this] {
        if (const TCurrMeasDevicePtr d = ShownDevice())
            d->ResetBuffers();
        RefreshShown();
    });
    // This filter belongs to the device table; "All devices" shows inactive channels in any case.
    connect(chbCMTCurrShowInactiveCh, &QCheckBox::toggled, this, [this](bool on) {
        m_table->SetShowInactive(on);
        RefreshDeviceTable();
    });
    // Marking rows changes what the chart draws but no cell text, so RefreshChart alone is enough.
    connect(treeCMTCurr->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { RefreshChart(); });
}

// RefreshShown comes last because cell texts such as "(never)" are translated when a cell is
// built, not by the header calls before it.
void TCurrMeasFrame::RetranslateUI()
{
    lblCMTNoDevices->setText(_("Please activate the \"Current measurements\" option\r\nin the settings of selected device."));
    pgcCMTPageControl->setTabText(0, _("All devices"));
    lblNoTables->setText(_("Number of tables:"));
    btnCMTCurrMeasure->setText(_("Measure"));
    btnCMTCurrResetMinMax->setText(_("Reset Min/Max"));
    btnCMTCurrResetBuffer->setText(_("Reset buffer"));
    chbCMTCurrShowInactiveCh->setText(_("Show inactive channels"));
    lblCurrMeasCurrentErr->setText(_("Current readings errors:"));
    lblCurrMeasSettingsErr->setText(_("Settings errors:"));
    m_table->RetranslateUI();
    m_all->RetranslateUI();
    RefreshShown();
}

// Does nothing while the poller runs, and nothing after Shutdown: a page once shut down is not
// started again.
void TCurrMeasFrame::Start()
{
    if (!m_shutDown && !m_poller->isRunning())
        m_poller->start();
}

void TCurrMeasFrame::Shutdown()
{
    if (m_shutDown)
        return;
    // Set first, so that a rebuild of the device lists returns early from here on and no longer
    // touches the poller.
    m_shutDown = true;
    m_repaint->stop();
    m_poller->Shutdown();
}

// --- device tabs -------------------------------------------------------------------------
void TCurrMeasFrame::DeviceListsChanged()
{
    if (m_shutDown)
        return;
    // The poller is told first, because selecting a tab below looks its device up in the poller's
    // list. If it is not found there yet, RefreshShown looks again.
    m_poller->SyncDevices();

    // What a tab needs is copied out of the devices, so the tab work below does not go back to
    // them.
    struct TTab {
        QString serial, name;
        int state;
    };
    QList<TTab> wanted;
    // A null device list gives no device tabs.
    if (m_devices)
        for (const TDevice* d : *m_devices)
            if (TCMAskDevicesThr::Eligible(d))
                wanted.append({d->SerialNo(), d->Name(), d->StateIndex()});
    QStringList present;
    for (int i = 2; i < pgcCMTPageControl->count(); ++i)
        present << pgcCMTPageControl->widget(i)->property(SerialProperty).toString();
    QStringList wantedSerials;
    for (const TTab& t : wanted)
        wantedSerials << t.serial;

    // Both the set and the order count: A, B against B, A means a rebuild. A new name or state
    // alone keeps the tabs, and with them the selection and the marked rows; the loop at the end
    // updates text and icon.
    if (present != wantedSerials) {
        // Remembered before the removals, which can move the current tab.
        const QString selected = SelectedSerial();
        const bool allShown = pgcCMTPageControl->currentIndex() == 0;
        // Removing and adding tabs can emit currentChanged for passing states; the flag makes the
        // handler ignore them.
        m_rebuildingTabs = true;
        tsCMTCurrDevice->layout()->addWidget(pnlCMTCurrDevice);  // off the tabs that go
        while (pgcCMTPageControl->count() > 2) {
            // removeTab only detaches the page, so it is deleted here. The device panel would be
            // deleted along with it if it were still inside.
            QWidget* w = pgcCMTPageControl->widget(2);
            pgcCMTPageControl->removeTab(2);
            delete w;
        }
        for (const TTab& t : wanted) {
            auto* tab = new QWidget;
            tab->setProperty(SerialProperty, t.serial);
            auto* l = new QVBoxLayout(tab);
            l->setContentsMargins(0, 0, 0, 0);
            pgcCMTPageControl->addTab(tab, QString());
        }
        m_rebuildingTabs = false;
        // The earlier selection is kept if its device is still there: with A, B, C and B selected,
        // the index is 1 and tab 3 opens. If B is gone, the first device tab, 2, opens instead.
        const int at = wantedSerials.indexOf(selected);
        if (allShown || wanted.isEmpty())
            pgcCMTPageControl->setCurrentIndex(0);
        else
            pgcCMTPageControl->setCurrentIndex(at >= 0 ? 2 + at : 2);
        // Called directly because setCurrentIndex emits nothing when the index stays the same, and
        // the panel must still move into the new tab. If the signal did fire, this repeats the
        // same work.
        pgcCMTPageControlChange(pgcCMTPageControl->currentIndex());
    }
    for (int i = 0; i < wanted.size(); ++i) {
        pgcCMTPageControl->setTabText(2 + i, wanted[i].name);
        pgcCMTPageControl->setTabIcon(2 + i, TreeImage(wanted[i].state));
    }
    UpdatePageControlVisibility();
    ScheduleRepaint();
}

void TCurrMeasFrame::UpdatePageControlVisibility()
{
    // Two tabs are fixed, so a third means at least one device.
    const bool any = pgcCMTPageControl->count() >= 3;
    pgcCMTPageControl->setVisible(any);
    lblCMTNoDevices->setVisible(!any);
    if (any && pgcCMTPageControl->currentIndex() < 0)
        pgcCMTPageControl->setCurrentIndex(0);
}

// Moves the panel into the chosen tab and makes that tab's device the poller's current one.
// Choosing "All devices" leaves the current device as it was.
void TCurrMeasFrame::pgcCMTPageControlChange(int index)
{
    if (m_rebuildingTabs)
        return;
    if (index < 2) {
        RefreshShown();
        return;
    }
    QWidget* tab = pgcCMTPageControl->widget(index);
    // Adding the panel to another layout takes it out of the former one, so no removal is needed.
    // A change of parent hides a widget, hence the show that follows.
    tab->layout()->addWidget(pnlCMTCurrDevice);
    pnlCMTCurrDevice->show();
    const TCurrMeasDevicePtr d = m_poller->Devices().FindBySerial(tab->property(SerialProperty).toString());
    m_poller->Devices().SetCurrentDevice(d);
    // The marks belong to the former device. The new device is set before this, because clearing
    // can emit selectionChanged, and the chart is then redrawn from whatever device is current.
    treeCMTCurr->clearSelection();
    RefreshShown();
}

QString TCurrMeasFrame::SelectedSerial() const
{
    const int i = pgcCMTPageControl->currentIndex();
    return i >= 2 ? pgcCMTPageControl->widget(i)->property(SerialProperty).toString() : QString();
}

// Compares serials without regard to case. Changing the index fills the tab through
// currentChanged; a tab already selected is left as it is and still counts as found.
bool TCurrMeasFrame::SelectDevice(const QString& serial)
{
    for (int i = 2; i < pgcCMTPageControl->count(); ++i)
        if (pgcCMTPageControl->widget(i)->property(SerialProperty).toString().compare(serial, Qt::CaseInsensitive) == 0) {
            pgcCMTPageControl->setCurrentIndex(i);
            return true;
        }
    return false;
}

// Gives "All devices" its row order. A tab whose device the poller does not know is skipped, so
// the result can be shorter than the row of tabs.
std::vector<TCurrMeasDevicePtr> TCurrMeasFrame::DevicesInTabOrder() const
{
    std::vector<TCurrMeasDevicePtr> out;
    for (int i = 2; i < pgcCMTPageControl->count(); ++i)
        if (TCurrMeasDevicePtr d = m_poller->Devices().FindBySerial(pgcCMTPageControl->widget(i)->property(SerialProperty).toString()))
            out.push_back(d);
    return out;
}

void TCurrMeasFrame::cbbNoTablesChange()
{
    const int n = cbbNoTables->currentText().toInt();
    // A rebuild drops all cells, so an unchanged number ends here.
    if (n == m_all->TableCount())
        return;
    QLabel wait(_("Please wait..."), this, Qt::Tool | Qt::FramelessWindowHint);
    wait.setObjectName(QStringLiteral("lblPleaseWait"));
    wait.setMargin(16);
    wait.setFrameShape(QFrame::Box);
    wait.adjustSize();
    wait.move(mapToGlobal(rect().center()) - wait.rect().center());
    wait.show();
    // Lets the label paint before the rebuild blocks the main thread. User input is held back so
    // that the box cannot be changed again meanwhile; timers and queued signals can still run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The new tables have headers but no readings. The options go in before Refresh because the
    // cells are built from them.
    m_all->SetTableCount(n);
    m_all->RetranslateUI();
    m_all->SetOptions({m_settings.CMAVGCalcMethod, m_settings.SwitchHSP.load()});
    m_all->Refresh(DevicesInTabOrder());
}

// --- polls and repaint --------------------------------------------------------------------
void TCurrMeasFrame::PollEnded(TCurrMeasDevice* device, bool ok, TPollFailure failure)
{
    // Failures are counted in test mode only, and a failure of neither kind leaves both counters
    // alone.
    if (!ok && m_settings.SwitchTest.load()) {
        if (failure == TPollFailure::ReadingsEmpty)
            Increment(edtCurrMeasCurrentErr);
        else if (failure == TPollFailure::SettingsEmpty)
            Increment(edtCurrMeasSettingsErr);
    }
    // Only what is in view is repainted: "All devices", or the table of the device polled.
    if (ok && isVisible() &&
        (pgcCMTPageControl->currentIndex() == 0 || m_poller->Devices().CurrentDevice().get() == device))
        ScheduleRepaint();
}

void TCurrMeasFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Polls that ended while the page was hidden repainted nothing.
    ScheduleRepaint();
}

// A running timer is not restarted, so steady polls cannot push the repaint off: changes at 0, 30
// and 90 ms give one repaint at about 100 ms.
void TCurrMeasFrame::ScheduleRepaint()
{
    if (!m_repaint->isActive())
        m_repaint->start();
}

// The poller's current device can differ from the selected tab's, so it counts as shown only when
// the serials match. Callers must expect null, which is also the answer on "All devices".
TCurrMeasDevicePtr TCurrMeasFrame::ShownDevice() const
{
    if (pgcCMTPageControl->currentIndex() < 2)
        return nullptr;
    const TCurrMeasDevicePtr d = m_poller->Devices().CurrentDevice();
    return d && d->SerialNoLocked().compare(SelectedSerial(), Qt::CaseInsensitive) == 0 ? d : nullptr;
}

void TCurrMeasFrame::RefreshShown()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    // Read anew at each repaint, so a changed setting shows with the next one and needs no notice
    // of its own.
    const TCMTableOptions options{m_settings.CMAVGCalcMethod, m_settings.SwitchHSP.load()};
    m_table->SetOptions(options);
    m_all->SetOptions(options);
    // The current device may have come since its tab was selected (first SyncDevices).
    if (pgcCMTPageControl->currentIndex() >= 2 && !ShownDevice())
        m_poller->Devices().SetCurrentDevice(m_poller->Devices().FindBySerial(SelectedSerial()));
    // Only the page in view is repainted; a tab's page is filled when it is selected.
    if (pgcCMTPageControl->currentIndex() == 0)
        m_all->Refresh(DevicesInTabOrder());
    else
        RefreshDeviceTable();
    m_refreshing = false;
}

void TCurrMeasFrame::RefreshDeviceTable()
{
    const TCurrMeasDevicePtr d = ShownDevice();
    m_table->Refresh(d.get());
    // The time of channel 0 stands for the whole device. With no device it is 0, which
    // LastUpdateText shows as "(never)".
    const TDateTime last = d ? d->Channel(0)->View().Last.Time : 0;
    lblCMTCurrLastUpdate->setText(LastUpdateText(last, m_settings.SwitchHSP.load()));
    // A label of a fixed size takes a new text without asking its layouts again; asked, they
    // would repaint the whole page (the tab widget repaints itself on every layout request).
    // Its size follows the text only when the text needs another size.
    if (lblCMTCurrLastUpdate->sizeHint() != lblCMTCurrLastUpdate->minimumSize() ||
        lblCMTCurrLastUpdate->sizeHint() != lblCMTCurrLastUpdate->maximumSize())
        lblCMTCurrLastUpdate->setFixedSize(lblCMTCurrLastUpdate->sizeHint());
    RefreshChart();
}

// The marked rows' channels from their ring buffers, newest at the right; a pause longer
// than two and a half intervals (a failed poll) leaves a gap.
void TCurrMeasFrame::RefreshChart()
{
    // The graphs are rebuilt from the buffers at each call, so nothing has to be kept in step with
    // readings that have dropped out.
    chartCMTCurr->clearGraphs();
    const TCurrMeasDevicePtr d = ShownDevice();
    const int interval = m_poller->Interval();
    double xMin = 0, xMax = 0;
    bool any = false;
    if (d) {
        // A table row is a channel index, as hidden rows stay in the model. The selection comes in
        // no fixed order, so the rows are sorted to keep the legend in channel order.
        QList<int> rows;
        for (const QModelIndex& i : treeCMTCurr->selectionModel()->selectedRows())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
        for (int row : rows) {
            const TCurrMeasChannelView view = d->Channel(row)->View();
            const std::vector<TMeasurements> readings = d->Channel(row)->Readings();
            QVector<double> x, y;
            // A reading adds at most one gap point in front of itself, hence twice the size.
            x.reserve(static_cast<int>(readings.size()) * 2);
            y.reserve(static_cast<int>(readings.size()) * 2);
            double prev = 0;
            for (const TMeasurements& m : readings) {
                const double s = ChartSeconds(m.Time);
                // With an interval of 1000 ms the limit is 2.5 s: readings at 10 s and 13 s get a
                // NaN point at 11.5 s, where the line breaks. An interval of 0 sets no pace, so no
                // gaps are made.
                if (!x.isEmpty() && interval > 0 && s - prev > 2.5 * interval / 1000.0) {
                    x << (prev + s) / 2;
                    y << std::numeric_limits<double>::quiet_NaN();
                }
                x << s;
                y << m.Value;
                prev = s;
            }
            QCPGraph* graph = chartCMTCurr->addGraph();
            graph->setName(QStringLiteral("%1. %2").arg(view.Num + 1).arg(view.Name));
            // One-pixel lines, as the graph window draws a series of width 1 (a wider
            // antialiased line costs several times more to draw, at every poll).
            graph->setPen(QPen(ChannelColor(row), 0));
            // The last argument says that the times already ascend, so the plot does not sort
            // them. x.first() and x.last() below depend on the same order.
            graph->setData(x, y, true);
            // Channels without readings leave the range alone; the first one with readings sets it
            // and later ones widen it.
            if (!x.isEmpty()) {
                xMin = any ? std::min(xMin, x.first()) : x.first();
                xMax = any ? std::max(xMax, x.last()) : x.last();
                any = true;
            }
        }
    }
    chartCMTCurr->legend->setVisible(chartCMTCurr->graphCount() > 0);
    if (!any) {
        // Nothing marked: the last minute, so the time axis reads sensibly.
        const double now = ChartSeconds(Now());
        chartCMTCurr->xAxis->setRange(now - 60, now);
    } else {
        // At least one second wide, so that a single reading does not give an empty range.
        chartCMTCurr->xAxis->setRange(xMin, std::max(xMax, xMin + 1));
        chartCMTCurr->yAxis->rescale(true);
        const QCPRange r = chartCMTCurr->yAxis->range();
        // Five per cent of the range on each side, but no less than 0.5: 0 to 100 becomes -5 to
        // 105, and 0 to 2 becomes -0.5 to 2.5.
        const double pad = std::max(r.size() * 0.05, 0.5);
        chartCMTCurr->yAxis->setRange(r.lower - pad, r.upper + pad);
    }
    // Queued, so several calls before the event loop runs again end in one drawing.
    chartCMTCurr->replot(QCustomPlot::rpQueuedReplot);
}

// --- the page in the main window -----------------------------------------------------------
TCurrMeasFrame* InstallCurrMeasFrame(TMainForm& form)
{
    auto* frame = new TCurrMeasFrame(form.Settings(), form.Devices(), form.SyncElements());
    form.SetPageContent(QStringLiteral("CurrMeasTable"), frame);
    if (TVisDevLists* lists = form.VisDevLists())
        lists->SetAfterRebuild([frame] { frame->DeviceListsChanged(); });
    // The poller works with the configured devices, so it must be joined before they are freed.
    form.AddBeforeDevicesFreed([frame] { frame->Shutdown(); });
    QObject::connect(&form, &TMainForm::Retranslated, frame, &TCurrMeasFrame::RetranslateUI);
    frame->Start();
    // Devices loaded before the page came already count.
    frame->DeviceListsChanged();
    return frame;
}

// Null also when the page itself does not exist.
TCurrMeasFrame* CurrMeasFrameOf(const TMainForm& form)
{
    QWidget* page = form.PageFor(QStringLiteral("CurrMeasTable"));
    return page ? page->findChild<TCurrMeasFrame*>() : nullptr;
}

bool ShowCurrentMeasurements(TMainForm& form, const QString& serial)
{
    TCurrMeasFrame* frame = CurrMeasFrameOf(form);
    if (!frame)
        return false;
    // The page is opened before the tab is looked up, so it comes to the front even when the
    // device has no tab and the result is false.
    form.btnLMenuClick(form.LeftMenuButton(QStringLiteral("CurrMeasTable")));
    return frame->SelectDevice(serial);
}

// Without an installed frame nothing happens here; a frame created later takes its interval from
// the settings.
void SetCurrMeasInterval(TMainForm& form, int ms)
{
    if (TCurrMeasFrame* frame = CurrMeasFrameOf(form))
        frame->Poller()->SetInterval(ms);
}
