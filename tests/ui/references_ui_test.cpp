// References through the windows on a log downloaded from the simulator: "Create reference" on
// the main graph from the current view of a thinned report and from all generated data, the
// file's samples, periods and notes, the new reference selected in the tree, opened as graphs
// beside the main graph, renamed, its information, deleted (the file goes, the tree follows),
// and there after a restart. Creation keeps out of a device's writer and of a regeneration
// that runs while the file is written.
#include "DevSimData.h"
#include "UiTestUtil.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "core/ProgramPaths.h"
#include "graphs/GraphTestUtil.h"
#include "graphs/LogReference.h"
#include "graphs/NoteEditing.h"
#include "reports/MeasData.h"
#include "storage/NotesDBManager.h"
#include "storage/RefDBManager.h"
#include "storage/SqlDb.h"
#include "storage/WriterLock.h"
#include "ui/MainFrm.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/graphs/GraphNotesUi.h"
#include "ui/graphs/RefDialogs.h"
#include "ui/graphs/RefGraphs.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportTableModel.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include "ui/widgets/PleaseWait.h"
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Runs the real main window on a private copy of a downloaded log. A test calls Start first, which
// creates the window, picks the log and generates its report; dialogs are then answered by the
// answer function and message boxes by prompt. The pointers rf, refs, log and graph belong to the
// current window, so they are valid until the next Start or TearDown. What was created is checked
// twice, in the window's lists and in the files on disk.
class ReferencesUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString source = DownloadedDataFolder();
        // The tests write notes, references and locks into the data, so they work on a copy and
        // leave the downloaded folder as it was for the next test.
        ASSERT_FALSE(source.isEmpty());
        data = dir.file(QStringLiteral("bases"));
        ASSERT_TRUE(CopyFolder(source, data));
        // Deleted references go to the trash: keep it inside the test folder.
        qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("trash-home")).toUtf8());
        QDir().mkpath(dir.file(QStringLiteral("trash-home")));
        SetProgramDirOverride(dir.path());
    }
    void TearDown() override
    {
        // The window goes before the settings it was built on, and both go before the program
        // folder and the trash location are switched back.
        main.reset();
        settings.reset();
        SetProgramDirOverride(QString());
        qunsetenv("XDG_DATA_HOME");
    }
    // The program started on the data; a report of the log generated, thinned to at most maxRows.
    void Start(int maxRows)
    {
        // The old window is destroyed before its settings are replaced below. As the data folder
        // and the registry file stay the same, a second Start acts as a restart of the program.
        main.reset();
        TAppSettingsOptions o;
        o.registryFile = dir.file(QStringLiteral("registry.ini"));
        o.dataDirOverride = data;
        settings = std::make_unique<TAppSettings>(o);
        settings->LoadSettings();
        // Set after loading, so that a stored value cannot take their place. Both are needed for
        // thinning: the limit on rows and the mode that leaves samples out to keep within it.
        settings->MaxMeasShow = maxRows;
        settings->OmitSamplesMode = true;
        main = std::make_unique<TMainForm>(*settings, &prompt);
        main->resize(1280, 800);
        main->FirstDisplay();
        main->show();
        rf = main->findChild<TReportFrame*>();
        ASSERT_TRUE(rf);
        refs = main->findChild<TReferencesUi*>();
        ASSERT_TRUE(refs);
        // The reference and note parts ask through prompts of their own. Pointing both to the test
        // prompt keeps a real message box from blocking the run and collects the texts in
        // prompt.calls.
        refs->SetPrompt(&prompt);
        main->MainGraph()->findChild<TGraphNotesUi*>()->SetPrompt(&prompt);
        // Takes the place of showing the dialog to a user. The title is recorded first, then
        // answer fills in and closes the dialog; without an answer it is rejected, so an
        // unexpected dialog ends as a cancel instead of waiting for input.
        refs->OnReferenceDialog = [this](TEditReferenceForm& dlg) {
            dialogs << dlg.windowTitle();
            if (answer)
                answer(dlg);
            else
                dlg.reject();
        };
        TDevice* d = main->Devices()->FindBySerial(QStringLiteral("SIM000001"));
        ASSERT_TRUE(d);
        log = d->Groups()->Items(0)->Logs()->Find(FirstLogName(data));
        ASSERT_TRUE(log);
        // Selecting the log comes before generating, because the report is made for the log that
        // is focused in the tree.
        main->treeRepDevices->setCurrentIndex(main->VisDevLists()->RepOperator()->ItemOf(log)->index());
        rf->actGenerateDBGridExecute();
        graph = main->MainGraph();
        QCoreApplication::processEvents();
    }
    const TReportDataset& Rows() const { return rf->Meas().qryMeas(); }
    // Reads the folder and not the window's list, so a test can tell a reference that was written
    // from one that is merely listed. The names are sorted to make the order repeatable.
    QStringList RefFiles() const
    {
        return QDir(settings->RefsDir()).entryList({QStringLiteral("ref_*.db")}, QDir::Files, QDir::Name);
    }
    // Samples (id) and settings of a reference file.
    QList<qint64> FileIds(const QString& file) const
    {
        QList<qint64> ids;
        // A separate read-only connection sees what has been saved to the file and cannot change
        // it.
        TSqlDb db(QDir(settings->RefsDir()).filePath(file), TSqlDb::ReadOnly);
        TSqlQuery q = db.Query(QStringLiteral("select id from Samples order by id;"));
        while (q.Next())
            ids << q.Int(0);
        return ids;
    }
    QString FileSetting(const QString& file, const QString& key) const
    {
        TSqlDb db(QDir(settings->RefsDir()).filePath(file), TSqlDb::ReadOnly);
        TSqlQuery q = db.Query(QStringLiteral("select SettingValue from Settings where SettingName = :n;"));
        q.Bind(":n", key);
        // A missing setting gives "(none)", which keeps it apart from one that is stored with an
        // empty value.
        return q.Next() ? q.Text(0) : QStringLiteral("(none)");
    }
    // Builds a new menu on each call, for the reference selected at that moment. The result is
    // null both when there is no menu and when the menu lacks the item.
    QAction* MenuItem(const char* name)
    {
        QMenu* m = refs->BuildMenu();
        return m ? m->findChild<QAction*>(QLatin1String(name)) : nullptr;
    }
    QString CurrentTreeFile() const { return main->treeRepRefs->currentIndex().data(TreePathRole).toString(); }
    // A note for all channels at the row, through the main graph's notes.
    void AddNote(int row, const char* text)
    {
        auto* notes = graph->findChild<TGraphNotesUi*>();
        ASSERT_TRUE(notes);
        // Replaces the note dialog with a fixed answer. The hook stays set after this call and
        // keeps the pointer, not a copy of the text, so the caller has to pass a string that lives
        // on, such as a literal.
        notes->AskNote = [text](const TNoteEditPlan&, TNoteAnswer& a) {
            a = TNoteAnswer{true, 0, QString::fromUtf8(text)};
            return true;
        };
        TGraphCursorHit hit;
        hit.PointIndex = row;
        // Aims at the point as the mouse would: the x pixel of that row, and 2 pixels below the
        // upper edge of the plot so that the position lies inside it.
        hit.Pos = QPoint(int(graph->Chart()->PixelOfPoint(row)), graph->Chart()->axisRect()->rect().top() + 2);
        notes->EditNoteAt(hit);
    }

    TTestDir dir;
    QString data;
    TTestPrompt prompt;
    std::unique_ptr<TAppSettings> settings;
    std::unique_ptr<TMainForm> main;
    TReportFrame* rf = nullptr;
    TReferencesUi* refs = nullptr;
    TGroupLog* log = nullptr;
    TGraphForm* graph = nullptr;
    QStringList dialogs;
    // Stays in place until a test assigns another one, so a test has to replace it before it opens
    // a dialog that needs different input.
    std::function<void(TEditReferenceForm&)> answer;
};

}  // namespace

