/*
 * Drives the event log from outside and checks what becomes of an entry: the bytes in
 * EventLogU.txt, the entry handed to observers and the message shown when saving fails. The
 * fixture points the program folder at a test folder, selects the English texts and installs a
 * recording prompt and a recording observer; the tests then call AddEventLogEntry and compare what
 * the recorders and FileBytes hold. These settings are made through free functions and outlive a
 * test, so TearDown takes them back. One test reports from a second thread and needs the main
 * thread to process events meanwhile.
 */
#include "core/EventLogU.h"
#include "core/FormatU.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "fixtures/TestPaths.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct TShownMessage {
    QString caption, text;
    IUserPrompt::Icon icon;
};

// Questions get the refusing answer and leave no record, so an empty list rules out messages but
// not questions.
class TRecordingPrompt : public IUserPrompt {
public:
    std::vector<TShownMessage> shown;
    void ShowMessage(const QString& caption, const QString& text, Icon icon) override
    {
        shown.push_back({caption, text, icon});
    }
    Answer AskYesNo(const QString&, const QString&, Icon, bool) override { return Answer::No; }
    Answer AskOkCancel(const QString&, const QString&, Icon) override { return Answer::Cancel; }
};

struct TSeenEntry {
    TEventLogEntry entry;
    bool onMainThread;
    TDateTime seenAt;
};

