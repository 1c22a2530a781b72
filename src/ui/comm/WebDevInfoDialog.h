#pragma once
#include "comm/DeviceCheck.h"
#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QUrl;
class TDevice;
class TDevices;

// A pie of the device's memory: used and free megabytes, each slice with its legend text.
// Thread: main thread only.
class TMemoryPie : public QWidget {
    Q_OBJECT
public:
    explicit TMemoryPie(QWidget* parent = nullptr);
    void SetMemory(double usedMB, double freeMB);
    double UsedMB() const { return m_used; }
    double FreeMB() const { return m_free; }
    // "<n>MB " + translated "Used space" / "Free space".
    QString UsedLabel() const;
    QString FreeLabel() const;
    static QColor UsedColor();
    static QColor FreeColor();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_used = 0;
    double m_free = 0;
};

// The information dialog of a networked device ("Remote device information"): one row per
// answered value, the memory as a pie when the device reports its total memory, and a link
// to the device's own website.
// Thread: main thread only. The dialog copies what it shows; it keeps no pointer to the answer.
class TWebDevInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWebDevInfoDialog(const TWebDeviceInfo& info, QWidget* parent = nullptr);

    // The row labels in order ("Device Name:", ...) and the value of a row (empty when absent).
    QStringList RowLabels() const;
    QString RowValue(const QString& label) const;

    // "http://" + host, ":" + port unless the port is 80, and "/".
    static QString WebsiteUrl(const QString& host, int port);
    // A memory text as the device sends it ("3891MB"): its last two characters removed, read
    // as megabytes; false when the rest is not a number.
    static bool MemoryMB(const QString& text, double* mb);

    // Opens the website link; default: the system's browser. Tests replace it.
    std::function<void(const QUrl&)> OpenUrl;

    // Runs the device check for the dialog (interactive; the check shows its own warnings) and
    // returns the dialog for the target device when it passed, else null.
    static std::unique_ptr<TWebDevInfoDialog> ForDevice(TDevices& devices, TDevice* device, IDeviceCheckUi* ui,
                                                        QWidget* parent);
    // "Device Info" of the report device tree: the check, then the modal dialog.
    static void Execute(TDevices& devices, TDevice* device, IDeviceCheckUi* ui, QWidget* parent);

    TMemoryPie* chtMemory = nullptr;  // null when the device reports no total memory
    QLabel* lblWebsite = nullptr;
    QPushButton* btnOK = nullptr;

private:
    void AddRow(const QString& label, const QString& value);

    QGridLayout* m_rows;
    std::vector<std::pair<QString, QString>> m_values;
    QString m_url;
};
