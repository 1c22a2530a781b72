#include "comm/DeviceCheck.h"
#include "config/DevConfLst.h"
#include "core/Translate.h"
#include "storage/MainDBManager.h"
#include <QRegularExpression>

bool IsProvisionalSerial(const QString& serial) { return serial.contains(QLatin1String("NET"), Qt::CaseInsensitive); }

TDeviceCheck::TDeviceCheck(TDevices& devices, IDeviceCheckUi* ui) : m_devices(devices), m_ui(ui) {}

QString TDeviceCheck::ConnectionErrorText()
{
    return _("Connection error!") + QStringLiteral("\n\n") +
           _("Check your connection settings and the device is properly connected to the Ethernet network.");
}

QString TDeviceCheck::IncompatibleText()
{
    return _("Incompatible device!") + QStringLiteral("\n\n") + _("Destination device has different serial number.");
}

TDeviceCheck::TResult TDeviceCheck::Run(TDevice* device, bool interactive, bool forInfoDialog)
{
    Target = nullptr;
    Asked = false;
    if (!device || !device->NetSrvAct())
        return NotNetworked;
    const bool ui = interactive && m_ui;

    // 1. Only a provisional serial number (or the dialog) needs the device's own answer.
    if (IsProvisionalSerial(device->SerialNo()) || forInfoDialog) {
        Asked = true;
        Info.SetEndpoint(device->GetAddress(), device->NetPort());
        if (m_ui)
            m_ui->SetBusy(true);
        const int rc = Info.Query();
        if (m_ui)
            m_ui->SetBusy(false);
        if (rc != 0) {
            if (ui)
                m_ui->ShowWarning(ConnectionErrorText());
            return ConnectionError;
        }
    }

    // 2. The serial number the device has; another configured device with it is the target.
    const QString serial = Asked && !Info.SerialNumber.isEmpty() ? Info.SerialNumber : device->SerialNo();
    TDevice* target = device;
    if (!serial.isEmpty()) {
        TDevice* other = m_devices.FindBySerial(serial);
        if (other && other != device)
            target = other;
    }

    // 3.
    if (ui)
        m_ui->SelectDevice(target);

    // A provisional serial number is only a placeholder: a device that does not name itself
    // is not taken for it.
    if (IsProvisionalSerial(target->SerialNo()) && Info.SerialNumber.trimmed().isEmpty()) {
        if (ui)
            m_ui->ShowWarning(IncompatibleText());
        return Incompatible;
    }

    // 4. A provisional device takes the real serial number; any other mismatch refuses.
    if (target->SerialNo().compare(serial, Qt::CaseInsensitive) != 0) {
        // The serial number becomes the device's folder name: only one plain folder name
        // is accepted from the device.
        if (!IsProvisionalSerial(target->SerialNo()) || !IsPlainFolderName(serial)) {
            if (ui)
                m_ui->ShowWarning(IncompatibleText());
            return Incompatible;
        }
        const QString oldSerial = target->SerialNo();
        target->SetSerialNo(serial);
        static const QRegularExpression generatedName(QStringLiteral(" \\d{15}$"));
        if (generatedName.match(target->Name()).hasMatch())
            target->SetName(_("Device") + QLatin1Char(' ') + serial);
        TMainDBManager(m_devices.BasesDir()).SaveDevice(target, oldSerial);
        if (m_ui)
            m_ui->RefreshTrees();
    }
    Target = target;
    return Passed;
}
