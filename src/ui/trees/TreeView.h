#pragma once
#include <QTreeView>
#include <functional>

// A tree view that says in words why it is empty (no devices yet, no references yet)
// instead of showing a blank area.
// Thread: main thread only.
class TTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TTreeView(QWidget* parent = nullptr);
    void SetPlaceholderText(const QString& text);
    const QString& PlaceholderText() const { return m_placeholder; }
    // True when the model has no row, so the placeholder text is what the user sees.
    bool ShowsPlaceholder() const;

    // While the user drags the vertical scroll bar, a hint beside it says where the view is:
    // the provider gets the scroll position and the item now at the top of the view.
    using TScrollHintFn = std::function<QString(int position, const QModelIndex& topItem)>;
    void SetVertScrollHintProvider(TScrollHintFn fn) { m_scrollHint = std::move(fn); }
    // The hint for the present scroll position (empty without a provider).
    QString VertScrollHint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowVertScrollHint();

    QString m_placeholder;
    TScrollHintFn m_scrollHint;
};
