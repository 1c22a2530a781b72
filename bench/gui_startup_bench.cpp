// gui-startup: start-up to a shown main window with built trees, on the data folder of the
// loader benchmark (20 devices x 4 groups x 300 logs = 24,000 logs, 10 more cached per group;
// built by the same MakeDataFolder). --quick: 4 devices.
//
// corvane: a TMainForm on the folder, its first display (configuration load, both device trees
// and the reference tree built), shown and painted once, offscreen.
// baseline: the core loader alone, TDevices::LoadFromMainDB(limit) on a fresh list.
//
// Rounds (--rounds) alternate the order after one warm-up of each; medians compared. The last
// line reads "gui-startup: ratio R (corvane X s, baseline Y s)".
#include "BenchCommon.h"
#include "BenchData.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/DateTimeU.h"
#include "core/ProgramPaths.h"
#include "ui/MainFrm.h"
#include "ui/trees/TreeOperatorU.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace bench;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QLatin1String("--quick"));
    const TDataFolderSizes s = DataFolderSizes(args);
    const int rounds = static_cast<int>(Option(args, "--rounds", quick ? 3 : 5));

    QTemporaryDir tmp;
    const QString bases = tmp.filePath(QStringLiteral("bases"));
    QDir().mkpath(bases);
    SetProgramDirOverride(tmp.path());
    MakeDataFolder(bases, s);
    TAppSettingsOptions o;
    o.registryFile = tmp.filePath(QStringLiteral("registry.ini"));
    o.dataDirOverride = bases;
    o.arguments = QStringList();
    TAppSettings settings(o);
    settings.LogsPerGroupBufferLimit = s.limit;

    long items = 0;
    auto corvane = [&]() {
        const auto start = Clock::now();
        auto form = std::make_unique<TMainForm>(settings);
        const double tForm = Seconds(start);
        form->FirstDisplay();
        const double tLoad = Seconds(start);
        form->show();
        QCoreApplication::processEvents();
        form->repaint();
        const double t = Seconds(start);
        if (qEnvironmentVariableIsSet("GUI_STARTUP_PHASES"))
            std::printf("  window %.3f s, first display %.3f s, shown %.3f s\n", tForm, tLoad - tForm, t - tLoad);
        items = 0;
        QStandardItemModel* m = form->VisDevLists()->RepOperator()->Model();
        for (int d = 0; d < m->rowCount(); ++d)
            for (int g = 0; g < m->item(d)->rowCount(); ++g)
                items += m->item(d)->child(g)->rowCount();
        return t;
    };
    auto baseline = [&]() {
        const auto start = Clock::now();
        TDevices devices(bases);
        devices.LoadFromMainDB(s.limit);
        return Seconds(start);
    };
    corvane();  // warm-up
    baseline();
    if (items != static_cast<long>(s.devices) * s.groups * s.logs) {
        std::fprintf(stderr, "gui-startup: %ld log items in the log tree, expected %d\n", items, s.devices * s.groups * s.logs);
        return 1;
    }
    std::vector<double> c, b;
    AlternateRounds(rounds, corvane, baseline, c, b, [&](int r) { PrintRound(r, c.back(), b.back()); });
    PrintRatio("gui-startup", c, b);
    return 0;
}
