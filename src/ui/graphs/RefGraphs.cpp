#include "ui/graphs/RefGraphs.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "graphs/LogReference.h"
#include "reports/ReportDataset.h"
#include "storage/NotesDBManager.h"
#include "storage/RefDBManager.h"
#include "storage/SampleQueries.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/graphs/GraphNotesUi.h"
#include "ui/graphs/RefDialogs.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/widgets/PleaseWait.h"
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStandardItem>
#include <QTabWidget>
#include <QTreeView>

namespace {

// The samples a reference graph draws: its own, freed with its window.
class TRefGraphSamples : public QObject {
public:
    explicit TRefGraphSamples(QObject* parent) : QObject(parent) {}
    TReportDataset Samples;
};

}  // namespace

// ---------------------------------------------------------------------------- TRefGraphForms

TGraphForm* TRefGraphForms::FindGraph(const QString& fileName) const
{
    for (const QPointer<TGraphForm>& f : m_forms)
        if (f && f->LogDataConst().IsReference() && f->LogDataConst().Reference()->Filename == fileName)
            return f;
    return nullptr;
}

void TRefGraphForms::Add(TGraphForm* form)
{
    m_forms.removeAll(nullptr);
    m_forms << form;
}

int TRefGraphForms::Count() const { return Forms().size(); }

QList<TGraphForm*> TRefGraphForms::Forms() const
{
    QList<TGraphForm*> r;
    for (const QPointer<TGraphForm>& f : m_forms)
        if (f)
            r << f;
    return r;
}

// ----------------------------------------------------------------------------- TReferencesUi

TReferencesUi::TReferencesUi(TAppSettings& settings, TLogReferences& refs, TVisRefLists& visRefs, QTreeView* tree,
                             QTabWidget* tabs, IUserPrompt* prompt, QWidget* mainWindow)
    : QObject(mainWindow), m_settings(settings), m_refs(refs), m_visRefs(visRefs), m_tree(tree), m_tabs(tabs),
      m_prompt(prompt), m_main(mainWindow)
{
    setObjectName(QStringLiteral("ReferencesUi"));
    if (!m_tree)
        return;
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (!m_tree->indexAt(pos).isValid())
            return;
        if (QMenu* m = BuildMenu())
            m->popup(m_tree->viewport()->mapToGlobal(pos));
    });
    connect(m_tree, &QAbstractItemView::doubleClicked, this, [this] {
        if (TLogReference* r = CurrentReference())
            OpenReference(r);
    });
    connect(m_tree, &QAbstractItemView::activated, this, [this] {
        // Enter on an item opens it as a double-click does.
        if (QApplication::mouseButtons() == Qt::NoButton)
            if (TLogReference* r = CurrentReference())
                OpenReference(r);
    });
    auto* del = new QAction(m_tree);
    del->setShortcut(QKeySequence::Delete);
    del->setShortcutContext(Qt::WidgetShortcut);
    connect(del, &QAction::triggered, this, [this] {
        if (TLogReference* r = CurrentReference())
            DeleteReference(r);
    });
    m_tree->addAction(del);
    if (m_tree->selectionModel())
        connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
            // The rest of a reference listed from the register only is read on first selection.
            if (TLogReference* r = CurrentReference())
                LoadDetails(r);
        });
}

IUserPrompt& TReferencesUi::Prompt() const { return m_prompt ? *m_prompt : UserPrompt(); }
QString TReferencesUi::RefsDir() const { return m_settings.RefsDir(); }

TLogReference* TReferencesUi::CurrentReference() const
{
    if (!m_tree)
        return nullptr;
    const QModelIndex i = m_tree->currentIndex();
    return i.isValid() ? m_refs.FindByFileName(i.data(TreePathRole).toString()) : nullptr;
}

void TReferencesUi::SelectInTree(const QString& fileName)
{
    if (!m_tree)
        return;
    if (QStandardItem* item = m_visRefs.Operator()->ItemByFile(fileName))
        m_tree->setCurrentIndex(item->index());
}

