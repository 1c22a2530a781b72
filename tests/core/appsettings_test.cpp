/*
 * Checks how settings are located, loaded, converted and saved by driving TAppSettings against
 * real files in temporary folders. In the fixture tests SetUp points the program folder override
 * at a new folder, Make builds a settings object as a program start would, and PutRow or a
 * separate TSqlDb connection changes or reads rows behind that object's back. The ini file and
 * main.db are the state that the objects of one test share, so building another object stands for
 * a restart. Construction creates the tables, so it has to come before PutRow. Further tests cover
 * the note type list without a database, and the last two run corvanectl as its own process and
 * compare exit codes, output and stored rows.
 */
#include "core/AppSettingsU.h"
#include "core/EventLogU.h"
#include "core/SettingsDraft.h"
#include "core/ProgramPaths.h"
#include "core/UserPrompt.h"
#include "fixtures/CtlRun.h"
#include "fixtures/TestPaths.h"
#include "fixtures/EventTexts.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// A program folder and a registry file of their own in a temporary folder, so that no test
// touches the user's registry or the build's program folder.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_prog = m_tmp.file(QStringLiteral("prog"));
        QDir().mkpath(m_prog);
        // Has to be set before the first Make, because the default data folder and the registry
        // entry both depend on the program folder in force at construction.
        SetProgramDirOverride(m_prog);
    }
    // The override belongs to the process and not to the fixture object, so without this reset
    // later tests would still resolve the program folder to this test's folder.
    void TearDown() override { SetProgramDirOverride(QString()); }

    // Each call names the same ini file, so several settings objects in one test see one another's
    // stored registry values. A test that needs something else changes the returned copy before it
    // constructs TAppSettings.
    TAppSettingsOptions Options(const QStringList& args = {}) const
    {
        TAppSettingsOptions o;
        o.registryFile = m_tmp.file(QStringLiteral("registry.ini"));
        o.arguments = args;
        return o;
    }
    // Construction already has effects: it creates the data folder with main.db and records the
    // folder in the registry. The stored settings rows are not taken over until LoadSettings is
    // called.
    std::unique_ptr<TAppSettings> Make(const QStringList& args = {}) const
    {
        return std::make_unique<TAppSettings>(Options(args));
    }
    // QSettings cannot be copied, so returning it by value relies on the object being built
    // directly in the caller. A temporary made this way writes its changes to the file when it is
    // destroyed at the end of the statement.
    QSettings Registry() const { return QSettings(m_tmp.file(QStringLiteral("registry.ini")), QSettings::IniFormat); }
    QString Bases() const { return QDir::cleanPath(m_prog + QStringLiteral("/bases")); }
    // Writes a row past TAppSettings, as another process or a hand edit would. The Settings table
    // must exist already, and a row with the same name is replaced. The connection closes on
    // return, so it cannot block a later save.
    void PutRow(const QString& name, const QVariant& value) const
    {
        TSqlDb db(TMainDBManager::DBPathOf(Bases()));
        TSqlQuery q = db.Query(QStringLiteral("replace into Settings values(:n,:v)"));
        q.Bind(":n", name);
        q.Bind(":v", value);
        q.Exec();
    }

    TTestDir m_tmp;
    QString m_prog;
};

