#pragma once
#include <QLabel>

// A one-line plain-text label that shows as much of its text as fits, ending in "…", with the
// whole text as its hint while cut. It asks for little width, so a long text (a device name)
// never widens its window. text() is always the whole text.
// Thread: main thread only.
class TElideLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElideLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text as painted now.
    QString ShownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
