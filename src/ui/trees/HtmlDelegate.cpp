/*
 * Draws captions written as HTML in item views by splitting the work: the style paints background,
 * check box and picture with the text taken out, then a QTextDocument paints the text in the space
 * left for it. Painting and measuring get their document from the same cache, keyed by font and
 * text, so an item that was measured is normally painted without a second layout. A document stays
 * owned by the cache and should not be kept past the call that fetched it.
 */
#include "ui/trees/HtmlDelegate.h"
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

THtmlItemDelegate::THtmlItemDelegate(QObject* parent) : QStyledItemDelegate(parent), m_docs(4000) {}

QTextDocument* THtmlItemDelegate::Document(const QString& html, const QFont& font) const
{
    // The font is part of the key because the layout depends on it; the separator keeps the end of
    // the font key apart from the caption.
    const QString key = font.key() + QLatin1Char('\x1f') + html;
    if (QTextDocument* doc = m_docs.object(key))
        return doc;
    auto* doc = new QTextDocument;
    doc->setDocumentMargin(1);
    doc->setDefaultFont(font);
    doc->setHtml(html);
    doc->setTextWidth(-1);  // one unwrapped block per line break of the caption
    // The cache takes ownership. Each entry costs 1, so up to 4000 documents stay, and an insert
    // beyond that deletes the least recently used.
    m_docs.insert(key, doc);
    return doc;
}

void THtmlItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString html = opt.text;
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (html.isEmpty())
        return;

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    QTextDocument* doc = Document(html, opt.font);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = opt.palette;
    QColor text = opt.palette.color(QPalette::Text);
    const QVariant fg = index.data(Qt::ForegroundRole);
    if (fg.canConvert<QBrush>() && fg.value<QBrush>().style() != Qt::NoBrush)
        text = fg.value<QBrush>().color();
    // Tested after the foreground role, so the selection colour wins over the item's own.
    if (opt.state & QStyle::State_Selected)
        text = opt.palette.color(QPalette::HighlightedText);
    ctx.palette.setColor(QPalette::Text, text);

    painter->save();
    // A 20 pixel document in a 30 pixel cell starts 5 down; one taller than the cell starts at 0,
    // so its top stays visible.
    const int dy = qMax(0, (textRect.height() - static_cast<int>(doc->size().height())) / 2);
    painter->translate(textRect.left(), textRect.top() + dy);
    // A line wider than the cell is cut before an ellipsis instead of at the edge.
    const QFontMetrics fm(opt.font);
    const int ellipsis = fm.horizontalAdvance(QChar(0x2026)) + 2;
    const bool cut = doc->idealWidth() > textRect.width();
    const QRect clip(0, -dy, cut ? qMax(0, textRect.width() - ellipsis) : textRect.width(), textRect.height());
    painter->setClipRect(clip);
    ctx.clip = clip;
    doc->documentLayout()->draw(painter, ctx);
    if (cut) {
        // The ellipsis lies just right of the clip and would not show with clipping on.
        painter->setClipping(false);
        painter->setPen(text);
        painter->setFont(opt.font);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            const QTextLayout* tl = b.layout();
            if (!tl || tl->lineCount() == 0)
                continue;
            const QTextLine line = tl->lineAt(0);
            const qreal top = tl->position().y() + line.y();
            if (tl->position().x() + line.x() + line.naturalTextWidth() > textRect.width() && top < textRect.height() - dy)
                painter->drawText(QRectF(clip.right() + 1, top, ellipsis, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                  QString(QChar(0x2026)));
        }
    }
    painter->restore();
}

QSize THtmlItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString html = opt.text;
    opt.text.clear();
    QSize base = QStyledItemDelegate::sizeHint(opt, index);
    if (html.isEmpty())
        return base;
    QTextDocument* doc = Document(html, opt.font);
    const QSizeF size = doc->size();
    return QSize(base.width() + static_cast<int>(doc->idealWidth()) + 8,
                 qMax(base.height(), static_cast<int>(size.height()) + 4));
}
