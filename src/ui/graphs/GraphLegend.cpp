/*
 * Builds the channel legend that floats over a graph and turns clicks, hovers and menu choices
 * into changes of the chart. The check boxes hold the state: a handler changes a box, ApplyVis
 * copies it into the chart's view of that channel and has the chart manager load or empty the
 * series, and Apply then makes the chart take the views over. Setup starts a new source from a
 * description and has to run before the row methods mean anything, since they skip rows that the
 * stored description does not mark as present. The selected channel, the grid channel and the
 * highlight flag live in the chart, not here, and the caption fonts mirror them. Mouse input on
 * the labels, and hovering over the rows, arrives through the event filter.
 */
#include "ui/graphs/GraphLegend.h"
#include "config/DevConfLst.h"
#include "core/Translate.h"
#include "ui/graphs/GraphChart.h"
#include "ui/widgets/CollapsiblePanel.h"
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSizeGrip>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Paints a colour swatch with a grey frame, which keeps white and very light colours visible. A
// one pixel pen draws a rectangle one pixel wider and higher than asked, hence w - 1 and h - 1:
// for 16 x 12 the frame ends exactly on column 15 and row 11.
QIcon ColorIcon(quint32 bgr, int w = 16, int h = 12)
{
    QPixmap pm(w, h);
    pm.fill(BgrColor(bgr));
    QPainter p(&pm);
    p.setPen(Qt::gray);
    p.drawRect(0, 0, w - 1, h - 1);
    return QIcon(pm);
}

// Checked is a plotted channel with its own Y-axis, Grey a plotted channel without it, Unchecked a
// hidden one. LegendOf is the exact inverse, so a state survives the way into a box and back.
Qt::CheckState CheckOf(TLegendCheck s)
{
    return s == TLegendCheck::Checked ? Qt::Checked : s == TLegendCheck::Grey ? Qt::PartiallyChecked : Qt::Unchecked;
}

TLegendCheck LegendOf(Qt::CheckState s)
{
    return s == Qt::Checked ? TLegendCheck::Checked : s == Qt::PartiallyChecked ? TLegendCheck::Grey : TLegendCheck::Unchecked;
}

}  // namespace

// The table is written as red, green, blue and converted once, on the first call, to the channel
// order used by the rest of the legend. For example 0xFF6600 is split into 0xFF, 0x66 and 0x00
// before BgrOf packs it.
const std::array<quint32, 40>& TGraphLegend::Palette()
{
    static const std::array<quint32, 40> palette = [] {
        const quint32 rgb[40] = {0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333,
                                 0x800000, 0xFF6600, 0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080,
                                 0xFF0000, 0xFF9900, 0x99CC00, 0x339966, 0x33CCCC, 0x3366FF, 0x800080, 0x969696,
                                 0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF, 0x993366, 0xC0C0C0,
                                 0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF};
        std::array<quint32, 40> a{};
        for (int i = 0; i < 40; ++i)
            a[static_cast<size_t>(i)] = BgrOf((rgb[i] >> 16) & 0xFF, (rgb[i] >> 8) & 0xFF, rgb[i] & 0xFF);
        return a;
    }();
    return palette;
}

