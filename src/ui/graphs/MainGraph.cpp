/*
 * Connects the main graph with the report page by filling in their callbacks, so that neither has
 * to know the other. Generating a report hands its log to the graph, a click on a sample moves the
 * table's current row, and a change of that row moves the graph's cursor. GenerateReportOf drives
 * the same path from code: it selects the log in the tree, generates, and then opens the graph
 * page.
 */
#include "ui/graphs/MainGraph.h"
#include "core/AppSettingsU.h"
#include "reports/MeasData.h"
#include "ui/MainFrm.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/graphs/GraphNotesUi.h"
#include "ui/graphs/RefGraphs.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportTableModel.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include <QAbstractButton>
#include <QAction>
#include <QItemSelectionModel>
#include <QTabWidget>

TGraphForm* CreateMainGraph(TMainForm& main, TReportFrame& frame)
{
    auto* graph = new TGraphForm(main.Settings(), true);
    graph->AssignSamples(&frame.Meas().qryMeas());
    graph->AssignReportRange(&frame.ReportRange());
    graph->SetDockTarget(frame.pgcReport);
    graph->DockIntoMain();
    // Not kept in a variable: the object is a child of the graph and installs its hooks in its
    // constructor.
    new TGraphNotesUi(*graph, main.Settings());
    if (main.References() && main.VisRefLists()) {
        auto* refs = new TReferencesUi(main.Settings(), *main.References(), *main.VisRefLists(), main.treeRepRefs,
                                       frame.pgcReport, nullptr, &main);
        TReportFrame* rf = &frame;
        // The report range is asked for when the reference is created, so it is the one valid at
        // that moment.
        graph->OnCreateReference = [refs, graph, rf] { refs->CreateFromGraph(*graph, rf->ReportRange()); };
    }
    TMainForm* m = &main;
    TReportFrame* f = &frame;
    frame.OnGenerated = [m, graph](TGroupLog* log) {
        graph->ShowLog(log);
        m->actPrintGraph->setEnabled(true);
    };
    // "Print Graph..." offers what the graph's print button offers: printer, preview, PDF.
    QObject::connect(main.actPrintGraph, &QAction::triggered, graph, [graph] { graph->btnPrintGraphClick(TPrintTarget::Printer); });
    main.actPrintGraph->setMenu(graph->pmPrintGraph);
    graph->OnSampleClicked = [f](int row) {
        TReportTableModel* model = f->ReportModel();
        // The current column is kept, or 0 without a current cell. Changing the row also triggers
        // the currentRowChanged connection below, which brings the graph's cursor along.
        if (row >= 0 && row < model->rowCount())
            f->dbgrReport->setCurrentIndex(model->index(row, f->dbgrReport->currentIndex().isValid() ? f->dbgrReport->currentIndex().column() : 0));
    };
    graph->OnShowTable = [m, f] {
        m->btnLMenuClick(m->LeftMenuButton(QStringLiteral("RepTable")));
        f->pgcReport->setCurrentWidget(f->tsRepTable);
        m->raise();
        m->activateWindow();
    };
    graph->OnChannelSettings = [m, graph](int c) {
        TGraphLogData& d = graph->LogData();
        if (d.IsLog() && c >= 0 && c < d.SourceChannels()->Count())
            if (TChannel* ch = d.SourceChannels()->FindByID(d.Channels()->Items(c)->ID()))
                m->ShowItemSettings(ch);
    };
    // Needs the table's model to be set already, because setModel() gives a view a new selection
    // model. With the graph as context the connection ends when the graph is destroyed.
    QObject::connect(frame.dbgrReport->selectionModel(), &QItemSelectionModel::currentRowChanged, graph,
                     [graph](const QModelIndex& current) { graph->SamplesCursorMoved(current.row()); });
    return graph;
}

void ForgetMainGraphLog(TGraphForm& graph, const TReportFrame& frame)
{
    // Logs are compared by address; a graph that shows no log is left alone.
    if (graph.LogData().IsLog() && graph.LogData().Log() != frame.ReportLog())
        graph.ClearGraph();
}

bool GenerateReportOf(TMainForm& main, const QString& serial, const QString& logName)
{
    TDevice* device = main.Devices()->FindBySerial(serial);
    auto* frame = main.findChild<TReportFrame*>();
    if (!device || !frame)
        return false;
    for (TGroup* g : *device->Groups())
        if (TGroupLog* log = g->Logs()->Find(logName)) {
            // Looked up before anything is selected, so a log without a tree item returns false
            // and leaves the window unchanged.
            QStandardItem* item = main.VisDevLists()->RepOperator()->ItemOf(log);
            if (!item)
                return false;
            // Selected before generating, so the report is generated with this log as the tree's
            // current item.
            main.treeRepDevices->setCurrentIndex(item->index());
            frame->actGenerateDBGridExecute();
            main.btnLMenuClick(main.LeftMenuButton(QStringLiteral("RepGraph")));
            return true;
        }
    return false;
}