// The assertion macro needs a function that returns void, and a failure leaves just this helper,
// not the calling test. The content reaches the disk when the local QFile closes itself on return.
void MakePlainFile(const QString& path, const QByteArray& content = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST_F(AppSettingsTest, FirstStartMakesDataFolderDatabasesAndRegistryValues)
{
    {
        // The block ends before the databases are opened for reading, so the checks see what was
        // left on disk and not what a live object still holds.
        auto s = Make();
        EXPECT_EQ(s->BasesDir, Bases());
        EXPECT_EQ(s->RefsDir(), m_prog + QStringLiteral("/refs"));  // beside the data folder
        TMainDBManager upkeep(s->BasesDir);  // the program's first load of the configuration
    }
    TSqlDb db(TMainDBManager::DBPathOf(Bases()), TSqlDb::ReadOnly);
    for (const QString& t : TMainDBManager::TableNames())
        EXPECT_TRUE(db.TableExists(t)) << t.toStdString();
    EXPECT_EQ(db.Scalar(QStringLiteral("select SettingValue from Settings where SettingName='MainDBVer'")).toString(),
              QStringLiteral("9"));
    TSqlDb refs(m_prog + QStringLiteral("/refs/main_refs.db"), TSqlDb::ReadOnly);
    EXPECT_TRUE(refs.TableExists(QStringLiteral("Refs")));
    EXPECT_TRUE(refs.TableExists(QStringLiteral("Settings")));

    QSettings reg = Registry();
    // Both sides go through cleanPath, so the check does not depend on how the stored path writes
    // doubled or trailing slashes.
    EXPECT_EQ(QDir::cleanPath(reg.value(QStringLiteral("Settings/BasesDir")).toString()), Bases());
    reg.beginGroup(QStringLiteral("Settings"));
    const QStringList locations = reg.childGroups();
    // Fatal on purpose: the following lines call first(), which is not allowed on an empty list.
    ASSERT_EQ(locations.size(), 1);
    // Fixes the form of the group name, 32 upper-case hex digits in braces after Loc_, but not its
    // value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Loc_\\{[0-9A-F]{32}\\}$")).match(locations.first()).hasMatch())
        << locations.first().toStdString();
    // The same folder is stored a second time in a group of its own for this program folder, which
    // is what lets several program folders share one registry file.
    EXPECT_EQ(QDir::cleanPath(reg.value(locations.first() + QStringLiteral("/BasesDir")).toString()), Bases());
}

TEST_F(AppSettingsTest, EachProgramFolderRemembersItsOwnDataFolder)
{
    // Neither this folder nor its parent exists yet, so SaveSettings has to create the whole path.
    const QString custom = m_tmp.file(QStringLiteral("elsewhere/data"));
    {
        auto s = Make();
        s->BasesDir = custom;
        s->SaveSettings();  // a changed data folder is stored and created
    }
    EXPECT_TRUE(QFileInfo::exists(TMainDBManager::DBPathOf(custom)));

    const QString second = m_tmp.file(QStringLiteral("prog2"));
    QDir().mkpath(second);
    // Same registry file, other program folder: this stands for a second installation, which must
    // get its own default instead of the folder saved by the first.
    SetProgramDirOverride(second);
    EXPECT_EQ(Make()->BasesDir, QDir::cleanPath(second + QStringLiteral("/bases")));

    SetProgramDirOverride(m_prog);
    auto again = Make();
    EXPECT_EQ(again->BasesDir, custom);
    // Restoring the defaults must leave the data folder alone, or the Default command would move
    // the user to another database.
    again->ApplyDefaults();
    EXPECT_EQ(again->BasesDir, custom);
    // RefsDir follows the data folder as its sibling: elsewhere/data gives elsewhere/refs.
    EXPECT_EQ(again->RefsDir(), m_tmp.file(QStringLiteral("elsewhere/refs")));

    // A data folder given for one run is used without being stored.
    TAppSettingsOptions o = Options();
    o.dataDirOverride = m_tmp.file(QStringLiteral("oneoff"));
    TAppSettings oneOff(o);
    // Saving is the step that would store the one-off folder if the override leaked into the
    // registry. The Make() below, which still finds the custom folder, shows that it did not.
    oneOff.SaveSettings();
    EXPECT_TRUE(QFileInfo::exists(m_tmp.file(QStringLiteral("oneoff/main.db"))));
    EXPECT_EQ(Make()->BasesDir, custom);
}

TEST_F(AppSettingsTest, RegistryThatCannotBeWrittenFallsBackToTheDefaultFolder)
{
    // A plain file stands where the registry's folder would have to be, so the ini file cannot be
    // created whatever rights the test runs with. Removing write permission would not stop a run
    // as root.
    MakePlainFile(m_tmp.file(QStringLiteral("blocker")));
    TAppSettingsOptions o = Options();
    o.registryFile = m_tmp.file(QStringLiteral("blocker/registry.ini"));
    TAppSettings s(o);
    EXPECT_EQ(s.BasesDir, Bases());
    EXPECT_TRUE(QFileInfo::exists(TMainDBManager::DBPathOf(Bases())));
}

TEST_F(AppSettingsTest, UnusableDataFolderOrMainDbGivesAnErrorNamingIt)
{
    MakePlainFile(m_tmp.file(QStringLiteral("plain")));
    const QString below = m_tmp.file(QStringLiteral("plain/bases"));
    {
        TAppSettingsOptions o = Options();
        o.dataDirOverride = below;
        try {
            TAppSettings s(o);
            // FAIL records the failure and returns from the test at once; by default it throws
            // nothing, so the handler below does not catch it.
            FAIL() << "no error for a data folder below a file";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(below))) << e.what();
        }
    }
    // A main.db that cannot be opened at all (a damaged one is kept aside and made anew).
    QDir().mkpath(TMainDBManager::DBPathOf(Bases()));
    // A folder now occupies the name main.db, so there is no file to open, and the error has to
    // surface as ESqlError with the path in native form.
    try {
        Make();
        FAIL() << "no error for a main.db that cannot be opened";
    } catch (const ESqlError& e) {
        EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(TMainDBManager::DBPathOf(Bases())))) << e.what();
    }
}