// Creates all rows up front; Setup later only shows or hides them. The chart and the manager are
// kept as plain pointers and are already used here, because the closing ApplyTexts reads the
// captions from the manager and the highlight state from the chart. Both must therefore exist
// before the legend does and stay alive as long as it is used.
TGraphLegend::TGraphLegend(TGraphChart* chart, TChartMan* man, QWidget* parent)
    : QFrame(parent), m_chart(chart), m_man(man)
{
    setObjectName(QStringLiteral("advpnlLegend"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setMinimumSize(100, 12);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 255, 235));
    setPalette(pal);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    root->setSpacing(1);
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblLegendCaption"));
    lblCaption->setStyleSheet(QStringLiteral("background:#dfe6f0; padding:1px 4px; font-weight:bold;"));
    lblCaption->setCursor(Qt::SizeAllCursor);
    // A QLabel has no click or drag signals, so the caption and the two header labels are served
    // by eventFilter.
    lblCaption->installEventFilter(this);
    root->addWidget(lblCaption);
    m_body = new QWidget(this);
    root->addWidget(m_body);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(2, 0, 2, 0);
    body->setSpacing(1);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    lblLegY = new QLabel(QStringLiteral("Y"), m_body);
    lblLegY->setObjectName(QStringLiteral("lblLegY"));
    lblLegYc = new QLabel(QStringLiteral("Yc"), m_body);
    lblLegYc->setObjectName(QStringLiteral("lblLegYc"));
    for (QLabel* l : {lblLegY, lblLegYc}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    grid->addWidget(lblLegY, 0, 1);
    grid->addWidget(lblLegYc, 0, 2, Qt::AlignHCenter);
    // Row r of the legend is channel r, and it sits in grid row r + 1 because grid row 0 holds the
    // two headers. The lambdas copy r, so each keeps its own channel.
    for (int r = 0; r < Rows; ++r) {
        auto* cs = new QToolButton(m_body);
        cs->setObjectName(QStringLiteral("colsel%1").arg(r));
        cs->setAutoRaise(true);
        cs->setIconSize(QSize(16, 12));
        cs->setFocusPolicy(Qt::TabFocus);
        connect(cs, &QToolButton::clicked, this, [this, r] { ShowColorMenu(r); });
        auto* v = new QCheckBox(m_body);
        v->setObjectName(QStringLiteral("chb%1").arg(r));
        v->setTristate(true);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        // Only this box of the row is watched, which is why RowOf searches just these boxes when
        // the mouse enters one.
        v->installEventFilter(this);
        // The clicked signal comes from the user only, not from setCheckState. The code can
        // therefore set boxes in Setup, InitialStates or ChartClicked without running these
        // handlers again; with a state-change signal each such call would recurse into ApplyVis
        // and Apply.
        connect(v, &QCheckBox::clicked, this, [this, r] { VisBoxClicked(r); });
        connect(v, &QWidget::customContextMenuRequested, this, [this, r, v](const QPoint& p) { OpenChannelMenu(r, v->mapToGlobal(p)); });
        auto* y = new QCheckBox(m_body);
        y->setObjectName(QStringLiteral("chbCom%1").arg(r));
        y->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(y, &QCheckBox::clicked, this, [this, r](bool on) { SetYcChecked(r, on); });
        connect(y, &QWidget::customContextMenuRequested, this, [this, r, y](const QPoint& p) { OpenChannelMenu(r, y->mapToGlobal(p)); });
        colsel[static_cast<size_t>(r)] = cs;
        chb[static_cast<size_t>(r)] = v;
        chbCom[static_cast<size_t>(r)] = y;
        grid->addWidget(cs, r + 1, 0);
        grid->addWidget(v, r + 1, 1);
        grid->addWidget(y, r + 1, 2, Qt::AlignHCenter);
    }
    grid->setColumnStretch(1, 1);
    body->addLayout(grid);

    pnlLegendSettings = new TCollapsiblePanel(m_body);
    pnlLegendSettings->setObjectName(QStringLiteral("pnlLegendSettings"));
    // The boxes get their defaults before any signal is connected, so creating them does not touch
    // the chart. The boxes for the automatic axis and for quick hiding have no handler at all:
    // RowHovered and ApplyVis read them when needed.
    auto make = [this](const char* name, bool checked) {
        auto* c = new QCheckBox(pnlLegendSettings);
        c->setObjectName(QLatin1String(name));
        c->setChecked(checked);
        pnlLegendSettings->ContentLayout()->addWidget(c);
        return c;
    };
    chbGrid = make("chbGrid", true);
    chbYAxisOnMouseMove = make("chbYAxisOnMouseMove", true);
    chbHighlightSelChan = make("chbHighlightSelChan", false);
    chbQuickHideChannels = make("chbQuickHideChannels", false);
    chbShowBreaks = make("chbShowBreaks", true);
    pnlLegendSettings->SetMinimised(true);
    body->addWidget(pnlLegendSettings);
    // These three use toggled, unlike the row boxes, so setting them from code also reaches the
    // chart.
    connect(chbGrid, &QCheckBox::toggled, this, [this](bool on) {
        m_chart->ShowGrid = on;
        Apply();
    });
    connect(chbShowBreaks, &QCheckBox::toggled, this, [this](bool on) {
        m_chart->ShowBreaks = on;
        Apply();
    });
    connect(chbHighlightSelChan, &QCheckBox::toggled, this, [this](bool on) {
        m_chart->Highlight = on;
        UpdateCaptionFonts();
        Apply();
    });
    auto* grip = new QSizeGrip(this);
    root->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);

    pmenuChannel = new QMenu(this);
    pmenuChannel->setObjectName(QStringLiteral("pmenuChannel"));
    mnuiPlotVisible = pmenuChannel->addAction(QString());
    mnuiPlotVisible->setObjectName(QStringLiteral("mnuiPlotVisible"));
    mnuiPlotVisible->setCheckable(true);
    mnuiYAxisVisible = pmenuChannel->addAction(QString());
    mnuiYAxisVisible->setObjectName(QStringLiteral("mnuiYAxisVisible"));
    mnuiYAxisVisible->setCheckable(true);
    mnuiSetGrid = pmenuChannel->addAction(QString());
    mnuiSetGrid->setObjectName(QStringLiteral("mnuiSetGrid"));
    mnuiSep1 = pmenuChannel->addSeparator();
    mnuiSep1->setObjectName(QStringLiteral("mnuiSep1"));
    mnuiChanSettings = pmenuChannel->addAction(QString());
    mnuiChanSettings->setObjectName(QStringLiteral("mnuiChanSettings"));
    // The triggered signal carries the new check mark and is not sent by setChecked, so
    // PrepareChannelMenu can set the marks freely. Showing a channel here gives it its axis as
    // well.
    connect(mnuiPlotVisible, &QAction::triggered, this, [this](bool on) {
        SetVisState(m_menuChannel, on ? TLegendCheck::Checked : TLegendCheck::Unchecked);
    });
    // Switching the axis off leaves the channel plotted, hence Grey and not Unchecked.
    connect(mnuiYAxisVisible, &QAction::triggered, this, [this](bool on) {
        SetVisState(m_menuChannel, on ? TLegendCheck::Checked : TLegendCheck::Grey);
    });
    connect(mnuiSetGrid, &QAction::triggered, this, [this] {
        SetGridChannel(m_menuChannel);
        Apply();
    });
    connect(mnuiChanSettings, &QAction::triggered, this, [this] {
        if (OnChannelSettings)
            OnChannelSettings(m_menuChannel);
    });
    ApplyTexts();
}

