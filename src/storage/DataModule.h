#pragma once
#include "reports/MeasData.h"
#include "storage/SqlDb.h"
#include <QString>
#include <memory>

// The data module: the few connections that several main-thread parts share.
//   dbMain        main.db of the data folder (created when missing)
//   dbDevMain     main_log.db of one device (must exist)
//   dbDevLogConf  log.db of one log (must exist)
//   dbMeas        ":memory:", where the report's part files are attached (held by the
//                 TMeasData MeasData(), with the report dataset and the log it was read from)
// Which file each one points at is set by the part that uses it, just before use; opening
// closes the previous file of that connection.
//
// Thread: main thread only. The program-wide instance (DM()) is made on first use and owns
// its connections; nothing else may keep them past the task that opened them.
class TDM {
public:
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Points dbMain at <basesDir>/main.db and opens it (created when missing).
    TSqlDb& OpenMain(const QString& basesDir);
    // Points dbDevMain at <deviceDir>/main_log.db; raises ESqlError when it does not exist.
    TSqlDb& OpenDevMain(const QString& deviceDir);
    // Points dbDevLogConf at <logDir>/log.db; raises ESqlError when it does not exist.
    TSqlDb& OpenDevLogConf(const QString& logDir);
    // dbMeas (always open).
    TSqlDb& Meas() { return m_meas.dbMeas(); }
    // Closes dbMeas and opens a fresh ":memory:" database (the report dataset is emptied).
    TSqlDb& ResetMeas();
    // The report data: dbMeas, the dataset read from it and the log it belongs to.
    TMeasData& MeasData() { return m_meas; }

    TSqlDb* dbMain() const { return m_main.get(); }
    TSqlDb* dbDevMain() const { return m_devMain.get(); }
    TSqlDb* dbDevLogConf() const { return m_devLogConf.get(); }
    TSqlDb* dbMeas() { return &m_meas.dbMeas(); }

    void CloseMain() { m_main.reset(); }
    void CloseDevMain() { m_devMain.reset(); }
    void CloseDevLogConf() { m_devLogConf.reset(); }

private:
    std::unique_ptr<TSqlDb> m_main, m_devMain, m_devLogConf;
    TMeasData m_meas;
};

// The program-wide data module (created on first use, main thread).
TDM& DM();