TEST_F(ReferencesUiTest, CreateOpenRenameAndDeleteThroughTheWindows)
{
    Start(100);
    // With a step of 1 the thinned and the full data would be the same, and the checks on ids and
    // on the period would prove nothing.
    ASSERT_GT(rf->ReportRange().Step, 1) << "the report is thinned";
    const qint64 step = rf->ReportRange().Step;
    const int rows = Rows().RowCount();
    // Leaves room for the view up to row 20 and for the second note at row 30.
    ASSERT_GT(rows, 40);
    AddNote(15, "inside the view");
    AddNote(30, "outside the view");

    // From the current view of points 10 .. 20: rows 11 .. 21.
    graph->Chart()->SetRange({10, 20});
    answer = [](TEditReferenceForm& dlg) {
        EXPECT_TRUE(dlg.edtName->text().startsWith(QStringLiteral("Ref 20")));
        // The suggested name is fully selected, so typing replaces it at once.
        EXPECT_EQ(dlg.edtName->selectedText(), dlg.edtName->text());
        EXPECT_FALSE(dlg.rgSourceData->isHidden());
        EXPECT_TRUE(dlg.rbCurrentView->isChecked());
        dlg.edtName->setText(QStringLiteral("View ref"));
        dlg.memDescr->setPlainText(QStringLiteral("points 10 to 20"));
        Shot(&dlg, QStringLiteral("reference-create"));
        dlg.accept();
    };
    const TDateTime before = Now();
    graph->tbtnCreateRef->trigger();
    ASSERT_EQ(dialogs, QStringList{QStringLiteral("Create reference")});
    ASSERT_EQ(RefFiles().size(), 1) << (prompt.calls.isEmpty() ? std::string() : prompt.calls.last().text.toStdString());
    const QString viewFile = RefFiles()[0];
    // The ids come from the report rows, so the file must hold just the samples shown and none of
    // those that thinning left out between them.
    QList<qint64> want;
    for (int row = 10; row <= 20; ++row)
        want << Rows().Id(row);
    EXPECT_EQ(FileIds(viewFile), want);
    EXPECT_EQ(FileSetting(viewFile, QStringLiteral("Settings.Name")), QStringLiteral("View ref"));
    // The period has to grow with the step, as the file holds one sample out of step. A log with a
    // 1 second period thinned with step 4 would be stored with 4 seconds.
    EXPECT_DOUBLE_EQ(FileSetting(viewFile, QStringLiteral("OriginData.MinLogPeriod")).toDouble(),
                     log->LogMinPeriodFromData() * double(step));
    const TGraphNotes viewNotes = TNotesDBManager(QDir(settings->RefsDir()).filePath(viewFile)).OpenNotes();
    // The note at row 15 lies within 10 to 20 and is copied, the one at row 30 is left behind.
    ASSERT_EQ(viewNotes.size(), 1u);
    EXPECT_EQ(viewNotes[0].Text, QStringLiteral("inside the view"));
    // Listed, selected in the tree, its file named after the moment the dialog opened.
    ASSERT_EQ(main->References()->Count(), 1);
    TLogReference* viewRef = main->References()->At(0);
    EXPECT_EQ(viewRef->SampleCount, 11);
    EXPECT_EQ(CurrentTreeFile(), viewFile);
    // Allows one second (1/86400 of a day), so a creation time cut to whole seconds still counts
    // as later than before.
    EXPECT_GE(viewRef->CreationTime, before - 1.0 / 86400);
    EXPECT_EQ(viewFile, TLogReference::FileNameFor(viewRef->CreationTime));

    // From all generated data, shown after creation: a tab beside the main graph.
    answer = [](TEditReferenceForm& dlg) {
        dlg.edtName->setText(QStringLiteral("All ref"));
        dlg.rbAllData->setChecked(true);
        dlg.chbShowAfterCreation->setChecked(true);
        dlg.accept();
    };
    const int tabs = rf->pgcReport->count();
    graph->tbtnCreateRef->trigger();
    ASSERT_EQ(RefFiles().size(), 2);
    ASSERT_EQ(main->References()->Count(), 2);
    TLogReference* allRef = main->References()->At(1);
    // "All data" means the rows of the generated report, so the count equals the thinned rows and
    // not the samples of the whole log.
    EXPECT_EQ(allRef->SampleCount, rows);
    EXPECT_EQ(FileIds(allRef->Filename).size(), rows);
    EXPECT_EQ(CurrentTreeFile(), allRef->Filename);
    ASSERT_EQ(refs->Graphs().Count(), 1);
    TGraphForm* allGraph = refs->Graphs().FindGraph(allRef->Filename);
    ASSERT_TRUE(allGraph);
    EXPECT_EQ(rf->pgcReport->count(), tabs + 1);
    // The graph form sits inside a tab page, so the page is its parent widget. The tab checks
    // compare with the parent for that reason.
    EXPECT_EQ(rf->pgcReport->currentWidget(), allGraph->parentWidget());
    EXPECT_EQ(rf->pgcReport->tabText(rf->pgcReport->currentIndex()), QStringLiteral("All ref"));
    EXPECT_FALSE(allGraph->tbtnCreateRef->isVisible());
    EXPECT_EQ(allGraph->ChartMan().Description().PointCount, rows);
    // The whole range covers rows 15 and 30, so both notes are taken along.
    EXPECT_EQ(allGraph->ChartMan().Description().Notes.size(), 2u);

    // Opening again uses the open window; the other reference opens beside it.
    rf->pgcReport->setCurrentIndex(0);
    EXPECT_EQ(refs->OpenReference(allRef), allGraph);
    EXPECT_EQ(rf->pgcReport->currentWidget(), allGraph->parentWidget());
    refs->SelectInTree(viewFile);
    // Sends the tree's own signal, which runs the same handler as a double click without needing
    // the row on screen.
    emit main->treeRepRefs->doubleClicked(main->treeRepRefs->currentIndex());
    EXPECT_EQ(refs->Graphs().Count(), 2);
    EXPECT_EQ(rf->pgcReport->count(), tabs + 2);
    TGraphForm* viewGraph = refs->Graphs().FindGraph(viewFile);
    ASSERT_TRUE(viewGraph);
    EXPECT_EQ(viewGraph->ChartMan().Description().PointCount, 11);

    // A note added on the reference graph goes into the reference file.
    {
        auto* notes = viewGraph->findChild<TGraphNotesUi*>();
        ASSERT_TRUE(notes);
        notes->AskNote = [](const TNoteEditPlan&, TNoteAnswer& a) {
            a = TNoteAnswer{true, 0, QStringLiteral("on the reference")};
            return true;
        };
        TGraphCursorHit hit;
        hit.PointIndex = 2;
        hit.Pos = QPoint(int(viewGraph->Chart()->PixelOfPoint(2)), viewGraph->Chart()->axisRect()->rect().top() + 2);
        notes->EditNoteAt(hit);
        // Opened anew from the file: the note copied at creation and the one just added make 2.
        // The other reference keeps its own two notes, as the check after the restart shows.
        EXPECT_EQ(TNotesDBManager(QDir(settings->RefsDir()).filePath(viewFile)).OpenNotes().size(), 2u);
    }

    // Rename from the tree's menu: file, tree caption and tab follow.
    refs->SelectInTree(viewFile);
    answer = [](TEditReferenceForm& dlg) {
        // Editing changes the name and the description; the choice of source data and the option
        // to show the graph make sense at creation and are hidden here.
        EXPECT_TRUE(dlg.rgSourceData->isHidden());
        EXPECT_TRUE(dlg.chbShowAfterCreation->isHidden());
        EXPECT_EQ(dlg.edtName->text(), QStringLiteral("View ref"));
        EXPECT_EQ(dlg.memDescr->toPlainText(), QStringLiteral("points 10 to 20"));
        dlg.edtName->setText(QStringLiteral("Renamed"));
        dlg.accept();
    };
    ASSERT_TRUE(MenuItem("mnuiRefEdit"));
    MenuItem("mnuiRefEdit")->trigger();
    EXPECT_EQ(dialogs.last(), QStringLiteral("Edit reference"));
    EXPECT_EQ(FileSetting(viewFile, QStringLiteral("Settings.Name")), QStringLiteral("Renamed"));
    EXPECT_EQ(FileSetting(viewFile, QStringLiteral("Settings.Description")), QStringLiteral("points 10 to 20"));
    EXPECT_TRUE(main->treeRepRefs->currentIndex().data().toString().contains(QStringLiteral("Renamed")));
    // The tab is found through its graph and not as the current one, because renaming need not
    // bring it to the front.
    EXPECT_EQ(rf->pgcReport->tabText(rf->pgcReport->indexOf(viewGraph->parentWidget())), QStringLiteral("Renamed"));
    EXPECT_TRUE(viewGraph->Chart()->Title().startsWith(QStringLiteral("Renamed ( "))) << viewGraph->Chart()->Title().toStdString();

    main->btnLMenuClick(main->LeftMenuButton(QStringLiteral("RepRefs")));
    rf->pgcReport->setCurrentWidget(viewGraph->parentWidget());
    QCoreApplication::processEvents();
    Shot(main.get(), QStringLiteral("reference-graphs"));

    // Information.
    QList<QPair<QString, QString>> info;
    refs->OnInfoDialog = [&info](TRefLogInfoDialog& dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Reference information"));
        Shot(&dlg, QStringLiteral("reference-info"));
        for (int i = 0; i < dlg.lstInfo->topLevelItemCount(); ++i)
            info << qMakePair(dlg.lstInfo->topLevelItem(i)->text(0), dlg.lstInfo->topLevelItem(i)->text(1));
    };
    MenuItem("mnuiRefInfo")->trigger();
    ASSERT_EQ(info.size(), 12);
    EXPECT_EQ(info[3], qMakePair(QStringLiteral("Name:"), QStringLiteral("Renamed")));
    EXPECT_EQ(info[7], qMakePair(QStringLiteral("Number of samples:"), QStringLiteral("11")));

    // Delete: "No" keeps it; "Yes" closes its graph, the file goes to the trash, the tree follows.
    prompt.answers = {IUserPrompt::Answer::No};
    // The item is fetched again for each attempt, since the menu depends on the reference selected
    // at that time.
    MenuItem("mnuiRefDelete")->trigger();
    EXPECT_EQ(RefFiles().size(), 2);
    EXPECT_EQ(prompt.calls.last().text, QStringLiteral("Are you sure you want to delete the selected reference?"));
    EXPECT_TRUE(prompt.calls.last().defaultNo);
    prompt.answers = {IUserPrompt::Answer::Yes};
    MenuItem("mnuiRefDelete")->trigger();
    EXPECT_EQ(RefFiles(), QStringList{allRef->Filename});
    EXPECT_EQ(main->References()->Count(), 1);
    EXPECT_EQ(main->treeRepRefs->model()->rowCount(), 1);
    QCoreApplication::processEvents();
    // In Qt, processEvents alone does not carry out deletions requested with deleteLater. They are
    // sent explicitly here, so the closed graph and its tab are gone before they are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(refs->Graphs().Count(), 1);
    EXPECT_EQ(rf->pgcReport->count(), tabs + 1);

    // After a restart: the reference is listed, opens with its notes.
    Start(100);
    ASSERT_EQ(main->References()->Count(), 1);
    EXPECT_EQ(main->References()->At(0)->Name, QStringLiteral("All ref"));
    EXPECT_EQ(main->treeRepRefs->model()->rowCount(), 1);
    TGraphForm* again = refs->OpenReference(main->References()->At(0));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ChartMan().Description().PointCount, rows);
    EXPECT_EQ(again->ChartMan().Description().Notes.size(), 2u);
}