// Can be called again after a language change. The channel captions are fetched anew from the
// manager at the end, since they are not fixed texts of the legend.
void TGraphLegend::ApplyTexts()
{
    lblCaption->setText(_("Legend"));
    lblLegY->setToolTip(_("Main LEFT Y-Axis\r\n(Click to change visibility state for all channels)"));
    lblLegYc->setToolTip(_("Additional RIGHT Yc-Axis with common values\r\n(Click to change visibility state for all channels)"));
    pnlLegendSettings->SetCaption(_("Settings"));
    chbGrid->setText(_("Show background grid"));
    chbYAxisOnMouseMove->setText(_("Auto choose right Y-axis"));
    chbHighlightSelChan->setText(_("Highlight selected channel"));
    chbHighlightSelChan->setToolTip(_("Trying to display too much data may drastically\n\rslow down the application when this option is checked"));
    chbQuickHideChannels->setText(_("Quick hide channels"));
    chbQuickHideChannels->setToolTip(_("Requires more memory when checked"));
    chbShowBreaks->setText(_("Show breaks"));
    mnuiPlotVisible->setText(_("Visible"));
    mnuiYAxisVisible->setText(_("Y-Axis"));
    mnuiSetGrid->setText(_("Set Grid"));
    mnuiChanSettings->setText(_("Settings..."));
    RefreshCaptions();
}

