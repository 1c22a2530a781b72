#pragma once
// The baseline of the graph benchmarks: a bare QCustomPlot, one graph per channel given the
// report's arrays (index keys, the channels' values) and one painted replot. Main thread.
#include "BenchCommon.h"
#include "reports/ReportDataset.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <malloc.h>
#include <qcustomplot.h>

namespace bench {

// Shows a top-level widget and waits until its window is exposed: before, a repaint paints
// nothing.
inline void ShowExposed(QWidget& w)
{
    w.show();
    QElapsedTimer t;
    t.start();
    while ((!w.windowHandle() || !w.windowHandle()->isExposed()) && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Freed blocks stay with the process. Without this, each round of the bare plot gives its new
// graphs' arrays back to the system and takes them again (about 1,000 page faults, 8 to 15 ms
// of kernel time on a virtual machine), which swamps its drawing and varies from machine to
// machine, while the chart reuses its arrays. Both sides run with it.
inline void KeepFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

inline double BareChartSeconds(QCustomPlot& bare, const TReportDataset& ds, int channels)
{
    const auto t0 = Clock::now();
    bare.clearGraphs();
    QVector<double> keys(ds.RowCount());
    for (int i = 0; i < keys.size(); ++i)
        keys[i] = i;
    for (int k = 0; k < channels; ++k) {
        const std::vector<double>& v = ds.ChannelValues(k);
        QCPGraph* g = bare.addGraph();
        g->setData(keys, QVector<double>(v.begin(), v.end()), true);
    }
    bare.rescaleAxes();
    bare.replot();
    bare.repaint();
    return Seconds(t0);
}

}  // namespace bench