QMenu* TReferencesUi::BuildMenu()
{
    if (!m_menu) {
        m_menu = new QMenu(m_tree);
        m_menu->setObjectName(QStringLiteral("pmenuRefTree"));
    }
    m_menu->clear();
    TLogReference* ref = CurrentReference();
    if (!ref)
        return nullptr;
    const QString file = ref->Filename;
    auto add = [this, &file](const char* name, const QString& text, std::function<void(TLogReference*)> op) {
        QAction* a = m_menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        // Found again by file name: the list may have changed while the menu was open.
        connect(a, &QAction::triggered, this, [this, file, op] {
            if (TLogReference* r = m_refs.FindByFileName(file))
                op(r);
        });
    };
    add("mnuiRefShow", _("Show"), [this](TLogReference* r) { OpenReference(r); });
    add("mnuiRefEdit", _("Edit..."), [this](TLogReference* r) { EditReference(r); });
    add("mnuiRefDelete", _("Delete"), [this](TLogReference* r) { DeleteReference(r); });
    m_menu->addSeparator();
    add("mnuiRefInfo", _("Information"), [this](TLogReference* r) { ShowInformation(r); });
    return m_menu;
}

bool TReferencesUi::RunDialog(TEditReferenceForm& dlg)
{
    if (OnReferenceDialog) {
        OnReferenceDialog(dlg);
        return dlg.result() == QDialog::Accepted;
    }
    return dlg.exec() == QDialog::Accepted;
}

bool TReferencesUi::LoadDetails(TLogReference* ref)
{
    if (!ref || ref->SampleCount >= 0)
        return ref != nullptr;
    try {
        return TRefDBManager(RefsDir()).LoadReferenceDetails(*ref);
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return false;
    }
}