// With one scale common to the channels there is no state "plotted without its own axis", so a
// visible box is then Checked. Callers use this to choose between Grey and Checked.
bool TGraphLegend::GreyAllowed() const { return !m_man->LogData().CommonScale(); }

// Takes over the description of a new source and resets the rows to their starting state. Without
// a common scale, row 0 ends Checked and the other present rows Grey, with no channel in the Yc
// group.
void TGraphLegend::Setup(const TLegendDescription& d)
{
    hide();
    m_updating = true;
    m_desc = d;
    const bool common = !GreyAllowed();
    lblLegYc->setEnabled(d.YcHeaderEnabled);
    chbYAxisOnMouseMove->setEnabled(d.YcHeaderEnabled);
    for (int r = 0; r < Rows; ++r) {
        const TLegendRow& row = d.Rows[static_cast<size_t>(r)];
        QCheckBox* v = chb[static_cast<size_t>(r)];
        QCheckBox* y = chbCom[static_cast<size_t>(r)];
        colsel[static_cast<size_t>(r)]->setVisible(row.Present);
        v->setVisible(row.Present);
        y->setVisible(row.Present);
        v->setTristate(row.GreyAllowed);
        y->setEnabled(row.YcEnabled && !common);
        // An absent row is cleared as well as hidden, so no state of the previous source stays in
        // its boxes.
        if (!row.Present) {
            v->setCheckState(Qt::Unchecked);
            y->setChecked(false);
            continue;
        }
        UpdateColorButton(r);
    }
    RefreshCaptions();
    // Has to come before InitialStates, which gives the axis to whichever channel is the grid
    // channel at that moment.
    SetGridChannel(0);
    InitialStates(true);
    m_chart->SelectedChannel = 0;
    m_chart->Highlight = false;
    m_updating = false;
    // Needed again although SetGridChannel has already done it: the selected channel and the
    // highlight flag, which decide the bold caption, were changed after that.
    UpdateCaptionFonts();
    // Only now is it settled which rows are visible, so the size is taken here; raise then puts
    // the legend above its sibling widgets.
    adjustSize();
    show();
    raise();
}

// For a chart whose series were rebuilt from the same source. Unlike InitialStates it changes no
// box and loads or empties no series; it only copies the boxes into the views and applies them
// once.
void TGraphLegend::ReapplyStates()
{
    // The boxes kept their states; the new series follow them (hidden ones stay unloaded).
    for (int r = 0; r < Rows; ++r)
        if (m_desc.Rows[static_cast<size_t>(r)].Present) {
            TChannelView& v = m_chart->Views()[static_cast<size_t>(r)];
            v.Vis = VisState(r);
            v.Yc = chbCom[static_cast<size_t>(r)]->isChecked();
            v.Fixed = false;
        }
    m_chart->ApplyViews();
}

// A row beyond the end of the caption list gets an empty text instead of reading past the list.
void TGraphLegend::RefreshCaptions()
{
    const QStringList captions = m_man->LegendCaptions();
    for (int r = 0; r < Rows; ++r)
        chb[static_cast<size_t>(r)]->setText(r < captions.size() ? captions[r] : QString());
    UpdateCaptionFonts();
}

TLegendCheck TGraphLegend::VisState(int c) const { return LegendOf(chb[static_cast<size_t>(c)]->checkState()); }