class TRecordingObserver : public IEventLogObserver {
public:
    std::vector<TSeenEntry> seen;
    void EventLogEntryAdded(const TEventLogEntry& e) override
    {
        seen.push_back({e, QThread::currentThread() == QCoreApplication::instance()->thread(), Now()});
    }
};

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramDirOverride(m_dir.path());
        SelectCatalogue(QStringLiteral("en"));
        SetUserPrompt(&m_prompt);
        AddEventLogObserver(&m_observer);
    }
    // The log and the prompt setting were given addresses of fixture members, which are destroyed
    // after this method, so both have to be released here. An empty folder name ends the override.
    void TearDown() override
    {
        RemoveEventLogObserver(&m_observer);
        SetUserPrompt(nullptr);
        SelectCatalogue(QStringLiteral("en"));
        SetProgramDirOverride(QString());
    }
    QByteArray FileBytes() const
    {
        // Opened without text mode so that the \r\n line ends arrive unchanged. The marker text
        // keeps a missing file apart from an empty one in a failed comparison.
        QFile f(m_dir.file("EventLogU.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    }

    TTestDir m_dir;
    TRecordingPrompt m_prompt;
    TRecordingObserver m_observer;
};

const QByteArray kBom("\xEF\xBB\xBF");

} // namespace

TEST_F(EventLogTest, NewFileGetsByteOrderMarkHeaderAndUtf8Lines)
{
    EXPECT_EQ(EventLogFilePath(), QDir(m_dir.path()).filePath("EventLogU.txt"));
    // The 400 ms given here must not show in the file: the expected stamp ends at :30, without a
    // fraction.
    AddEventLogEntry(nullptr, QString::fromUtf8("Import of \"Zażółć\" started"), elcOperation,
                     EncodeDateTime(2012, 5, 17, 10, 20, 30, 400));
    AddEventLogEntry(nullptr, "Import completed", elcSuccess, EncodeDateTime(2012, 5, 17, 10, 21, 0, 0));

    EXPECT_EQ(FileBytes(), kBom + "Time\tCategory\tDescription\r\n"
                               "2012-05-17 10:20:30\tOperation\tImport of \"Zażółć\" started\r\n"
                               "2012-05-17 10:21:00\tInformation\tImport completed\r\n");
    // The observers see them in the order they came; the list puts the latest on top.
    ASSERT_EQ(m_observer.seen.size(), 2u);
    EXPECT_EQ(m_observer.seen[0].entry.Description, QString::fromUtf8("Import of \"Zażółć\" started"));
    EXPECT_EQ(m_observer.seen[0].entry.TimeText, "2012-05-17 10:20:30");
    EXPECT_EQ(m_observer.seen[1].entry.Description, "Import completed");
    EXPECT_TRUE(m_prompt.shown.empty());
}

TEST_F(EventLogTest, HeaderOfANewFileIsTranslated)
{
    ASSERT_TRUE(SelectCatalogue("pl", TestBinDir() + "/locale"));
    AddEventLogEntry(nullptr, "x", elcError, EncodeDateTime(2012, 5, 17, 10, 20, 30, 0));
    EXPECT_EQ(FileBytes(), kBom + QString::fromUtf8("Czas\tKategoria\tOpis\r\n"
                                                    "2012-05-17 10:20:30\tBłąd\tx\r\n").toUtf8());
}

TEST_F(EventLogTest, OldFileWithoutByteOrderMarkGetsEightBitLinesAndNoHeader)
{
    {
        // The inner block closes the file, and so flushes it, before the log appends to it. Its
        // content starts without the three mark bytes, and that selects the local 8-bit encoding
        // for the new line.
        QFile f(m_dir.file("EventLogU.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("2010-01-01 00:00:00\tInformation\told entry\r\n");
    }
    const QString text = QString::fromUtf8("Gerät übernommen");
    AddEventLogEntry(nullptr, text, elcInformation, EncodeDateTime(2012, 5, 17, 10, 20, 30, 0));
    EXPECT_EQ(FileBytes(), QByteArray("2010-01-01 00:00:00\tInformation\told entry\r\n")
                               + QString("2012-05-17 10:20:30\tInformation\t" + text).toLocal8Bit() + "\r\n");
}

TEST_F(EventLogTest, CategoriesTextsAndColours)
{
    // Categories 1 and 2 share a text and differ in colour. 0, 7 and 255 lie outside the named
    // range 1 to 5 and yield an empty text with the default colour.
    struct Case {
        quint8 category;
        const char* text;
        TEventLogColor color;
    } cases[] = {
        {0, "", TEventLogColor::WindowText},
        {1, "Information", TEventLogColor::WindowText},
        {2, "Information", TEventLogColor::Green},
        {3, "Operation", TEventLogColor::Navy},
        {4, "Error", TEventLogColor::Maroon},
        {5, "Critical Error", TEventLogColor::Red},
        {7, "", TEventLogColor::WindowText},
        {255, "", TEventLogColor::WindowText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EventLogCategoryText(c.category), QString::fromUtf8(c.text)) << int(c.category);
        EXPECT_EQ(EventLogCategoryColor(c.category), c.color) << int(c.category);
    }
    EXPECT_FALSE(EventLogColorValue(TEventLogColor::WindowText).isValid());
    EXPECT_EQ(EventLogColorValue(TEventLogColor::Red), QColor(255, 0, 0));
    EXPECT_EQ(EventLogColorValue(TEventLogColor::Navy), QColor(0, 0, 128));

    AddEventLogEntry(nullptr, "odd category", 7, EncodeDateTime(2012, 5, 17, 10, 20, 30, 0));
    ASSERT_EQ(m_observer.seen.size(), 1u);
    EXPECT_EQ(m_observer.seen[0].entry.CategoryText, "");
    EXPECT_EQ(m_observer.seen[0].entry.Color, TEventLogColor::WindowText);
    // An unknown category does not stop the entry; its empty column shows as two tabs in a row.
    EXPECT_TRUE(FileBytes().endsWith("2012-05-17 10:20:30\t\todd category\r\n"));
}

TEST_F(EventLogTest, TimeZeroMeansNow)
{
    const TDateTime before = Now();
    AddEventLogEntry(nullptr, "now", elcInformation);
    const TDateTime after = Now();
    ASSERT_EQ(m_observer.seen.size(), 1u);
    EXPECT_GE(m_observer.seen[0].entry.Time, before);
    EXPECT_LE(m_observer.seen[0].entry.Time, after);
}

TEST_F(EventLogTest, WorkerEntryIsAddedOnTheMainThreadWithTheWorkersTime)
{
    // reportedAt is a plain variable: the worker writes it before setting reporting, and the main
    // thread reads it after join, so the two do not touch it at the same time.
    std::atomic<bool> reporting{false}, done{false};
    TDateTime reportedAt = 0;
    std::thread worker([&] {
        reportedAt = Now();
        reporting = true;
        // done rises after this call returns, and the test expects the entry right after its wait
        // loop, so the call has to last until the main thread has taken the entry.
        AddEventLogEntry(nullptr, "from the worker", elcOperation);
        done = true;
    });
    while (!reporting)
        QThread::yieldCurrentThread();
    // Keep the main thread busy so the hand-over waits: the entry must still carry the
    // moment the worker reported, not the later moment the main thread took it.
    QThread::msleep(1100);
    const TDateTime mainFree = Now();
    // Processing events lets the main thread take the entry; a bare join here would leave both
    // threads waiting for each other.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    worker.join();

    ASSERT_EQ(m_observer.seen.size(), 1u);
    const TSeenEntry& s = m_observer.seen[0];
    EXPECT_TRUE(s.onMainThread);
    // mainFree is the dividing line: the observer is called at or after it, while the time stored
    // in the entry lies between reportedAt and it.
    EXPECT_GE(s.seenAt, mainFree);
    EXPECT_GE(s.entry.Time, reportedAt);
    EXPECT_LT(s.entry.Time, mainFree);
    EXPECT_TRUE(FileBytes().contains("\tOperation\tfrom the worker\r\n"));
}

TEST_F(EventLogTest, UnwritableFileIsReportedForEveryEntryAndTheListStillGetsThem)
{
    // A folder in the file's place cannot be opened as a file, whoever runs the test.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("EventLogU.txt"));
    AddEventLogEntry(nullptr, "first", elcError);
    AddEventLogEntry(nullptr, "second", elcError);

    ASSERT_EQ(m_prompt.shown.size(), 2u);
    for (const TShownMessage& m : m_prompt.shown) {
        EXPECT_EQ(m.caption, "Error");
        EXPECT_EQ(m.text, "Error in saving \"Event log\" to file!");
        EXPECT_EQ(m.icon, IUserPrompt::Icon::Error);
    }
    ASSERT_EQ(m_observer.seen.size(), 2u);
    EXPECT_EQ(m_observer.seen[1].entry.Description, "second");

    // Once the file can be written again, entries go to it and no message appears.
    ASSERT_TRUE(QDir(m_dir.path()).rmdir("EventLogU.txt"));
    AddEventLogEntry(nullptr, "third", elcInformation, EncodeDateTime(2012, 5, 17, 10, 20, 30, 0));
    EXPECT_EQ(m_prompt.shown.size(), 2u);
    EXPECT_TRUE(FileBytes().startsWith(kBom));
    EXPECT_TRUE(FileBytes().endsWith("\tthird\r\n"));
}
