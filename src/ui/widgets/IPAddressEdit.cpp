/*
 * Builds an IPv4 address field from four line edits and makes them behave as one control. Typed
 * characters pass two gates: eventFilter sees the key press first, to move between boxes or drop
 * what is not a digit, and the box's validator then limits the number. Edited announces what the
 * user changes, while SetText fills the boxes without it. The index of a box in m_parts is its
 * place in the address, and the moves between boxes rely on that order.
 */
#include "ui/widgets/IPAddressEdit.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

TIPAddressEdit::TIPAddressEdit(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(2, 1, 2, 1);
    h->setSpacing(0);
    // The outer ? accepts an empty box, so a number can be deleted. The alternatives cover
    // 250-255, 200-249, 100-199 and 0-99 without a leading zero, so 256 and 07 are refused.
    static const QRegularExpression byte(QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?$"));
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 6;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setBackgroundRole(QPalette::Base);
            h->addWidget(dot);
        }
        auto* part = new QLineEdit(this);
        part->setObjectName(QStringLiteral("edtIPPart%1").arg(i));
        part->setFrame(false);
        part->setAlignment(Qt::AlignCenter);
        part->setMaxLength(3);
        part->setFixedWidth(width);
        part->setValidator(new QRegularExpressionValidator(byte, part));
        // Tab enters the field at its first box and leaves it from there, as one control.
        part->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        part->installEventFilter(this);
        // textEdited, unlike textChanged, is not sent by setText, which keeps SetText silent.
        connect(part, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && i < 3) {
                m_parts[i + 1]->setFocus();
                m_parts[i + 1]->selectAll();
            }
            emit Edited();
        });
        h->addWidget(part);
        m_parts << part;
    }
    h->addStretch(1);
    setFocusProxy(m_parts.first());
}

QString TIPAddressEdit::Text() const
{
    QStringList numbers;
    for (const QLineEdit* p : m_parts)
        numbers << QString::number(p->text().toInt());
    return numbers.join(QLatin1Char('.'));
}

void TIPAddressEdit::SetText(const QString& address)
{
    QStringList numbers = address.trimmed().split(QLatin1Char('.'));
    if (numbers.size() != 4)
        numbers = QStringList{QString(), QString(), QString(), QString()};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int n = numbers.at(i).toInt(&ok);
        m_parts[i]->setText(ok && n >= 0 && n <= 255 ? QString::number(n) : QString());
    }
}

bool TIPAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const int i = m_parts.indexOf(static_cast<QLineEdit*>(watched));
    if (i < 0)
        return QFrame::eventFilter(watched, event);
    QLineEdit* part = m_parts.at(i);
    auto* key = static_cast<QKeyEvent*>(event);
    auto moveTo = [this](int j, bool atEnd) {
        m_parts[j]->setFocus();
        if (atEnd)
            m_parts[j]->end(false);
        else
            m_parts[j]->selectAll();
        return true;
    };
    const QString text = key->text();
    // In an empty box the separator is no move but is swallowed by the digit check below, so a
    // repeated dot skips no box.
    if ((text == QLatin1String(".") || text == QLatin1String(",")) && !part->text().isEmpty())
        return i < 3 ? moveTo(i + 1, false) : true;
    if (key->key() == Qt::Key_Backspace && part->cursorPosition() == 0 && !part->hasSelectedText() && i > 0)
        return moveTo(i - 1, true);
    if (key->key() == Qt::Key_Left && part->cursorPosition() == 0 && !part->hasSelectedText() && i > 0)
        return moveTo(i - 1, true);
    // moveTo selects the whole box; home(false) then drops the selection and puts the cursor
    // before the first digit.
    if (key->key() == Qt::Key_Right && part->cursorPosition() == part->text().size() && i < 3) {
        moveTo(i + 1, false);
        m_parts[i + 1]->home(false);
        return true;
    }
    // Only digits reach the boxes; navigation and shortcuts pass.
    if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isDigit())
        return true;
    return QFrame::eventFilter(watched, event);
}
