#pragma once
#include <QComboBox>

// A colour picker: the first entry is "Automatic" (showing the colour the caller gives as the
// automatic one), then 40 fixed colours; a colour that is none of these gets an entry of its
// own at the end. Colours are 0x00BBGGRR values as the configuration model keeps them.
// Thread: main thread only.
class TColorSelector : public QComboBox {
    Q_OBJECT
public:
    explicit TColorSelector(QWidget* parent = nullptr);

    static constexpr int FixedColorCount = 40;
    static quint32 FixedColor(int index);  // 0..39
    static QColor ToQColor(quint32 bgr);

    // The colour of the "Automatic" entry.
    void SetAutomaticColor(quint32 bgr);
    quint32 AutomaticColor() const { return m_automatic; }
    // Selects the colour: "Automatic" when it is the automatic colour, else its entry.
    void SetColor(quint32 bgr);
    quint32 Color() const;
    void RetranslateUI();

signals:
    void ColorChanged(quint32 bgr);

private:
    void UpdateAutomaticEntry();
    quint32 m_automatic = 0;
};
