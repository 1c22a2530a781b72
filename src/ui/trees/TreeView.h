#pragma once
#include <QTreeView>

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_placeholder;
};