// Gives the grid channel Checked and the other visible channels Grey, or Checked to all visible
// ones with a common scale. A new source shows every present row and clears the Yc boxes;
// otherwise hidden rows stay hidden. Example: with grid channel 2 and row 1 hidden, rows 0 to 3
// become Grey, Unchecked, Checked, Grey.
void TGraphLegend::InitialStates(bool newSource)
{
    const bool common = !GreyAllowed();
    for (int r = 0; r < Rows; ++r) {
        if (!m_desc.Rows[static_cast<size_t>(r)].Present)
            continue;
        const bool visible = newSource || VisState(r) != TLegendCheck::Unchecked;
        TLegendCheck s = TLegendCheck::Unchecked;
        if (visible)
            s = common || r == m_chart->GridChannel ? TLegendCheck::Checked : TLegendCheck::Grey;
        chb[static_cast<size_t>(r)]->setCheckState(CheckOf(s));
        if (newSource) {
            chbCom[static_cast<size_t>(r)]->setChecked(false);
            m_man->SetYc(r, false);
        }
        ApplyVis(r);
    }
    Apply();
}

// The box already has its new state when the click arrives, so it only needs to be carried over.
void TGraphLegend::VisBoxClicked(int c)
{
    ApplyVis(c);
    Apply();
}

// The way in for the channel menu. A channel outside the rows is ignored, and Grey is raised to
// Checked where it is not allowed, so the channel stays visible.
void TGraphLegend::SetVisState(int c, TLegendCheck s)
{
    if (c < 0 || c >= Rows)
        return;
    if (s == TLegendCheck::Grey && !GreyAllowed())
        s = TLegendCheck::Checked;
    chb[static_cast<size_t>(c)]->setCheckState(CheckOf(s));
    ApplyVis(c);
    Apply();
}

// Carries the box of one channel into its view and brings the loaded data in line with it. It does
// not apply the views: callers do that once after the last row, so a change of many rows costs one
// Apply.
void TGraphLegend::ApplyVis(int c)
{
    TChannelView& v = m_chart->Views()[static_cast<size_t>(c)];
    v.Vis = VisState(c);
    const TChartDescription& d = m_man->Description();
    const bool loaded = c < static_cast<int>(d.Series.size()) && d.Series[static_cast<size_t>(c)].Loaded();
    // A hidden channel also leaves the Yc group. Box, view and manager each hold that membership,
    // so all three are cleared together.
    if (v.Vis == TLegendCheck::Unchecked) {
        chbCom[static_cast<size_t>(c)]->setChecked(false);
        v.Yc = false;
        m_man->SetYc(c, false);
        // Without quick hide the series is emptied to free its memory.
        if (!chbQuickHideChannels->isChecked() && loaded) {
            // The manager changes the series first and the chart reloads it afterwards; the other
            // way round the chart would take over the old points.
            m_man->LoadChannelSeries(c, false);
            m_chart->ReloadSeries(c);
        }
    } else if (!loaded) {
        // Reached only when the points were emptied or not yet loaded. A channel hidden with quick
        // hide on is still loaded and reappears without this step.
        m_man->LoadChannelSeries(c, true);
        m_chart->ReloadSeries(c);
    }
}

// Puts a channel into the Yc group or takes it out, keeping box, view and manager in step. It also
// serves the header click, where no box was clicked, so it sets the box itself.
void TGraphLegend::SetYcChecked(int c, bool on)
{
    if (c < 0 || c >= Rows)
        return;
    // Joining the group makes a hidden channel visible first, Grey where allowed, and ApplyVis
    // loads its points. Leaving the group never changes the visibility.
    if (on && VisState(c) == TLegendCheck::Unchecked) {
        chb[static_cast<size_t>(c)]->setCheckState(GreyAllowed() ? Qt::PartiallyChecked : Qt::Checked);
        ApplyVis(c);
    }
    chbCom[static_cast<size_t>(c)]->setChecked(on);
    m_chart->Views()[static_cast<size_t>(c)].Yc = on;
    m_man->SetYc(c, on);
    // The axis colours depend on the group (black in it).
    const TChartDescription& d = m_man->Description();
    // Sets the colour the series already has, purely to have the axis colour worked out again
    // after the change of group.
    if (c < static_cast<int>(d.Series.size()))
        m_man->SetChannelColor(c, d.Series[static_cast<size_t>(c)].Color);
    Apply();
}

