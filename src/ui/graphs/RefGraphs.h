#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QMenu;
class QTabWidget;
class QTreeView;
class IUserPrompt;
class TAppSettings;
class TEditReferenceForm;
class TGraphForm;
class TLogReference;
class TLogReferences;
class TRefLogInfoDialog;
class TVisRefLists;
struct TReportRange;

// The open reference graph windows (TRefGraphForms). Does not own them: each window leaves the
// list when it is destroyed.
// Thread: main thread.
class TRefGraphForms {
public:
    // The open window of the reference with exactly this file name, or null.
    TGraphForm* FindGraph(const QString& fileName) const;
    void Add(TGraphForm* form);
    int Count() const;
    QList<TGraphForm*> Forms() const;

private:
    QList<QPointer<TGraphForm>> m_forms;
};

// The references in the windows: "Create reference" of the main graph, the reference tree's
// menu ("Show", "Edit...", "Delete", "Information") and double-click, the reference graphs
// docked beside the main graph.
//
// Thread: main thread. A child of the main window. The settings, the reference list, the tree
// holder, the tree, the report tabs and the prompt are the main window's and outlive it.
class TReferencesUi : public QObject {
    Q_OBJECT
public:
    TReferencesUi(TAppSettings& settings, TLogReferences& refs, TVisRefLists& visRefs, QTreeView* tree,
                  QTabWidget* tabs, IUserPrompt* prompt, QWidget* mainWindow);

    // Tests answer the dialogs here (set the fields, then accept() or reject()); null runs
    // them modally.
    std::function<void(TEditReferenceForm&)> OnReferenceDialog;
    std::function<void(TRefLogInfoDialog&)> OnInfoDialog;

    // The creation of a reference from the graph of a log: the dialog, the file written under
    // the device's writer lock from a copy of the samples, registered, listed and selected in
    // the tree, and shown when asked.
    TLogReference* CreateFromGraph(TGraphForm& graph, const TReportRange& range);
    // The reference's graph window, made when it is not open yet, docked and made current.
    TGraphForm* OpenReference(TLogReference* ref);
    bool EditReference(TLogReference* ref);
    bool DeleteReference(TLogReference* ref);
    void ShowInformation(TLogReference* ref);
    // Settings, channels and sample count read from the file when only the register's fields
    // are known; false when the file cannot be read.
    bool LoadDetails(TLogReference* ref);

    // Where questions and messages go (null: UserPrompt()); reference graphs opened later use it too.
    void SetPrompt(IUserPrompt* prompt) { m_prompt = prompt; }
    TLogReference* CurrentReference() const;
    void SelectInTree(const QString& fileName);
    QMenu* BuildMenu();
    TRefGraphForms& Graphs() { return m_graphs; }
    QString RefsDir() const;

private:
    // Releases the open window of a reference at once (before its file goes).
    void CloseGraph(TGraphForm* form);
    IUserPrompt& Prompt() const;
    bool RunDialog(TEditReferenceForm& dlg);

    TAppSettings& m_settings;
    TLogReferences& m_refs;
    TVisRefLists& m_visRefs;
    QTreeView* m_tree;
    QPointer<QTabWidget> m_tabs;
    IUserPrompt* m_prompt;
    QWidget* m_main;
    QMenu* m_menu = nullptr;
    TRefGraphForms m_graphs;
};