TEST_F(AppSettingsTest, SwitchesAndTheirCaptionText)
{
    struct Case {
        QStringList args;
        QString flags;  // e hsp pc test ac fccm wiw ndt, as 0/1
        QString text;
    };
    // The rows show the matching rules: one leading slash or hyphen, letter case ignored, and the
    // whole name required, so "--test" and "/tests" count for nothing. The caption uses its own
    // fixed order, not the order of the arguments: "-test /M" gives " [/m /test]". The switch /m
    // shows in the caption but sets none of the eight flags.
    const Case cases[] = {
        {{}, "00000000", ""},
        {{"-test", "/M"}, "00010000", " [/m /test]"},
        {{"/WIW", "-Ndt", "/hsp", "-e", "/pc", "-ac", "/FCCM", "/test"}, "11111111", " [/e /hsp /ndt /pc /test /ac /fccm /wiw]"},
        {{"test", "--test", "/tests", "/ e", "\\e", "/"}, "00000000", ""},
        {{"/m"}, "00000000", " [/m]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto s = Make(c.args);
        // Chained arg calls fill the lowest remaining marker, which works here because each
        // inserted value is 0 or 1 and so brings in no new marker. The order follows Case::flags,
        // which differs from the caption's order.
        const QString flags = QStringLiteral("%1%2%3%4%5%6%7%8")
                                  .arg(int(s->SwitchE))
                                  .arg(int(s->SwitchHSP))
                                  .arg(int(s->SwitchPC))
                                  .arg(int(s->SwitchTest))
                                  .arg(int(s->SwitchAC))
                                  .arg(int(s->SwitchFCCM))
                                  .arg(int(s->SwitchWIW))
                                  .arg(int(s->SwitchNDT));
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(s->SwitchesText(), c.text);
    }
}

TEST_F(AppSettingsTest, SettingsRoundTripInTheirOrder)
{
    {
        // Declared before the settings object, so it is destroyed after it and the pointer handed
        // to SetMainForm stays valid throughout.
        QObject mainForm;
        auto s = Make();
        // QRect takes left, top, width, height, while the row holds top, left, height, width. So
        // (30, 10, 800, 600) must be stored as 10;30;600;800. Four different numbers make a
        // swapped pair show up.
        s->SetMainForm(&mainForm, [] { return QRect(30, 10, 800, 600); });
        s->Lang = QStringLiteral("de");
        s->OmitSamplesMode = true;
        s->DataDisplayStyle = 4;
        s->MaxMeasShow = 123456;
        s->TCPDefaultDomain = QStringLiteral("plant.example");
        s->TCPFirstIP = QStringLiteral("10.1.2.1");
        s->TCPDefaultPort = 8080;
        s->CMAskIntervalMS = 20000;
        s->CMAVGCalcMethod = 0;
        s->LogsPerGroupBufferLimit = 25;
        s->SaveSettings();
    }
    TSqlDb db(TMainDBManager::DBPathOf(Bases()), TSqlDb::ReadOnly);
    QStringList written;
    // In a table filled by this one save, rowid order is the order of writing, so the comparison
    // with SettingKeys() checks the sequence as well as the set of keys.
    TSqlQuery q = db.Query(QStringLiteral("select SettingName from Settings order by rowid"));
    while (q.Next())
        written << q.Text(0);
    EXPECT_EQ(written, TAppSettings::SettingKeys());
    EXPECT_EQ(db.Scalar(QStringLiteral("select SettingValue from Settings where SettingName='AppPos'")).toString(),
              QStringLiteral("10;30;600;800"));
    // The version changes with each release, so its four-part form is checked and not its value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(db.Scalar(QStringLiteral("select SettingValue from Settings where SettingName='AppVer'")).toString())
                    .hasMatch());

    auto s = Make();
    EXPECT_EQ(s->MaxMeasShow, 40000);  // defaults until loaded
    s->LoadSettings();
    EXPECT_EQ(s->WindowTop, 10);
    EXPECT_EQ(s->WindowLeft, 30);
    EXPECT_EQ(s->WindowHeight, 600);
    EXPECT_EQ(s->WindowWidth, 800);
    EXPECT_EQ(s->Lang, QStringLiteral("de"));
    EXPECT_TRUE(s->OmitSamplesMode);
    EXPECT_EQ(s->DataDisplayStyle, 4);
    EXPECT_EQ(s->MaxMeasShow, 123456);
    EXPECT_EQ(s->TCPDefaultDomain, QStringLiteral("plant.example"));
    EXPECT_EQ(s->TCPFirstIP, QStringLiteral("10.1.2.1"));
    EXPECT_EQ(s->TCPDefaultPort, 8080);
    EXPECT_EQ(s->CMAskIntervalMS, 20000);
    EXPECT_EQ(s->LogsPerGroupBufferLimit, 25);

    // "Default" restores the defaults without touching the database.
    s->ApplyDefaults();
    EXPECT_EQ(s->MaxMeasShow, 40000);
    EXPECT_EQ(s->Lang, QStringLiteral("en"));
    // ReadSetting goes to the stored row, so it still gives 123456 while the field is back at
    // 40000.
    EXPECT_EQ(s->ReadSetting(QStringLiteral("MaxMeasShow")), QStringLiteral("123456"));
}

// A value that does not convert falls back to its own default alone, is named in the event
// log with its key and value, and every other row is loaded.
TEST_F(AppSettingsTest, StoredValuesConvertOrFallBackToTheirOwnDefault)
{
    struct Case {
        const char* key;
        QVariant stored;  // null: a row with a null value
        bool hsp;
        // A null pointer means that the key has no field to compare; the row must then just pass
        // without a warning.
        const char* expected;  // the field as SettingText gives it
        bool bad;              // the value does not convert: logged, the default is used
    };
    // The interval rows trace a floor of 3000: 500 and 2999 are raised to it, 3001 stays, and 0
    // passes unchanged. With /hsp the floor is lifted, so 500 stays 500. A null value gives the
    // default 15000 silently, whereas an empty text for MaxMeasShow counts as bad. 99999999999
    // does not fit a 32-bit integer, and 5 is accepted as a display style while 6 is not.
    const Case cases[] = {
        {"CMAskIntervalMS", "500", false, "3000", false},
        {"CMAskIntervalMS", "500", true, "500", false},
        {"CMAskIntervalMS", "2999", false, "3000", false},
        {"CMAskIntervalMS", "0", false, "0", false},
        {"CMAskIntervalMS", "3001", false, "3001", false},
        {"CMAskIntervalMS", QVariant(), false, "15000", false},
        {"CMAskIntervalMS", "fast", false, "15000", true},
        {"AppPos", "1;2;3;4", false, "1;2;3;4", false},
        {"AppPos", "1;2;3", false, "0;0;0;0", true},
        {"AppPos", "1;2;x;4", false, "0;0;0;0", true},
        {"OmitSamplesMode", "1", false, "1", false},
        {"OmitSamplesMode", "0", false, "0", false},
        {"OmitSamplesMode", "yes", false, "0", true},
        {"DataDisplayStyle", "5", false, "5", false},
        {"DataDisplayStyle", "6", false, "0", true},
        {"MaxMeasShow", "12abc", false, "40000", true},
        {"MaxMeasShow", "", false, "40000", true},
        {"TCPDefaultPort", "99999999999", false, "80", true},
        {"MainDBVer", "not a number", false, nullptr, false},  // a key not kept here: skipped
    };
    TEventTexts entries;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        auto s = Make(c.hsp ? QStringList{"/hsp"} : QStringList{});
        // Clears the rows of the previous case, since the database is shared by the whole loop.
        // The temporary connection closes at the end of the statement, before PutRow opens its
        // own.
        TSqlDb(TMainDBManager::DBPathOf(Bases())).Exec(QStringLiteral("delete from Settings"));
        // Good rows on both sides of the tested one show that a bad value neither undoes what was
        // loaded before it nor stops what follows.
        PutRow(QStringLiteral("LogsPerGroupBufferLimit"), QStringLiteral("77"));  // a good row before the bad one
        PutRow(QString::fromLatin1(c.key), c.stored);
        PutRow(QStringLiteral("TCPDefaultDomain"), QStringLiteral("plant.example"));  // and one after it
        const QString key = QString::fromLatin1(c.key);
        s->MaxMeasShow = 5;  // an unsaved edit: a bad stored value gives the default, not this
        // Cleared right before the load, so that entries from earlier cases or from setting up
        // this one are not counted.
        entries.texts.clear();
        EXPECT_NO_THROW(s->LoadSettings());
        const QStringList& warnings = entries.texts;
        EXPECT_EQ(s->LogsPerGroupBufferLimit, 77);
        EXPECT_EQ(s->TCPDefaultDomain, QStringLiteral("plant.example"));
        if (c.expected) {
            EXPECT_EQ(s->SettingText(key), QString::fromLatin1(c.expected));
        }
        if (!c.bad) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
            continue;
        }
        // Fatal because the next lines index warnings[0]. Exactly one entry is required, so a bad
        // value may not be reported twice.
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains(QStringLiteral("\"%1\"").arg(key))) << warnings[0].toStdString();
        EXPECT_TRUE(warnings[0].contains(QStringLiteral("\"%1\"").arg(c.stored.toString()))) << warnings[0].toStdString();
        EXPECT_TRUE(warnings[0].contains(QDir::toNativeSeparators(TMainDBManager::DBPathOf(Bases()))));
    }
}