// The manager gets the colour first because UpdateColorButton reads it back from the description.
// The hook runs before the views are applied and may be unset.
void TGraphLegend::SetChannelColor(int c, quint32 color)
{
    m_man->SetChannelColor(c, color);
    UpdateColorButton(c);
    if (OnColorChanged)
        OnColorChanged(c);
    Apply();
}

// Steps all present channels to the next common state. Absent rows are left out of the list, so i
// counts present rows only: with rows 0, 2 and 3 present, next[1] belongs to row 2.
// CycleLegendHeader must therefore return one entry for each it was given, in the same order.
void TGraphLegend::lblLegYClick()
{
    std::vector<TLegendCheck> boxes;
    for (int r = 0; r < Rows; ++r)
        if (m_desc.Rows[static_cast<size_t>(r)].Present)
            boxes.push_back(VisState(r));
    const std::vector<TLegendCheck> next = CycleLegendHeader(boxes, GreyAllowed());
    for (int r = 0, i = 0; r < Rows; ++r)
        if (m_desc.Rows[static_cast<size_t>(r)].Present) {
            chb[static_cast<size_t>(r)]->setCheckState(CheckOf(next[static_cast<size_t>(i++)]));
            ApplyVis(r);
        }
    Apply();
}

// Works like the Y header but with two states only, so Grey is never allowed. Switching the group
// on also shows hidden channels, because SetYcChecked does so for each row.
void TGraphLegend::lblLegYcClick()
{
    if (!lblLegYc->isEnabled())
        return;
    std::vector<TLegendCheck> boxes;
    for (int r = 0; r < Rows; ++r)
        if (m_desc.Rows[static_cast<size_t>(r)].Present)
            boxes.push_back(chbCom[static_cast<size_t>(r)]->isChecked() ? TLegendCheck::Checked : TLegendCheck::Unchecked);
    const std::vector<TLegendCheck> next = CycleLegendHeader(boxes, false);
    for (int r = 0, i = 0; r < Rows; ++r)
        if (m_desc.Rows[static_cast<size_t>(r)].Present)
            SetYcChecked(r, next[static_cast<size_t>(i++)] == TLegendCheck::Checked);
}

// Only stores the channel and moves the underline; callers have to call Apply for the chart to
// follow.
void TGraphLegend::SetGridChannel(int c)
{
    m_chart->GridChannel = c;
    UpdateCaptionFonts();
}

// A hit (0 or more) selects the channel and hands it the Y-axis. A miss flips the highlight, but
// only while the option is ticked: with it off the result is false whatever the flag was.
void TGraphLegend::ChartClicked(int hit)
{
    if (hit >= 0) {
        m_chart->SelectedChannel = hit;
        SetGridChannel(hit);
        // The axis moves to the channel hit and the other visible ones turn Grey; hidden channels
        // are skipped so that a click does not bring them back. With a common scale the boxes stay
        // as they are.
        if (GreyAllowed())
            for (int r = 0; r < Rows; ++r)
                if (m_desc.Rows[static_cast<size_t>(r)].Present && VisState(r) != TLegendCheck::Unchecked) {
                    chb[static_cast<size_t>(r)]->setCheckState(r == hit ? Qt::Checked : Qt::PartiallyChecked);
                    ApplyVis(r);
                }
        m_chart->Highlight = chbHighlightSelChan->isChecked();
    } else {
        m_chart->Highlight = !m_chart->Highlight && chbHighlightSelChan->isChecked();
    }
    UpdateCaptionFonts();
    Apply();
}

