// What a download makes sure of before it writes: that it is the device folder's only writer
// and that the device answering is the configured one.
#include "comm/DownloadU.h"
#include "comm/DeviceCheck.h"
#include "comm/HttpClient.h"
#include "comm/WebDeviceInfo.h"
#include "config/DevConfLst.h"
#include "core/Translate.h"
#include "storage/LogDbSchema.h"
#include "storage/WriterLock.h"

#include <QDir>

namespace {

// The text of the device check's warning, with the serial numbers.
QString IncompatibleMessage(const QString& configured, const QString& reported)
{
    if (reported.isEmpty())
        return _("Incompatible device!") + QStringLiteral("\n\n") + _("The device gives no serial number.");
    return TDeviceCheck::IncompatibleText() + QLatin1Char('\n') +
           _("(configured %1, reported by the device %2)").arg(configured, reported);
}

}  // namespace

EIncompatibleDevice::EIncompatibleDevice(const QString& configured, const QString& reported)
    : std::runtime_error(IncompatibleMessage(configured, reported).toStdString()), Configured(configured), Reported(reported)
{
}

QString TDownloadThr::WorkDirFor(const QString& tempDir, const QString& serial)
{
    const QString root = tempDir.isEmpty() ? QDir::tempPath() : tempDir;
    return QDir(root).filePath(QStringLiteral("~DEV_") + serial);
}

QStringList TDownloadThr::WorkDirsFor(const QString& tempDir, const QString& serial)
{
    const QString base = WorkDirFor(tempDir, serial);
    return WorkFolders::Existing(QFileInfo(base).path(), QFileInfo(base).fileName());
}

void TDownloadThr::ClaimDeviceFolder()
{
    const QString devDir = DeviceDir();
    m_writerLock = std::make_unique<TWriterLock>(devDir);
    if (!m_writerLock->TryLock(TWriterActivity::Downloading)) {
        const QString text = m_writerLock->BusyText();
        m_writerLock.reset();
        throw EDeviceBusy(text);
    }
    RemoveLeftTempFiles(devDir);
    const QString base = WorkDirFor(m_options.TempDir, m_device.SerialNo);
    m_workDir = WorkFolders::Claim(QFileInfo(base).path(), QFileInfo(base).fileName(), devDir, QString::fromLatin1(MarkerName));
}

void TDownloadThr::ReleaseDeviceFolder() { m_writerLock.reset(); }

void TDownloadThr::CheckReportedIdentity()
{
    // Asked like every other request of the download: a device that cannot be reached ends
    // the download as its first raw file would.
    TWebDeviceInfo info(m_device.Host, m_device.Port);
    m_lastRawFile = info.URL();
    const QByteArray answer = WithRetries(m_options.Retry, [&](THttpClient& client) {
        client.SetReadTimeout(DeviceInfoReadTimeoutMs);
        return client.Get(info.URL());
    });
    m_lastRawFile.clear();
    info.Parse(answer);
    const QString reported = info.SerialNumber.trimmed();
    if (!reported.isEmpty() && reported.compare(m_device.SerialNo, Qt::CaseInsensitive) != 0)
        throw EIncompatibleDevice(m_device.SerialNo, reported);
    m_identityConfirmed = !reported.isEmpty();
    // A provisional serial number is only a placeholder: the device must name itself.
    if (!m_identityConfirmed && IsProvisionalSerial(m_device.SerialNo))
        throw EIncompatibleDevice(m_device.SerialNo, QString());
}

void TDownloadThr::CheckDatabaseIdentity()
{
    TDevice identity(DbDir(), nullptr);
    identity.ReadIdentity(DbDir());
    const QString reported = identity.SerialNo().trimmed();
    if ((!reported.isEmpty() && reported.compare(m_device.SerialNo, Qt::CaseInsensitive) != 0) ||
        (reported.isEmpty() && !m_identityConfirmed)) {
        // What the work folder holds now may be another device's: none of it is kept.
        WorkFolders::Remove(m_workDir);
        throw EIncompatibleDevice(m_device.SerialNo, reported);
    }
}