// The exit save writes only the keys whose values changed since they were loaded: a bad value
// stays stored as it was (for the user to mend), and a key another process changed meanwhile
// keeps that change.
TEST_F(AppSettingsTest, SaveWritesOnlyTheValuesThatChanged)
{
    // Two rows load as something other than their stored text: MaxMeasShow "12abc" as 40000 and
    // CMAskIntervalMS "500" as 3000. A save that wrote all fields would overwrite both, which is
    // what the final comparison would catch. AppVer holds an old version that the save is expected
    // to replace.
    const QList<QPair<QString, QString>> stored{
        {"AppVer", "0.9.0.1"},           {"AppPos", "10;20;600;800"},  {"Lang", "pl"},
        {"OmitSamplesMode", "1"},        {"DataDisplayStyle", "3"},    {"MaxMeasShow", "12abc"},
        {"TCPDefaultDomain", "plant"},   {"TCPFirstIP", "10.0.0.1"},   {"TCPDefaultPort", "8080"},
        {"CMAskIntervalMS", "500"},      {"CMAVGCalcMethod", "0"},     {"PrintBannerPath", ""},
        {"LogsPerGroupBufferLimit", "25"}};
    Make();  // the tables
    for (const auto& kv : stored)
        PutRow(kv.first, kv.second);
    // Opens a new read-only connection for each snapshot and closes it on return, so it sees the
    // latest commit and holds no lock while the settings objects save.
    auto table = [this] {
        QMap<QString, QString> rows;
        TSqlDb db(TMainDBManager::DBPathOf(Bases()), TSqlDb::ReadOnly);
        TSqlQuery q = db.Query(QStringLiteral("select SettingName, SettingValue from Settings"));
        while (q.Next())
            rows[q.Text(0)] = q.Text(1);
        return rows;
    };
    const QMap<QString, QString> before = table();

    // Loaded before the other process saves, so this object keeps Lang "pl" in memory for the rest
    // of the test. Moving the load below the inner block would remove the conflict being tested.
    auto gui = Make();
    gui->LoadSettings();
    EXPECT_EQ(gui->MaxMeasShow, 40000);
    EXPECT_EQ(gui->CMAskIntervalMS, 3000);  // read with its floor, stored as it was
    // Meanwhile another process (corvanectl settings set) changes the language.
    {
        auto cli = Make();
        cli->LoadSettings();
        cli->Lang = QStringLiteral("de");
        cli->SaveSettings();
    }
    // The one field changed in this object; its save must leave the "de" written meanwhile as it
    // is.
    gui->TCPDefaultPort = 8081;
    gui->SaveSettings();

    QMap<QString, QString> expected = before;
    expected["Lang"] = "de";
    expected["TCPDefaultPort"] = "8081";
    QMap<QString, QString> after = table();
    // take() also removes the key, so that the full comparison below leaves out the one value that
    // depends on the build.
    EXPECT_NE(after.take("AppVer"), "0.9.0.1");  // the running program's version
    expected.remove("AppVer");
    EXPECT_EQ(after, expected);

    // A value the user sets again is written, the bad one included.
    gui->MaxMeasShow = 50000;
    // The field is compared with what was loaded, 40000, so 50000 counts as a change and replaces
    // the bad text "12abc".
    gui->SaveSettings();
    EXPECT_EQ(gui->ReadSetting("MaxMeasShow"), "50000");
    gui->SaveSettings();  // nothing changed: nothing written
    // This object still holds "pl" because it has not reloaded. The row staying at "de" shows that
    // repeated saves do not push the older value back.
    EXPECT_EQ(table().value("Lang"), "de");
}