// Hovering over a row moves the axis to that channel, if the option is on and available. The test
// for c < 0 must stay first, since VisState indexes the boxes with c; the test for the current
// grid channel saves reworking every row when the mouse re-enters the same box.
void TGraphLegend::RowHovered(int c)
{
    if (c < 0 || VisState(c) == TLegendCheck::Unchecked || !chbYAxisOnMouseMove->isChecked() ||
        !chbYAxisOnMouseMove->isEnabled() || m_chart->GridChannel == c)
        return;
    SetGridChannel(c);
    // Reads the grid channel set just above, so the order matters; false keeps hidden channels
    // hidden.
    InitialStates(false);
    m_chart->SelectedChannel = c;
    m_chart->Highlight = chbHighlightSelChan->isChecked();
    UpdateCaptionFonts();
    Apply();
}

// Stores the channel for the menu handlers and fits the items to its state. The axis and grid
// items disappear with a common scale, and the settings item with its separator is shown only for
// a log.
void TGraphLegend::PrepareChannelMenu(int c)
{
    m_menuChannel = c;
    const TLegendCheck s = VisState(c);
    const bool common = !GreyAllowed();
    mnuiPlotVisible->setChecked(s != TLegendCheck::Unchecked);
    mnuiYAxisVisible->setChecked(s == TLegendCheck::Checked);
    mnuiYAxisVisible->setEnabled(s != TLegendCheck::Unchecked);
    mnuiYAxisVisible->setVisible(!common);
    mnuiSetGrid->setVisible(!common);
    mnuiSetGrid->setEnabled(s != TLegendCheck::Unchecked && m_chart->GridChannel != c);
    const bool log = m_man->LogData().IsLog();
    mnuiSep1->setVisible(log);
    mnuiChanSettings->setVisible(log);
}

void TGraphLegend::OpenChannelMenu(int c, const QPoint& globalPos)
{
    PrepareChannelMenu(c);
    // popup returns at once, so the handlers run later and find their channel in m_menuChannel
    // rather than in a parameter.
    pmenuChannel->popup(globalPos);
}

// Bold marks the selected channel while highlighting is on, underline the grid channel. With a
// common scale nothing is underlined.
void TGraphLegend::UpdateCaptionFonts()
{
    for (int r = 0; r < Rows; ++r) {
        QCheckBox* v = chb[static_cast<size_t>(r)];
        QFont f = v->font();
        f.setBold(m_chart->Highlight && r == m_chart->SelectedChannel);
        f.setUnderline(GreyAllowed() && r == m_chart->GridChannel);
        v->setFont(f);
    }
}

// Prefers the colour of the charted series and falls back to the one in the legend description
// when the chart has no series for this row. The number is also kept as a property, since it
// cannot be read from the icon.
void TGraphLegend::UpdateColorButton(int c)
{
    const TChartDescription& d = m_man->Description();
    quint32 color = m_desc.Rows[static_cast<size_t>(c)].Color;
    if (c < static_cast<int>(d.Series.size()))
        color = d.Series[static_cast<size_t>(c)].Color;
    colsel[static_cast<size_t>(c)]->setIcon(ColorIcon(color));
    colsel[static_cast<size_t>(c)]->setProperty("bgr", color);
}

