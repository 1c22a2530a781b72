#pragma once
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A titled panel that can be minimised to its caption: the arrow button or a click anywhere
// on the caption row toggles it. The caption accepts markup (the log filter shows its count in bold).
// Thread: main thread only; owns its caption widgets, the content widgets belong to its layout.
class TCollapsiblePanel : public QWidget {
    Q_OBJECT
public:
    explicit TCollapsiblePanel(QWidget* parent = nullptr);

    QVBoxLayout* ContentLayout() const { return m_contentLayout; }
    void SetCaption(const QString& text);
    QString Caption() const;
    bool Minimised() const { return m_minimised; }
    void SetMinimised(bool minimised);
    QLabel* CaptionLabel() const { return m_caption; }

signals:
    // The panel was opened again (the log filter focuses its text field).
    void Restored();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_header;
    QLabel* m_caption;
    QToolButton* m_toggle;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    bool m_minimised = false;
};
