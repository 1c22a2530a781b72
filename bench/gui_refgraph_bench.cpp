// gui-refgraph: opening a reference of 40,000 rows x 6 channels as a graph (--rows, --channels;
// --quick: 10,000 rows), from the click to the painted graph, and adding one note to a graph
// that shows 500 notes (--notes), offscreen.
//
// corvane: TReferencesUi::OpenReference reads the reference file's samples and notes, builds the
// reference graph window, docks it as a new tab of a shown main window (as the program does)
// and the chart is painted; the window is closed after each round.
// baseline: gui-graph's bare QCustomPlot of the same size, one graph per channel given the same
// arrays (index keys, the channels' values) and one painted replot.
// Also reported: saving one note through the window's note editing (the notes file written,
// the one mark redrawn, the chart repainted) with --notes notes shown, median of --adds adds.
//
// Rounds (--rounds) alternate the order after one warm-up of each; medians compared. The last
// line reads "gui-refgraph: ratio R (corvane X s, baseline Y s)".
#include "BenchCommon.h"
#include "BenchGui.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "graphs/LogReference.h"
#include "reports/ReportDataset.h"
#include "storage/NotesDBManager.h"
#include "storage/RefDBManager.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/graphs/GraphNotesUi.h"
#include "ui/graphs/RefGraphs.h"
#include "ui/trees/TreeOperatorU.h"
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstdio>
#include <qcustomplot.h>

using namespace bench;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KeepFreedMemory();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    const long rows = Option(args, "--rows", quick ? 10000 : 40000);
    const int channels = int(std::min<long>(6, Option(args, "--channels", 6)));
    const int noteCount = int(Option(args, "--notes", 500));
    const int adds = int(Option(args, "--adds", quick ? 10 : 30));
    const int rounds = int(Option(args, "--rounds", quick ? 3 : 5));

    QTemporaryDir tmp;
    SetProgramDirOverride(tmp.path());
    TAppSettingsOptions o;
    o.registryFile = tmp.filePath(QStringLiteral("registry.ini"));
    o.dataDirOverride = tmp.filePath(QStringLiteral("bases"));
    TAppSettings settings(o);

    // The reference file, with notes every rows/notes samples, half of them for all channels.
    TReportDataset ds;
    FillReportDataset(ds, rows, channels, EncodeDateTime(2024, 1, 1, 0, 0, 0, 0), 100);
    TLogReferences refs;
    {
        auto ref = std::make_unique<TLogReference>();
        ref->SetCreationTime(EncodeDateTime(2024, 6, 1, 0, 0, 0, 0));
        for (int k = 0; k < channels; ++k) {
            auto* c = new TChannel(ref->Channels());
            c->SetID(k);
            c->SetNum(k);
            c->SetName(QStringLiteral("Channel %1").arg(k + 1));
            ref->Channels()->Add(c);
        }
        ref->Name = QStringLiteral("Bench");
        ref->OriginData.MinLogPeriod = ref->OriginData.MaxLogPeriod = 1;
        TRefDBManager db(settings.RefsDir());
        db.OnYield = nullptr;
        db.SaveReference(*ref, ds, -1, -1, QString());
        ref->ID = int(db.RegisterRefFile(ref->Filename));
        TNotesDBManager notes(db.RefFilePath(ref->Filename));
        for (int i = 0; i < noteCount; ++i) {
            TGraphNote n;
            n.SampleID = 1 + qint64(i) * rows / std::max(1, noteCount);
            n.ChanID = i % 2 ? -1 : 0;
            n.Text = QStringLiteral("Note %1").arg(i);
            notes.SaveNote(n);
        }
        refs.AddOrUpdate(std::move(ref));
    }
    TLogReference* ref = refs.At(0);
    QTreeView tree;
    TVisRefLists visRefs(&tree);
    QWidget main;
    auto* tabs = new QTabWidget(&main);
    (new QVBoxLayout(&main))->addWidget(tabs);
    tabs->addTab(new QWidget, QStringLiteral("Report"));
    main.resize(1200, 700);
    ShowExposed(main);
    TReferencesUi ui(settings, refs, visRefs, nullptr, tabs, nullptr, &main);

    QSize chartSize;
    auto ours = [&] {
        const auto t0 = Clock::now();
        TGraphForm* form = ui.OpenReference(ref);
        if (!form) {
            std::fprintf(stderr, "gui-refgraph: the reference did not open\n");
            std::exit(1);
        }
        form->Chart()->repaint();
        const double s = Seconds(t0);
        chartSize = form->Chart()->size();
        if (!form->Chart()->isVisible() || form->Chart()->DrawDue()) {
            std::fprintf(stderr, "gui-refgraph: the reference graph was not painted\n");
            std::exit(1);
        }
        delete form->parentWidget();  // its tab page
        return s;
    };

    QCustomPlot bare;
    auto baseline = [&] {
        if (bare.size() != chartSize || bare.isHidden()) {
            bare.resize(chartSize);
            ShowExposed(bare);
        }
        return BareChartSeconds(bare, ds, channels);
    };

    ours();
    baseline();
    if (bare.size() != chartSize) {
        std::fprintf(stderr, "gui-refgraph: the bare plot is %dx%d, the chart %dx%d\n", bare.width(), bare.height(),
                     chartSize.width(), chartSize.height());
        return 1;
    }
    std::vector<double> oursTimes, baseTimes;
    AlternateRounds(rounds, ours, baseline, oursTimes, baseTimes);

    // One note added at a time to the open graph of noteCount notes.
    TGraphForm* form = ui.OpenReference(ref);
    QApplication::processEvents();
    auto* notesUi = form->findChild<TGraphNotesUi*>();
    notesUi->AskNote = [](const TNoteEditPlan&, TNoteAnswer& a) {
        a = TNoteAnswer{true, 0, QStringLiteral("Added")};
        return true;
    };
    std::vector<double> addTimes;
    const int shownNotes = int(form->ChartMan().Description().Notes.size());
    for (int i = 0; i < adds; ++i) {
        TGraphCursorHit hit;
        hit.PointIndex = int((i * 7919L + 13) % rows);
        hit.Pos = QPoint(int(form->Chart()->PixelOfPoint(hit.PointIndex)), form->Chart()->axisRect()->rect().top() + 2);
        const auto t0 = Clock::now();
        notesUi->EditNoteAt(hit);
        form->Chart()->repaint();
        addTimes.push_back(Seconds(t0) * 1000.0);
    }
    std::printf("gui-refgraph: %ld rows x %d channels, %d notes shown; adding a note: median %.1f ms (%d adds)\n", rows,
                channels, shownNotes, Median(addTimes), adds);
    delete form;
    PrintRatio("gui-refgraph", oursTimes, baseTimes);
    SetProgramDirOverride(QString());
    return 0;
}