TEST_F(AppSettingsTest, FirstRunAfterInstallKeepsTheInstallerLanguage)
{
    {
        // The block destroys this QSettings, and so writes the file, before the settings object is
        // built. Both keys lie at the top level of the ini file, outside the Settings group.
        QSettings reg = Registry();
        reg.setValue(QStringLiteral("InstLang"), QStringLiteral("pl"));
        reg.setValue(QStringLiteral("FirstRunAftInst"), true);
    }
    auto s = Make();
    // The installer's language is in force right after construction, before any load.
    EXPECT_EQ(s->Lang, QStringLiteral("pl"));
    PutRow(QStringLiteral("Lang"), QStringLiteral("de"));
    // The stored row says "de", yet the load must not take it while the first-run flag is set.
    // Once the flag is cleared, the same load does.
    s->LoadSettings();
    EXPECT_EQ(s->Lang, QStringLiteral("pl"));

    s->ClearFirstRunAfterInstall();
    s->LoadSettings();
    EXPECT_EQ(s->Lang, QStringLiteral("de"));

    // A missing flag reads as not set and is written as false.
    Registry().remove(QStringLiteral("FirstRunAftInst"));
    // This call has to come before the two checks below it, since asking for a missing flag is
    // what writes it.
    EXPECT_FALSE(s->FirstRunAfterInstall());
    EXPECT_TRUE(Registry().contains(QStringLiteral("FirstRunAftInst")));
    EXPECT_FALSE(Registry().value(QStringLiteral("FirstRunAftInst")).toBool());
}

TEST_F(AppSettingsTest, LanguageChangeIsNotedOnlyWhenTheCodeDiffers)
{
    auto s = Make();
    s->SetLang(QStringLiteral("en"));
    EXPECT_FALSE(s->LangChanged);
    s->SetLang(QStringLiteral("pl"));
    EXPECT_TRUE(s->LangChanged);
    EXPECT_EQ(s->Lang, QStringLiteral("pl"));
    // LangChanged describes the latest SetLang call and does not add up over several: setting "pl"
    // again turns it back to false, although the language has changed since the start.
    s->SetLang(QStringLiteral("pl"));
    EXPECT_FALSE(s->LangChanged);
    s->SetLang(QStringLiteral("en"));
}

TEST_F(AppSettingsTest, OwnAddressBecomesTheProposedFirstIP)
{
    auto s = Make();
    QHostAddress a;
    ASSERT_TRUE(a.setAddress(s->TCPFirstIP)) << s->TCPFirstIP.toStdString();
    EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_EQ(a.toIPv4Address() & 0xFF, 1u);
}

TEST_F(AppSettingsTest, SaveThatCannotCommitKeepsTheStoredValuesAndSaysSo)
{
    auto s = Make();
    s->MaxMeasShow = 1111;
    // This save commits 1111 as the value that must survive the failed save of 2222.
    s->SaveSettings();
    s->MaxMeasShow = 2222;

    // A reader in the middle of a transaction keeps the commit from taking the file.
    TSqlDb reader(TMainDBManager::DBPathOf(Bases()));
    reader.Exec(QStringLiteral("BEGIN"));
    // In SQLite a plain BEGIN takes no lock; this first read takes the shared lock that then holds
    // up the writer's commit. The 13 rows are one for each setting key.
    EXPECT_EQ(reader.Scalar(QStringLiteral("select count(*) from Settings")).toInt(), 13);
    try {
        s->SaveSettings();
        // ADD_FAILURE does not leave the test, so the reader's transaction is still ended below.
        ADD_FAILURE() << "a failed commit was reported as success";
    } catch (const ESqlError& e) {
        EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(TMainDBManager::DBPathOf(Bases())))) << e.what();
    }
    // Ends the read and gives up its lock before the stored value is checked through the settings
    // object.
    reader.Rollback();
    EXPECT_EQ(s->ReadSetting(QStringLiteral("MaxMeasShow")), QStringLiteral("1111"));
}

// Keeps the text of each message for the tests to compare and drops caption and icon. Questions
// are answered at once with No or Cancel, so no test waits for a user. SetUserPrompt receives the
// address of a local object, which is why the tests pass nullptr before it goes out of scope.
class TRecordingPrompt : public IUserPrompt {
public:
    void ShowMessage(const QString&, const QString& text, Icon) override { messages << text; }
    Answer AskYesNo(const QString&, const QString&, Icon, bool) override { return Answer::No; }
    Answer AskOkCancel(const QString&, const QString&, Icon) override { return Answer::Cancel; }
    QStringList messages;
};

TEST_F(AppSettingsTest, PrintBannerLoadsPicturesAndReportsOnesThatDoNotLoad)
{
    TRecordingPrompt prompt;
    SetUserPrompt(&prompt);
    auto s = Make();
    for (const char* format : {"PNG", "BMP", "JPG"}) {
        SCOPED_TRACE(format);
        // Width and height differ, so a loaded picture with the two swapped would fail the size
        // check.
        QImage picture(37, 21, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = m_tmp.file(QStringLiteral("banner.") + QString::fromLatin1(format).toLower());
        ASSERT_TRUE(picture.save(path, format));
        s->SetPrintBannerPath(path);
        EXPECT_EQ(s->PrintBannerPath, path);
        EXPECT_EQ(s->PrintBanner.size(), QSize(37, 21));
    }
    const QString broken = m_tmp.file(QStringLiteral("broken.png"));
    MakePlainFile(broken, "not a picture");
    s->SetPrintBannerPath(broken);
    s->SetPrintBannerPath(broken);  // the same path again changes nothing and says nothing
    EXPECT_TRUE(s->PrintBanner.isNull());
    // The path is kept although no picture was loaded, which is also why the second call with it
    // counts as no change.
    EXPECT_EQ(s->PrintBannerPath, broken);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.first().contains(QDir::toNativeSeparators(broken)));
    SetUserPrompt(nullptr);
}