// A device being downloaded keeps reference creation out with a message naming the holder; a
// regeneration of the report while the file is written (the main window disabled, "Please
// wait..." shown) does not change what is written.
TEST_F(ReferencesUiTest, CreationKeepsOutOfWritersAndRegenerations)
{
    // A high row limit, in contrast to the other test: the report gets several hundred rows, which
    // makes a later cut to a few seconds easy to tell.
    Start(40000);
    const int rows = Rows().RowCount();
    ASSERT_GT(rows, 400);
    // Collected before anything else happens, because the report's rows are replaced while the
    // file is being written.
    QList<qint64> want;
    for (int row = 0; row < rows; ++row)
        want << Rows().Id(row);
    answer = [](TEditReferenceForm& dlg) {
        dlg.rbAllData->setChecked(true);
        dlg.accept();
    };
    {
        // The test holds the device's writer lock just as a download would. The lock ends with
        // this block, so the second creation below finds the device free.
        TWriterLock download(log->DeviceDir());
        ASSERT_TRUE(download.TryLock(TWriterActivity::Downloading));
        graph->tbtnCreateRef->trigger();
        // The refusal must leave nothing behind, neither a half-written file nor an entry in the
        // list.
        EXPECT_TRUE(RefFiles().isEmpty());
        EXPECT_EQ(main->References()->Count(), 0);
        ASSERT_FALSE(prompt.calls.isEmpty());
        EXPECT_TRUE(prompt.calls.last().text.contains(QStringLiteral("device is busy (downloading in process")))
            << prompt.calls.last().text.toStdString();
        EXPECT_TRUE(main->isEnabled()) << "the main window is enabled again";
    }
    // The report is regenerated (here: a shorter range) while the file is written.
    bool waitShown = false, mainDisabled = false;
    // With a delay of 0 the callback waits for the next turn of event handling, which comes while
    // trigger is running and the file is being written. The captured locals are still alive then,
    // as trigger returns after the creation has ended.
    QTimer::singleShot(0, main.get(), [&] {
        if (auto* wait = main->findChild<TPleaseWaitForm*>())
            waitShown = wait->isVisible();
        mainDisabled = !main->isEnabled();
        // Loads the report again with a range that ends 5 seconds after the log was created.
        // Starting a day earlier makes sure that the first samples are included.
        LoadReport(rf->Meas(), *log, log->CreatedLogTime() - 1, log->CreatedLogTime() + 1.0 / 86400 * 5);
    });
    graph->tbtnCreateRef->trigger();
    ASSERT_EQ(RefFiles().size(), 1);
    // The ids are those collected before, so the creation wrote the data as it was when started
    // and did not follow the rows that changed in between.
    EXPECT_EQ(FileIds(RefFiles()[0]), want);
    EXPECT_TRUE(waitShown) << "\"Please wait...\" is shown while the file is written";
    EXPECT_TRUE(mainDisabled);
    // Without this check the test would also pass if the second load had no effect.
    EXPECT_LT(Rows().RowCount(), rows) << "the regeneration did run";
    EXPECT_TRUE(main->isEnabled());
}
