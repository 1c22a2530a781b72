/*
 * Opens the shared connections; opening one again destroys its previous TSqlDb, so references
 * returned earlier become invalid.
 */
#include "storage/DataModule.h"
#include "storage/LogDbSchema.h"
#include <QDir>

TDM::TDM() = default;
TDM::~TDM() = default;

TSqlDb& TDM::OpenMain(const QString& basesDir)
{
    // Without this reset the new file would open while the old one was still held, and a failed
    // open would leave the old connection in place.
    m_main.reset();
    m_main = std::make_unique<TSqlDb>(QDir(basesDir).filePath(QStringLiteral("main.db")), TSqlDb::Create);
    return *m_main;
}

TSqlDb& TDM::OpenDevMain(const QString& deviceDir)
{
    m_devMain.reset();
    m_devMain = std::make_unique<TSqlDb>(QDir(deviceDir).filePath(DeviceMainDbName), TSqlDb::ReadWrite);
    return *m_devMain;
}

TSqlDb& TDM::OpenDevLogConf(const QString& logDir)
{
    m_devLogConf.reset();
    m_devLogConf = std::make_unique<TSqlDb>(QDir(logDir).filePath(LogDbName), TSqlDb::ReadWrite);
    return *m_devLogConf;
}

TSqlDb& TDM::ResetMeas()
{
    m_meas.ResetDb();
    return m_meas.dbMeas();
}

TDM& DM()
{
    static TDM dm;
    return dm;
}