// Offers the automatic colour and the palette, and changes the channel only if something was
// picked; closing the menu otherwise leaves its colour alone.
void TGraphLegend::ShowColorMenu(int c)
{
    QMenu menu(this);
    QAction* automatic = menu.addAction(ColorIcon(m_desc.Rows[static_cast<size_t>(c)].AutoColor), _("Automatic"));
    menu.addSeparator();
    auto* wa = new QWidgetAction(&menu);
    auto* box = new QWidget(&menu);
    auto* g = new QGridLayout(box);
    g->setContentsMargins(4, 2, 4, 4);
    g->setSpacing(2);
    quint32 chosen = 0;
    bool picked = false;
    for (int i = 0; i < 40; ++i) {
        const quint32 color = Palette()[static_cast<size_t>(i)];
        auto* b = new QToolButton(box);
        b->setObjectName(QStringLiteral("color%1").arg(i));
        b->setIcon(ColorIcon(color, 14, 14));
        b->setAutoRaise(true);
        // The lambda may refer to the local variables because exec below does not return until the
        // menu is closed. The colour is copied, as it changes with each pass of the loop. Closing
        // the menu this way triggers no action, so picked is what reports the choice.
        connect(b, &QToolButton::clicked, &menu, [&, color] {
            chosen = color;
            picked = true;
            menu.close();
        });
        g->addWidget(b, i / 8, i % 8);
    }
    wa->setDefaultWidget(box);
    menu.addAction(wa);
    QAction* a = menu.exec(colsel[static_cast<size_t>(c)]->mapToGlobal(QPoint(0, colsel[static_cast<size_t>(c)]->height())));
    if (a == automatic) {
        chosen = m_desc.Rows[static_cast<size_t>(c)].AutoColor;
        picked = true;
    }
    if (picked)
        SetChannelColor(c, chosen);
}

void TGraphLegend::Apply() { m_chart->ApplyViews(); }

// Gives -1 for anything that is not a row's visibility box, which RowHovered ignores.
int TGraphLegend::RowOf(QObject* o) const
{
    for (int r = 0; r < Rows; ++r)
        if (o == chb[static_cast<size_t>(r)])
            return r;
    return -1;
}

// Returning true consumes an event, as done for the header releases and the caption's mouse
// handling. Everything else goes on to the base class, so the row boxes still get their own Enter
// event.
bool TGraphLegend::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblLegY || watched == lblLegYc) {
        if (event->type() == QEvent::MouseButtonRelease) {
            if (watched == lblLegY)
                lblLegYClick();
            else
                lblLegYcClick();
            return true;
        }
    } else if (watched == lblCaption) {
        // A mouse event only in the mouse cases: the caption gets every other kind as well.
        const auto globalPos = [event] { return static_cast<QMouseEvent*>(event)->globalPosition().toPoint(); };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_dragging = true;
            // The offset mixes global and parent coordinates, which cancels out when a move
            // subtracts it again. Pressed at (500, 300) with the legend at (400, 50) it is (100,
            // 250); with the mouse at (510, 290) the legend goes to (410, 40).
            m_dragOffset = globalPos() - pos();
            return true;
        case QEvent::MouseMove:
            if (m_dragging && parentWidget()) {
                QPoint p = globalPos() - m_dragOffset;
                const QRect area = parentWidget()->rect();
                // Keeps the full width inside the parent: 400 wide with a legend of 150 allows 0
                // to 250. The inner max keeps the upper limit from falling below 0 when the parent
                // is narrower, which std::clamp does not permit.
                p.setX(std::clamp(p.x(), 0, std::max(0, area.width() - width())));
                // Downwards only the top 20 pixels must stay inside, so a tall legend can be
                // pushed mostly out of view while its caption can still be grabbed.
                p.setY(std::clamp(p.y(), 0, std::max(0, area.height() - 20)));
                move(p);
                Moved = true;
            }
            return true;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            // A plain click on the caption leaves Moved unset and so keeps the reserved room.
            if (Moved && m_chart->RightReserve > 0) {
                // Dragged away from its place: the plot takes the room back.
                m_chart->RightReserve = 0;
                m_chart->ApplyViews();
            }
            return true;
        case QEvent::MouseButtonDblClick:
            // Folds the legend down to its caption or opens it again. isHidden tells the body's
            // own state, whereas isVisible would also depend on its parents.
            m_body->setVisible(m_body->isHidden());
            adjustSize();
            return true;
        default:
            break;
        }
    } else if (event->type() == QEvent::Enter) {
        RowHovered(RowOf(watched));
    }
    return QFrame::eventFilter(watched, event);
}
