/*
 * Lets the user pick a table size from a grid shown in the button's menu. Mouse moves and arrow
 * keys go through SetCurrent, which clamps the size, reports it to the header through OnHover and
 * repaints; a left release or Enter hands it to OnChoose. The button sets both callbacks, and each
 * opening of the menu starts again at 1 x 1.
 */
#include "ui/widgets/TableSelector.h"
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <functional>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

class TTableSelectorGrid : public QWidget {
public:
    TTableSelectorGrid(int columns, int rows, QWidget* parent) : QWidget(parent), m_columns(columns), m_rows(rows)
    {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(columns * kCell + 1, rows * kCell + 1);
    }
    std::function<void(int, int)> OnHover, OnChoose;
    void SetCurrent(int c, int r)
    {
        // Sizes count from 1; a mouse or key that goes past an edge stays on the last cell there.
        m_c = qBound(1, c, m_columns);
        m_r = qBound(1, r, m_rows);
        if (OnHover) OnHover(m_c, m_r);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int r = 0; r < m_rows; ++r)
            for (int c = 0; c < m_columns; ++c) {
                const QRect cell(c * kCell + 1, r * kCell + 1, kCell - 2, kCell - 2);
                // c and r count from 0 but the size from 1: for 3 x 2 the columns 0 to 2 of rows 0
                // and 1 light up.
                const bool on = c < m_c && r < m_r;
                p.fillRect(cell, on ? palette().highlight() : palette().base());
                p.setPen(palette().color(QPalette::Mid));
                p.drawRect(cell);
            }
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // With cells of 22 pixels, x = 50 gives 50 / 22 + 1 = 3.
        SetCurrent(int(e->position().x()) / kCell + 1, int(e->position().y()) / kCell + 1);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && OnChoose) OnChoose(m_c, m_r);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        switch (e->key()) {
        case Qt::Key_Left: SetCurrent(m_c - 1, m_r); break;
        case Qt::Key_Right: SetCurrent(m_c + 1, m_r); break;
        case Qt::Key_Up: SetCurrent(m_c, m_r - 1); break;
        case Qt::Key_Down: SetCurrent(m_c, m_r + 1); break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (OnChoose) OnChoose(m_c, m_r);
            break;
        default: QWidget::keyPressEvent(e);
        }
    }

private:
    static constexpr int kCell = 22;
    int m_columns, m_rows;
    int m_c = 1, m_r = 1;
};

TTableSelector::TTableSelector(QWidget* parent, int maxColumns, int maxRows) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    auto* box = new QWidget(menu);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(6, 4, 6, 6);
    m_header = new QLabel(box);
    m_grid = new TTableSelectorGrid(maxColumns, maxRows, box);
    v->addWidget(m_header);
    v->addWidget(m_grid);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(box);
    menu->addAction(action);
    setMenu(menu);
    m_grid->OnHover = [this](int c, int r) { m_header->setText(QStringLiteral("%1: %2 x %3").arg(m_headerText).arg(c).arg(r)); };
    m_grid->OnChoose = [this, menu](int c, int r) {
        // The menu closes first, so that slots of Selected do not run under an open popup.
        menu->close();
        Choose(c, r);
    };
    // SetCurrent also replaces the plain header by one with the size, and the focus lets the arrow
    // keys work at once.
    connect(menu, &QMenu::aboutToShow, this, [this] { m_grid->SetCurrent(1, 1); m_grid->setFocus(); });
}

void TTableSelector::SetHeader(const QString& header)
{
    m_headerText = header;
    m_header->setText(header);
}

void TTableSelector::Choose(int columns, int rows) { emit Selected(columns, rows); }
