#pragma once
// Shared pieces of the import tests: exports written by corvane-devsim, a prompt that
// records and answers, a host that counts reloads, and the event log entries of a test.
#include "core/EventLogU.h"
#include "core/UserPrompt.h"
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"
#include "import/DataImport.h"
#include "storage/SqlDb.h"
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

namespace importtest {

// Writes an export with corvane-devsim; form "--db" or "--raw".
inline QString MakeExport(const QString& dir, const QString& form, const QStringList& options = {})
{
    QString errors;
    const int rc = TDevSim::RunExport(QStringList{form, dir} + options, &errors);
    EXPECT_EQ(rc, 0) << errors.toStdString();
    return dir;
}

class TPrompt : public IUserPrompt {
public:
    struct TMessage {
        QString caption, text;
        Icon icon;
    };
    Answer answer = Answer::No;
    QList<TMessage> messages;
    QStringList questions;
    void ShowMessage(const QString& caption, const QString& text, Icon icon) override
    {
        messages.append({caption, text, icon});
    }
    Answer AskYesNo(const QString&, const QString& text, Icon, bool) override
    {
        questions << text;
        return answer;
    }
    Answer AskOkCancel(const QString&, const QString&, Icon) override { return Answer::Cancel; }
    QStringList Texts() const
    {
        QStringList l;
        for (const TMessage& m : messages)
            l << m.text;
        return l;
    }
};

class THost : public IImportHost {
public:
    int configured = 0;
    int reloads = 0;
    int waitSteps = 0;
    QList<TFileCopier*> copiers;
    int ConfiguredDeviceCount() override { return configured; }
    void ReloadDeviceLists() override { ++reloads; }
    void WaitStep() override { ++waitSteps; }
    void FileCopierStarted(TFileCopier* c) override { copiers << c; }
};

class TEvents : public IEventLogObserver {
public:
    QList<TEventLogEntry> entries;
    TEvents() { AddEventLogObserver(this); }
    ~TEvents() override { RemoveEventLogObserver(this); }
    void EventLogEntryAdded(const TEventLogEntry& e) override { entries << e; }
    bool Has(const QString& part, quint8 category) const
    {
        for (const TEventLogEntry& e : entries)
            if (e.Category == category && e.Description.contains(part))
                return true;
        return false;
    }
};

inline qint64 Count(const QString& db, const QString& sql)
{
    TSqlDb d(db, TSqlDb::ReadOnly);
    return d.Scalar(sql).toLongLong();
}

// Relative path -> MD5 of every file below dir.
inline QMap<QString, QByteArray> Digests(const QString& dir)
{
    QMap<QString, QByteArray> m;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            m[QDir(dir).relativeFilePath(f)] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
    }
    return m;
}

// Relative paths of the files below dir, sorted.
inline QStringList FilesBelow(const QString& dir)
{
    QStringList l = Digests(dir).keys();
    l.sort();
    return l;
}

// A data folder, a temporary folder for the work folder, and one import at a time.
struct TImportEnv {
    TTestDir root;
    TPrompt prompt;
    THost host;
    TEvents events;
    TImportOptions options;
    TImportEnv()
    {
        options.BasesDir = root.file(QStringLiteral("data"));
        options.TempDir = root.file(QStringLiteral("tmp"));
        QDir().mkpath(options.TempDir);
    }
    QString DeviceDir(const QString& serial = QStringLiteral("SIM000001")) const
    {
        return QDir(options.BasesDir).filePath(serial);
    }
    TImportResult Run(const QString& folder)
    {
        TDataImport import(options, prompt, host);
        return import.Run(folder);
    }
};

}  // namespace importtest
