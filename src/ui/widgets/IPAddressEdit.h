#pragma once
#include <QFrame>
#include <QList>

class QLineEdit;

// A four-part IPv4 address field: four boxes of up to three digits (0..255) with dots between
// them. Typing a dot, or a third digit, moves on to the next box; Backspace in an empty box
// and the arrow keys at the edges move back and forth. Digits of the numeric keypad count.
// Thread: main thread only.
class TIPAddressEdit : public QFrame {
    Q_OBJECT
public:
    explicit TIPAddressEdit(QWidget* parent = nullptr);

    // "a.b.c.d"; an empty box counts as 0.
    QString Text() const;
    // Takes the four numbers of an address; anything else clears the field.
    void SetText(const QString& address);
    QLineEdit* Part(int i) const { return m_parts.at(i); }

signals:
    // The user changed the address (not sent by SetText).
    void Edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QLineEdit*> m_parts;
};