// The writing end of a named pipe, held by a thread: its open returns once anyone opens the
// pipe to read, so a reader is let through (it reads an empty pipe) instead of waiting forever,
// and the test learns whether the pipe was opened.
class TPipeWatch {
public:
    // The pipe must exist before the thread starts, because the thread opens it by name. That open
    // then blocks until a reader appears.
    explicit TPipeWatch(const QString& path) : m_path(QFile::encodeName(path))
    {
        EXPECT_EQ(mkfifo(m_path.constData(), 0600), 0) << strerror(errno);
        m_thread = std::thread([this] {
            const int fd = ::open(m_path.constData(), O_WRONLY);
            // Set after the blocking open has returned, so during the wait it still reads false.
            m_opened = true;
            if (fd >= 0)
                ::close(fd);
        });
    }
    // Destroying a thread that is still joinable ends the program, so the blocked writer has to be
    // released and joined here if the test has not done so.
    ~TPipeWatch() { OpenedByReader(); }
    // Just reads the flag and leaves the writer waiting, so it can be asked repeatedly while the
    // watch goes on.
    bool Opened() const { return m_opened; }
    // Whether a reader opened the pipe; after this the watch lets itself go.
    bool OpenedByReader()
    {
        // Read before this method opens the pipe itself, since that open wakes the writer and sets
        // the flag. For the same reason only the first call gives a meaningful answer; a later one
        // returns true whatever happened.
        const bool opened = m_opened;
        if (m_thread.joinable()) {
            // O_NONBLOCK lets the open for reading return at once instead of waiting for a writer.
            // The descriptor stays open until after the join, so the writer is sure to find a
            // reader and finish.
            const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
            m_thread.join();
            if (fd >= 0)
                ::close(fd);
        }
        return opened;
    }
private:
    QByteArray m_path;
    // Written by the writer thread and read by the test's thread while both run, hence atomic.
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

TEST_F(AppSettingsTest, PrintBannerFromMainDbIsReadOnlyFromARegularFileOfASaneSize)
{
    TRecordingPrompt prompt;
    SetUserPrompt(&prompt);
    // These texts repeat the messages word for word, because the checks compare the whole message
    // and not just a part of it.
    const QString notAFile = QStringLiteral("This is not a picture file but a folder, a pipe or another special file.");
    const QString tooLarge = QStringLiteral("The file is larger than 16 MB, too large for a banner picture.");
    // Ties the limit to the "16 MB" in the expected text, so that changing the constant alone
    // fails here first.
    ASSERT_EQ(SettingsRules::kMaxBannerFileBytes, 16 * 1024 * 1024);
    const auto bitmap = [&](const QString& name, int width, int height) {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = m_tmp.file(name);
        EXPECT_TRUE(picture.save(path, "BMP"));
        return path;
    };
    // Uncompressed, as large as a banner gets, and just over the limit.
    const QString large = bitmap(QStringLiteral("large.bmp"), 4000, 1000);
    const QString huge = bitmap(QStringLiteral("huge.bmp"), 2400, 2400);
    // At three or four bytes a pixel, 4000 x 1000 needs at most 16,000,000 bytes plus a small
    // header and 2400 x 2400 at least 17,280,000. The two files thus lie on either side of the
    // limit of 16,777,216, and the assertions confirm it for the files as written.
    ASSERT_LT(QFileInfo(large).size(), SettingsRules::kMaxBannerFileBytes);
    ASSERT_GT(QFileInfo(huge).size(), SettingsRules::kMaxBannerFileBytes);
    // The pipe and the folder both bear a picture's extension, so a check of the name alone could
    // not turn them away.
    const QString pipe = m_tmp.file(QStringLiteral("banner.png"));
    TPipeWatch watch(pipe);
    const QString folder = m_tmp.file(QStringLiteral("folder.png"));
    QDir().mkpath(folder);

    struct Case {
        QString path;
        QString reason;  // empty: the picture loads
    } cases[] = {
        {large, {}},
        {huge, tooLarge},
        {pipe, notAFile},
        {QStringLiteral("/dev/zero"), notAFile},
        {folder, notAFile},
    };
    // /dev/zero reports a size of 0 but yields bytes without end, so a size limit alone would not
    // stop it; the kind of file has to be checked as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto s = Make();
        // Comes after Make, which creates the table, and before LoadSettings, which reads the row
        // and tries the picture.
        PutRow(QStringLiteral("PrintBannerPath"), c.path);
        prompt.messages.clear();
        s->LoadSettings();
        EXPECT_EQ(s->PrintBannerPath, c.path);
        if (c.reason.isEmpty()) {
            EXPECT_EQ(s->PrintBanner.size(), QSize(4000, 1000));
            EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join('\n').toStdString();
            continue;
        }
        EXPECT_TRUE(s->PrintBanner.isNull());
        EXPECT_EQ(prompt.messages.size(), 1);
        // Leaves this case instead of the test, so that the prompt is still taken back at the end;
        // first() below needs a message to be there.
        if (prompt.messages.size() != 1)
            continue;
        EXPECT_EQ(prompt.messages.first().toStdString(),
                  (QDir::toNativeSeparators(c.path) + QStringLiteral("\n\n") + c.reason).toStdString());
        // The same rule holds for a path entered on the settings page (once the pipe was opened,
        // a second reader would wait for ever).
        if (watch.Opened())
            continue;
        QString message;
        // The message comes back through the pointer instead of the prompt, and it must equal the
        // one recorded during the load.
        EXPECT_TRUE(SettingsRules::LoadBannerPicture(c.path, &message).isNull());
        EXPECT_EQ(message.toStdString(), prompt.messages.first().toStdString());
    }
    EXPECT_FALSE(watch.OpenedByReader()) << "the pipe was opened";
    SetUserPrompt(nullptr);
}