TLogReference* TReferencesUi::CreateFromGraph(TGraphForm& graph, const TReportRange& range)
{
    TGraphLogData& data = graph.LogData();
    const TReportDataset* samples = graph.SamplesQuery();
    if (!data.IsLog() || !samples || samples->IsEmpty())
        return nullptr;
    // The file name's time is the moment the dialog opened.
    const TDateTime creationTime = Now();
    TEditReferenceForm dlg(true, &graph);
    dlg.SetName(_("Ref %s").replace(QStringLiteral("%s"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), creationTime)));
    if (!RunDialog(dlg))
        return nullptr;

    // What the reference needs is taken now: events handled while the file is written may
    // regenerate the report or reload the log.
    TReferenceRequest request;
    request.Log = data.Log();
    request.CreationTime = creationTime;
    const TChannels* channels = data.Channels();
    for (int c = 0; c < channels->Count(); ++c) {
        const bool hidden = c < TGraphChart::MaxSeries && graph.Chart()->Views()[static_cast<size_t>(c)].Vis == TLegendCheck::Unchecked;
        if (!hidden)
            request.ChannelIDs.insert(channels->Items(c)->ID());
    }
    // Every channel hidden: the reference takes all of them.
    if (static_cast<int>(request.ChannelIDs.size()) == 0)
        request.ChannelIDs.clear();
    request.Step = static_cast<int>(std::max<qint64>(1, range.Step));
    request.Name = dlg.Name();
    request.Description = dlg.Description();
    request.FromCurrentView = dlg.FromCurrentView();
    request.RangeFrom = graph.Chart()->Range().From;
    request.RangeTo = graph.Chart()->Range().To;
    const TReportDataset copy = *samples;
    const bool showAfter = dlg.ShowAfterCreation();

    TPleaseWaitForm wait(m_main ? m_main : graph.window());
    TLogReference* ref = nullptr;
    try {
        int first = 1, last = 0;
        ReferenceRowRange(request.FromCurrentView, request.RangeFrom, request.RangeTo, copy.RowCount(), first, last);
        wait.Open(std::max(1, (last - first + 1) / 200));
        wait.Step(_("Saving the reference..."));
        TRefDBManager db(RefsDir());
        db.OnYield = [&wait, first, last](int recNo) {
            wait.Step(_("Saving the reference... %1 of %2 samples").arg(recNo - first + 1).arg(last - first + 1));
        };
        ref = CreateReference(db, m_refs, copy, request);
    } catch (const std::exception& e) {
        wait.Close();
        // The user hears why nothing was made; a file already written stays in the folder.
        Prompt().ShowMessage(_("Create reference"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return nullptr;
    }
    wait.Close();
    if (!ref) {
        Prompt().ShowMessage(_("Create reference"), _("The reference was not created: no samples in the chosen range."),
                             IUserPrompt::Icon::Warning);
        return nullptr;
    }
    m_visRefs.RebuildRefTree(1);
    SelectInTree(ref->Filename);
    if (showAfter)
        OpenReference(ref);
    return ref;
}

TGraphForm* TReferencesUi::OpenReference(TLogReference* ref)
{
    if (!ref)
        return nullptr;
    TGraphForm* form = m_graphs.FindGraph(ref->Filename);
    if (!form) {
        if (!LoadDetails(ref))
            return nullptr;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        form = new TGraphForm(m_settings, false, m_prompt);
        auto* holder = new TRefGraphSamples(form);
        TGraphNotes notes;
        bool opened = false;
        try {
            TRefDBManager db(RefsDir());
            opened = db.OpenRefSamples(ref->Filename, holder->Samples, ref->SampleCount);
            if (opened)
                notes = TNotesDBManager(db.RefFilePath(ref->Filename)).OpenNotes();
        } catch (const std::exception& e) {
            QApplication::restoreOverrideCursor();
            delete form;
            Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
            return nullptr;
        }
        if (!opened) {
            QApplication::restoreOverrideCursor();
            delete form;
            Prompt().ShowMessage(_("Error"), _("The reference file \"%s\" does not exist.").replace(QStringLiteral("%s"), ref->Filename),
                                 IUserPrompt::Icon::Error);
            return nullptr;
        }
        form->AssignSamples(&holder->Samples);
        new TGraphNotesUi(*form, m_settings, m_prompt);
        if (m_tabs) {
            form->SetDockTarget(m_tabs);
            form->resize(m_tabs->size());
        }
        m_graphs.Add(form);
        form->ShowReference(ref, notes);
        if (m_tabs)
            form->DockIntoMain();
        QApplication::restoreOverrideCursor();
    }
    form->show();
    if (m_tabs && form->IsDocked() && form->parentWidget())
        m_tabs->setCurrentWidget(form->parentWidget());
    else
        form->activateWindow();
    return form;
}

bool TReferencesUi::EditReference(TLogReference* ref)
{
    if (!ref)
        return false;
    LoadDetails(ref);
    TEditReferenceForm dlg(false, m_main);
    dlg.SetName(ref->Name);
    dlg.SetDescription(ref->Description);
    if (!RunDialog(dlg))
        return false;
    bool rebuild = false;
    try {
        TRefDBManager db(RefsDir());
        rebuild = ::EditReference(db, *ref, dlg.Name(), dlg.Description());
    } catch (const std::exception& e) {
        Prompt().ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return false;
    }
    if (rebuild) {
        m_visRefs.RebuildRefTree(1);
        SelectInTree(ref->Filename);
    }
    if (TGraphForm* form = m_graphs.FindGraph(ref->Filename)) {
        form->ApplyTexts();
        form->Chart()->SetRange(form->Chart()->Range());  // the pane title names the reference
    }
    return true;
}

void TReferencesUi::CloseGraph(TGraphForm* form)
{
    if (!form)
        return;
    QWidget* page = form->IsDocked() ? form->parentWidget() : nullptr;
    // The window lets go of the reference now; it and its tab go with the next events.
    form->ClearGraph();
    form->hide();
    if (page && m_tabs) {
        const int i = m_tabs->indexOf(page);
        if (i >= 0)
            m_tabs->removeTab(i);
    }
    form->deleteLater();
    if (page)
        page->deleteLater();
}

bool TReferencesUi::DeleteReference(TLogReference* ref)
{
    if (!ref)
        return false;
    if (Prompt().AskYesNo(ProductInfo().ProductName, _("Are you sure you want to delete the selected reference?"),
                          IUserPrompt::Icon::Question, true) != IUserPrompt::Answer::Yes)
        return false;
    CloseGraph(m_graphs.FindGraph(ref->Filename));
    const QString file = ref->Filename;
    QString error;
    if (!::DeleteReference(RefsDir(), m_refs, ref, &error)) {
        Prompt().ShowMessage(ProductInfo().ProductName, error, IUserPrompt::Icon::Warning);
        return false;
    }
    m_visRefs.RebuildRefTree(1);
    return true;
}

void TReferencesUi::ShowInformation(TLogReference* ref)
{
    if (!ref || !LoadDetails(ref))
        return;
    TRefLogInfoDialog dlg(ReferenceInfoRows(*ref), m_main);
    if (OnInfoDialog)
        OnInfoDialog(dlg);
    else
        dlg.exec();
}
