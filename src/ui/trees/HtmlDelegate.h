#pragma once
#include <QCache>
#include <QStyledItemDelegate>
#include <QTextDocument>

// Paints an item's display text as HTML (QTextDocument) beside its check box and picture, in
// the item's foreground colour (the palette's text colour when it has none). Laid-out
// documents are cached by text, so scrolling a large tree does not lay them out again.
// Thread: main thread only; owned by the view it is set on (or its owner).
class THtmlItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit THtmlItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QTextDocument* Document(const QString& html, const QFont& font) const;
    mutable QCache<QString, QTextDocument> m_docs;
};