TEST(NoteAppearances, ListKeepsTheBuiltInTypeFirstAndTheOthersInIDOrder)
{
    TNoteAppearances list;
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Default().ID, 0);
    EXPECT_EQ(list.Default().Name, QStringLiteral("(default)"));
    TNoteAppearance a;
    // IDs come unsorted and with 2 given twice: the list sorts them on insertion and keeps both
    // entries with the same ID, giving 0,2,2,5,9.
    for (int id : {5, 2, 9, 2}) {
        a.ID = id;
        a.Name = QStringLiteral("t%1").arg(id);
        list.InsertInOrder(a);
    }
    EXPECT_EQ(list.IDList(), QStringLiteral("0,2,2,5,9"));
    EXPECT_EQ(list.HighestID(), 9);
    EXPECT_EQ(list.IndexOfID(5), 3);
    // Compares addresses, so an unknown ID must yield the built-in entry itself and not an equal
    // copy.
    EXPECT_EQ(&list.ByIDOrDefault(42), &list.Default());
    EXPECT_FALSE(list.RemoveAt(0));
    EXPECT_EQ(list.Editable(0), nullptr);

    // An editor's copy: 2 (both) removed, 5 changed, 7 added, and an attempt on the default.
    TNoteAppearances edited;
    edited.Assign(list);
    // After the first removal the second entry with ID 2 moves down to index 1, so removing index
    // 1 twice takes out both and leaves 0,5,9.
    edited.RemoveAt(1);
    edited.RemoveAt(1);
    edited.Editable(edited.IndexOfID(5))->BorderW = 4;
    a.ID = 7;
    a.Name = QStringLiteral("t7");
    edited.InsertInOrder(a);
    // Merging carries over removals, changes and additions alike: 0,2,2,5,9 becomes 0,5,7,9 with
    // the new border width on 5.
    list.MergeFrom(edited);
    EXPECT_EQ(list.IDList(), QStringLiteral("0,5,7,9"));
    EXPECT_EQ(list.FindByID(5)->BorderW, 4);
    EXPECT_EQ(list.Default(), TNoteAppearances().Default());
    list.ClearUserTypes();
    EXPECT_EQ(list.IDList(), QStringLiteral("0"));
}

TEST(NoteAppearances, OffsetTextReadsEachPartOrZero)
{
    // Each part is read by itself, so a bad one gives 0 without spoiling the other: "3;x" is 3 and
    // 0, "a;7" is 0 and 7. A surplus part is not ignored, as "1;2;3" gives 1 and 0.
    const struct {
        const char* text;
        int x, y;
    } cases[] = {{"-5;12", -5, 12}, {"3;x", 3, 0}, {"a;7", 0, 7}, {"4", 4, 0}, {"", 0, 0}, {"1;2;3", 1, 0}};
    for (const auto& c : cases) {
        TNoteAppearance a;
        a.SetOffsetText(QString::fromLatin1(c.text));
        EXPECT_EQ(a.OffsetX, c.x) << c.text;
        EXPECT_EQ(a.OffsetY, c.y) << c.text;
    }
}

TEST_F(AppSettingsTest, NoteTypesAreStoredWithoutTheBuiltInOne)
{
    auto s = Make();
    TNoteAppearance a;
    a.ID = 3;
    // Contains a letter outside ASCII, so the comparison after loading also shows that names
    // survive storage unharmed.
    a.Name = QString::fromUtf8("Alarm \xC5\x82");
    a.Shape = 3;
    a.LineColor = 0x0000FF;
    a.OffsetX = -5;
    a.OffsetY = 12;
    s->NoteAppearances.InsertInOrder(a);
    // The same variable is used again, so the second type keeps shape, line colour and offsets of
    // the first. It goes in after ID 3 but must come out ahead of it.
    a.ID = 1;
    a.Name = QStringLiteral("Info");
    a.BkColor = 0x00FF00;
    s->NoteAppearances.InsertInOrder(a);
    s->SaveNoteAppearances();
    {
        TSqlDb db(TMainDBManager::DBPathOf(Bases()), TSqlDb::ReadOnly);
        // The inner query sorts first, because group_concat by itself promises no order. The
        // result lacks 0, the built-in type.
        EXPECT_EQ(db.Scalar(QStringLiteral("select group_concat(ID) from (select ID from NoteAppearances order by ID)"))
                      .toString(),
                  QStringLiteral("1,3"));
        EXPECT_EQ(db.Scalar(QStringLiteral("select Offset from NoteAppearances where ID=3")).toString(),
                  QStringLiteral("-5;12"));
    }

    auto t = Make();
    t->LoadNoteAppearances();
    // Two stored types plus the built-in one, which the list supplies itself.
    ASSERT_EQ(t->NoteAppearances.Count(), 3);
    EXPECT_EQ(t->NoteAppearances.Default(), s->NoteAppearances.Default());
    EXPECT_EQ(t->NoteAppearances.At(1), s->NoteAppearances.At(1));
    EXPECT_EQ(t->NoteAppearances.At(2), s->NoteAppearances.At(2));

    // A removed type's row goes at the next save.
    t->NoteAppearances.RemoveAt(t->NoteAppearances.IndexOfID(1));
    t->SaveNoteAppearances();
    // This object still holds types 1 and 3, so the result 0,3 shows that loading replaces the
    // list instead of adding to it.
    s->LoadNoteAppearances();
    EXPECT_EQ(s->NoteAppearances.IDList(), QStringLiteral("0,3"));
}

// corvanectl on a data folder of its own, with a registry of its own.
TEST(SettingsCli, SetAndShowWorkOnTheGivenDataFolderOnly)
{
    TTestDir tmp;
    const QString data = tmp.file(QStringLiteral("demo/bases"));
    // Keeps the whole environment and replaces one variable. On Linux QSettings looks for the
    // user's files below XDG_CONFIG_HOME, so the child process stays away from the real
    // configuration.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.file(QStringLiteral("config")));
    auto run = [&](const QStringList& args, QString* out, QString* err) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(TestBinDir() + QStringLiteral("/corvanectl"), QStringList{"--data", data} + args);
        // Waits up to 60 seconds for the process to end; the output and the exit code read below
        // are complete only then.
        EXPECT_TRUE(p.waitForFinished(60000));
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString out, err;
    ASSERT_EQ(run({"settings", "set", "MaxMeasShow", "5000"}, &out, &err), 0) << err.toStdString();
    ASSERT_EQ(run({"settings", "show"}, &out, &err), 0) << err.toStdString();
    // The line breaks on both sides make this match a full line, so neither a longer key nor a
    // longer number such as 50001 would pass.
    EXPECT_TRUE(out.contains(QStringLiteral("\nMaxMeasShow=5000\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("MainDBVer=9"))) << out.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("data folder: ") + QDir::toNativeSeparators(data) + "\n"))
        << out.toStdString();
    // The references folder is made beside the data folder: demo/bases leads to demo/refs.
    EXPECT_TRUE(QFileInfo::exists(tmp.file(QStringLiteral("demo/refs/main_refs.db"))));

    // Exit code 1 stands for a value that does not convert and 2 for an unknown key; the stored
    // 5000 must outlast both attempts.
    EXPECT_EQ(run({"settings", "set", "MaxMeasShow", "many"}, &out, &err), 1);
    EXPECT_TRUE(err.contains(QDir::toNativeSeparators(data + QStringLiteral("/main.db")))) << err.toStdString();
    EXPECT_EQ(run({"settings", "set", "NoSuchKey", "1"}, &out, &err), 2);
    ASSERT_EQ(run({"settings", "show"}, &out, &err), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("\nMaxMeasShow=5000\n")));

    // The stored data folder was neither read nor written.
    const QString iniFile = tmp.file(QStringLiteral("config/Corvane/Corvane.ini"));
    QSettings stored(iniFile, QSettings::IniFormat);
    EXPECT_FALSE(stored.contains(QStringLiteral("Settings/BasesDir")));
}

// One bad stored value: every command still runs with the other values, says which value it
// did not take, and a change of another setting leaves the bad row as it was.
TEST(SettingsCli, OneBadValueCostsThatSettingAlone)
{
    TTestDir tmp;
    const QString data = tmp.file(QStringLiteral("bases"));
    const QList<QPair<QString, QString>> env{{QStringLiteral("XDG_CONFIG_HOME"), tmp.file(QStringLiteral("config"))}};
    auto ctl = [&](const QStringList& args) { return RunCorvanectl(QStringList{"--data", data} + args, env); };
    ASSERT_EQ(ctl({"settings", "set", "MaxMeasShow", "5000"}).code, 0);
    ASSERT_EQ(ctl({"settings", "set", "LogsPerGroupBufferLimit", "25"}).code, 0);
    // Written straight to the table, because the command itself refuses a value that does not
    // convert. The temporary connection closes with the statement, before the next process opens
    // the file.
    TSqlDb(TMainDBManager::DBPathOf(data)).Exec(QStringLiteral("replace into Settings values('TCPDefaultPort','eighty')"));

    TCtlRun r = ctl({"settings", "show"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nMaxMeasShow=5000\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nLogsPerGroupBufferLimit=25\n"))) << r.out.toStdString();
    // The output gives the value in effect, the default 80, while the row still holds "eighty".
    // The warning goes to the error stream and the exit code stays 0.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nTCPDefaultPort=80\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("warning: "))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("\"TCPDefaultPort\"")) && r.err.contains(QStringLiteral("\"eighty\"")))
        << r.err.toStdString();
    EXPECT_EQ(ctl({"devices"}).code, 0);

    r = ctl({"settings", "set", "DataDisplayStyle", "2"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    TSqlDb db(TMainDBManager::DBPathOf(data), TSqlDb::ReadOnly);
    // Runs a new query on each call, so it can compare the rows before and after a further run of
    // the command.
    auto stored = [&](const char* key) {
        return db.Scalar(QStringLiteral("select SettingValue from Settings where SettingName='%1'").arg(key)).toString();
    };
    // Saving another setting must not replace the bad text with the default 80 that was used in
    // its place.
    EXPECT_EQ(stored("TCPDefaultPort"), QStringLiteral("eighty"));
    EXPECT_EQ(stored("DataDisplayStyle"), QStringLiteral("2"));
    EXPECT_EQ(stored("MaxMeasShow"), QStringLiteral("5000"));
    EXPECT_EQ(stored("LogsPerGroupBufferLimit"), QStringLiteral("25"));

    // Setting it again mends it.
    ASSERT_EQ(ctl({"settings", "set", "TCPDefaultPort", "8080"}).code, 0);
    EXPECT_EQ(stored("TCPDefaultPort"), QStringLiteral("8080"));
    // With the row mended nothing at all may appear on the error stream, so the earlier warning
    // came from that one value.
    EXPECT_TRUE(ctl({"settings", "show"}).err.isEmpty());
}

}  // namespace
