// The rules of the program settings page and their CLI mirror, on real settings (a registry
// file and main.db in a temporary folder).
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "core/SettingsDraft.h"
#include "core/UserPrompt.h"
#include "fixtures/CtlRun.h"
#include "fixtures/TestPaths.h"
#include "storage/MainDBManager.h"
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// These checks need no settings object: each rule is called directly with the value as typed, and
// the expected result stands beside it.
TEST(SettingsRules, EnteredValuesFollowTheRulesOfThePage)
{
    // Without "hsp" an entry below 500 ms becomes 0, 500 to 999 becomes 1000, and anything from
    // 1000 up is kept: 499 gives 0, 500 gives 1000. With "hsp" the entry passes unchanged, so 400
    // stays 400.
    struct IntervalCase {
        int entered;
        bool hsp;
        int taken;
    } intervals[] = {{700, false, 1000}, {400, false, 0},   {499, false, 0},     {500, false, 1000},
                     {999, false, 1000}, {1000, false, 1000}, {2000, false, 2000}, {0, false, 0},
                     {400, true, 400},   {700, true, 700},  {15000, true, 15000}};
    for (const IntervalCase& c : intervals)
        EXPECT_EQ(SettingsRules::AskIntervalFromEntry(c.entered, c.hsp), c.taken) << c.entered << " hsp " << c.hsp;

    // The lower limit is 10 in both modes, even for a negative entry. The upper one is 100000, or
    // 9999999 with the test flag: 100001 comes back as 100000, while 200000 is kept when the flag
    // is set.
    struct LimitCase {
        int entered;
        bool test;
        int taken;
    } limits[] = {{5, false, 10},          {10, false, 10},          {40000, false, 40000}, {100001, false, 100000},
                  {200000, true, 200000}, {99999999, true, 9999999}, {-3, true, 10}};
    for (const LimitCase& c : limits)
        EXPECT_EQ(SettingsRules::ClampMaxMeasShow(c.entered, c.test), c.taken) << c.entered;
    // This limit has its own range, 1 to 100000, so 0 becomes 1 and not 10.
    EXPECT_EQ(SettingsRules::ClampLogsPerGroupBufferLimit(0), 1);
    EXPECT_EQ(SettingsRules::ClampLogsPerGroupBufferLimit(100001), 100000);

    // Neither direction reports an error: an index outside the list, here 11 or -1, gives "en",
    // and an unknown code gives index 0.
    EXPECT_EQ(SettingsRules::LangCodeAt(1), QStringLiteral("pl"));
    EXPECT_EQ(SettingsRules::LangCodeAt(10), QStringLiteral("it"));
    EXPECT_EQ(SettingsRules::LangCodeAt(11), QStringLiteral("en"));
    EXPECT_EQ(SettingsRules::LangCodeAt(-1), QStringLiteral("en"));
    EXPECT_EQ(SettingsRules::LangIndexOf(QStringLiteral("de")), 4);
    EXPECT_EQ(SettingsRules::LangIndexOf(QStringLiteral("xx")), 0);

    // A trailing slash must not be doubled, and the root folder must keep its only one: "/" gives
    // "/bases".
    EXPECT_EQ(SettingsRules::BasesDirIn(QStringLiteral("/data/")), QStringLiteral("/data/bases"));
    EXPECT_EQ(SettingsRules::BasesDirIn(QStringLiteral("/")), QStringLiteral("/bases"));

    EXPECT_EQ(SettingsRules::PortFromText(QStringLiteral("8080")), 8080);
    // The whole text has to be a number from 1 to 65535. "0" and "65536" lie just outside, and
    // "80a" shows that a number with something after it is not cut down to 80.
    for (const char* bad : {"", "abc", "0", "65536", "80a", "-1", "999999"})
        EXPECT_THROW(SettingsRules::PortFromText(QString::fromLatin1(bad)), ESettingsInputError) << bad;

    EXPECT_TRUE(SettingsRules::IsIPv4Address(QStringLiteral("192.168.5.1")));
    // "1..2.3" splits into four parts with one of them empty, so counting the parts is not enough.
    for (const char* bad : {"192.168.5", "256.1.1.1", "1.2.3.4.5", "a.b.c.d", "", "1..2.3"})
        EXPECT_FALSE(SettingsRules::IsIPv4Address(QString::fromLatin1(bad))) << bad;
}

// Gives each test a program folder and a registry file of its own. The folder override is global,
// so it is set before each test and cleared after it; otherwise the next test would work on this
// one's folder.
class SettingsDraftTest : public ::testing::Test {
protected:
    // The override has to stand before Make() loads anything, because the default data folder is
    // worked out from the program folder.
    void SetUp() override
    {
        m_prog = m_tmp.file(QStringLiteral("prog"));
        QDir().mkpath(m_prog);
        SetProgramDirOverride(m_prog);
    }
    void TearDown() override { SetProgramDirOverride(QString()); }
    // Every call opens the same registry file, so a second Make() in a test acts as a new start of
    // the program and sees what the first one stored. The arguments stand for the command line,
    // such as "/test".
    std::unique_ptr<TAppSettings> Make(const QStringList& args = {}) const
    {
        TAppSettingsOptions o;
        o.registryFile = m_tmp.file(QStringLiteral("registry.ini"));
        o.arguments = args;
        auto s = std::make_unique<TAppSettings>(o);
        s->LoadSettings();
        return s;
    }
    // Takes the settings as one comparable map, so a test can show that nothing at all changed
    // without naming each setting. The data folder is put in explicitly, so that a change of
    // folder shows up as well.
    QMap<QString, QString> Texts(const TAppSettings& s) const
    {
        QMap<QString, QString> texts;
        for (const QString& key : TAppSettings::SettingKeys())
            texts.insert(key, s.SettingText(key));
        texts.insert(QStringLiteral("BasesDir"), s.BasesDir);
        return texts;
    }

    TTestDir m_tmp;
    QString m_prog;
};

// Taking a draft is all or nothing: one bad value among good ones must leave the settings as they
// were. That holds only if every value is checked before the first one is written.
TEST_F(SettingsDraftTest, AValueThatCannotBeTakenChangesNothing)
{
    auto s = Make();
    // This has to be a real picture. Otherwise the banner would be refused in every case, and the
    // error would carry the wrong key.
    const QString good = m_tmp.file(QStringLiteral("good.png"));
    QImage(40, 10, QImage::Format_RGB32).save(good);
    const QString broken = m_tmp.file(QStringLiteral("broken.png"));
    {
        // The inner block closes the file, so its content is written out before the draft looks at
        // it. The name ends in .png, but the content is no picture.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    const QMap<QString, QString> before = Texts(*s);

    // Each case spoils one value and names the key the error must carry. The key is that of the
    // setting, not of the draft's field: an empty BasesParent is reported as "BasesDir".
    struct Case {
        const char* what;
        std::function<void(TSettingsDraft&)> spoil;
        const char* key;
    } cases[] = {
        {"port not a number", [](TSettingsDraft& d) { d.TCPDefaultPort = QStringLiteral("8o"); }, "TCPDefaultPort"},
        {"empty port", [](TSettingsDraft& d) { d.TCPDefaultPort.clear(); }, "TCPDefaultPort"},
        {"address", [](TSettingsDraft& d) { d.TCPFirstIP = QStringLiteral("10.0.300.1"); }, "TCPFirstIP"},
        {"language", [](TSettingsDraft& d) { d.Lang = QStringLiteral("xx"); }, "Lang"},
        {"banner", [&](TSettingsDraft& d) { d.PrintBannerPath = broken; }, "PrintBannerPath"},
        {"no folder", [](TSettingsDraft& d) { d.BasesParent.clear(); }, "BasesDir"},
        {"display style", [](TSettingsDraft& d) { d.DataDisplayStyle = 6; }, "DataDisplayStyle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The draft is read from the settings again for each case, and "before" was taken once
        // ahead of the loop, so a value that slipped through in one case would also fail the cases
        // after it.
        TSettingsDraft d = TSettingsDraft::From(*s);
        // Every other value is changed too: none of them may land.
        d.MaxMeasShow = 1230;
        d.Lang = QStringLiteral("de");
        d.PrintBannerPath = good;
        d.CMAskIntervalMS = 60000;
        // Comes after the good values so that the bad one wins: in the language case "xx" replaces
        // the "de" set above.
        c.spoil(d);
        // ADD_FAILURE does not leave the test, so the comparison below still runs and shows what
        // was changed by a draft that should have been refused.
        try {
            d.ApplyTo(*s);
            ADD_FAILURE() << "taken";
        } catch (const ESettingsInputError& e) {
            EXPECT_EQ(e.Key(), QLatin1String(c.key));
        }
        EXPECT_EQ(Texts(*s), before);
        // The flag is no setting and is not in the map, so it is checked by itself.
        EXPECT_FALSE(s->LangChanged);
    }
}

TEST_F(SettingsDraftTest, TakingClampsAndReportsWhatChanged)
{
    // The "/test" argument raises the upper limit. Without it the 5000000 below would be cut to
    // 100000.
    auto s = Make({QStringLiteral("/test")});
    TSettingsDraft d = TSettingsDraft::From(*s);
    d.MaxMeasShow = 5000000;  // within the "test" maximum
    d.LogsPerGroupBufferLimit = 0;
    // Below 1000 and without "hsp", so it is taken as 1000.
    d.CMAskIntervalMS = 700;
    // Read as decimal despite the leading zero, and stored as the number 8080.
    d.TCPDefaultPort = QStringLiteral("08080");
    d.Lang = QStringLiteral("pl");
    TSettingsDraft::TChanges c = d.ApplyTo(*s);
    EXPECT_EQ(s->MaxMeasShow, 5000000);
    EXPECT_EQ(s->LogsPerGroupBufferLimit, 1);
    EXPECT_EQ(s->CMAskIntervalMS, 1000);
    EXPECT_EQ(s->TCPDefaultPort, 8080);
    EXPECT_TRUE(c.askInterval);
    EXPECT_TRUE(c.lang);
    EXPECT_TRUE(s->LangChanged);
    // The draft still holds the folder and banner it was read with, so taking them again counts as
    // no change.
    EXPECT_FALSE(c.basesDir);
    EXPECT_FALSE(c.banner);
    s->SetLang(QStringLiteral("en"));

    // The same draft again changes nothing more.
    d.Lang = QStringLiteral("en");
    // A draft read from the settings and taken back untouched must report nothing, also for the
    // values that were adjusted on the way in, such as the interval of 1000.
    c = TSettingsDraft::From(*s).ApplyTo(*s);
    EXPECT_FALSE(c.askInterval || c.lang || c.basesDir || c.banner);
}

TEST_F(SettingsDraftTest, DefaultsLeaveTheSettingsAsTheyAre)
{
    // The temporary QSettings object is destroyed at the end of the statement, which writes the
    // file before Make() reads it.
    QSettings(m_tmp.file(QStringLiteral("registry.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("InstLang"), QStringLiteral("hu"));
    auto s = Make();
    // Values that differ from the defaults, so that a draft which merely copied the current
    // settings would be noticed.
    s->MaxMeasShow = 777;
    s->CMAskIntervalMS = 60000;
    s->TCPDefaultDomain = QStringLiteral("plant.local");
    const QMap<QString, QString> before = Texts(*s);
    const TSettingsDraft d = TSettingsDraft::Defaults(*s);
    // Building the default draft must not touch the settings; they change only when a draft is
    // taken.
    EXPECT_EQ(Texts(*s), before);
    EXPECT_EQ(d.MaxMeasShow, 40000);
    EXPECT_EQ(d.CMAskIntervalMS, 15000);
    EXPECT_EQ(d.TCPDefaultDomain, QStringLiteral("localhost"));
    EXPECT_EQ(d.TCPDefaultPort, QStringLiteral("80"));
    // The default language is the one stored under InstLang, not a fixed "en".
    EXPECT_EQ(d.Lang, QStringLiteral("hu"));
    EXPECT_EQ(d.BasesParent, QDir::cleanPath(m_prog));
}

TEST_F(SettingsDraftTest, ANewDataFolderIsNamedInTheRegistryOnlyOnceItHoldsTheSettings)
{
    auto s = Make();
    // The draft holds the folder above "bases", while the settings hold the full path with "bases"
    // in it.
    EXPECT_EQ(TSettingsDraft::From(*s).BasesParent, QDir::cleanPath(m_prog));
    // The registry keeps the data folder under a key made from the program's location.
    const QString regKey = QStringLiteral("Settings/%1/BasesDir").arg(TAppSettings::LocationKeyName(m_prog));
    // Looks the value up again at each call and brings it to one form of separators, so it can be
    // compared with Qt paths.
    auto stored = [&] {
        return QDir::cleanPath(QDir::fromNativeSeparators(
            QSettings(m_tmp.file(QStringLiteral("registry.ini")), QSettings::IniFormat).value(regKey).toString()));
    };

    // A folder that cannot be made (below a plain file): the save fails, the registry stays.
    {
        QFile f(m_tmp.file(QStringLiteral("plain")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TSettingsDraft d = TSettingsDraft::From(*s);
    // "plain" is a file, so no "bases" folder can be made below it. Taking the draft still works,
    // because that only changes the values in memory; the error comes when they are saved.
    d.BasesParent = m_tmp.file(QStringLiteral("plain"));
    EXPECT_TRUE(d.ApplyTo(*s).basesDir);
    EXPECT_THROW(s->SaveSettings(), EFileError);
    // The registry must go on naming the old folder, or the next start would look for its settings
    // in a place that was never made.
    EXPECT_EQ(stored(), QDir::cleanPath(m_prog + QStringLiteral("/bases")));

    d.BasesParent = m_tmp.file(QStringLiteral("other"));
    d.MaxMeasShow = 4321;
    // The settings still hold the folder that failed, so the new one counts as a change again.
    EXPECT_TRUE(d.ApplyTo(*s).basesDir);
    s->SaveSettings();
    EXPECT_EQ(stored(), m_tmp.file(QStringLiteral("other/bases")));
    // Stands for the next start: it finds the folder through the registry, and the settings in
    // that folder.
    auto again = Make();
    EXPECT_EQ(again->BasesDir, m_tmp.file(QStringLiteral("other/bases")));
    EXPECT_EQ(again->MaxMeasShow, 4321);  // the settings moved with the folder
    EXPECT_EQ(TSettingsDraft::From(*again).BasesParent, m_tmp.file(QStringLiteral("other")));
}

// corvanectl takes values by the page's rules, on the stored data folder or the given one.
TEST(SettingsCliRules, SetDefaultAndTheDataFolderGoThroughThePageRules)
{
    TTestDir tmp;
    const QString config = tmp.file(QStringLiteral("config"));
    const QString data = tmp.file(QStringLiteral("demo/bases"));
    // The program folder's location key points into the test folder, so nothing is made
    // beside the built program.
    {
        // The block destroys the QSettings object, which writes the file before the first command
        // runs. The folder is stored under the location key and under the general key.
        QSettings reg(config + QStringLiteral("/Corvane/Corvane.ini"), QSettings::IniFormat);
        reg.setValue(QStringLiteral("Settings/%1/BasesDir").arg(TAppSettings::LocationKeyName(TestBinDir())), data);
        reg.setValue(QStringLiteral("Settings/BasesDir"), data);
    }
    // Points the command's configuration folder to the test folder, so the user's own settings are
    // neither read nor changed.
    const QList<QPair<QString, QString>> env{{QStringLiteral("XDG_CONFIG_HOME"), config}};
    auto run = [&](const QStringList& args) { return RunCorvanectl(args, env); };
    // Looks for a whole line, with a line break on both sides. Without them "MaxMeasShow=10" would
    // also be found in "MaxMeasShow=100000".
    auto shows = [&](const QString& line) {
        const TCtlRun r = run({"settings", "show"});
        return r.code == 0 && r.out.contains(QLatin1Char('\n') + line + QLatin1Char('\n'));
    };

    // The cases run in order on the same stored settings. "/test" is given only when setting: the
    // 200000 it allowed is still shown by a later run without it.
    struct Case {
        QStringList args;
        const char* shown;
    } cases[] = {
        {{"MaxMeasShow", "5"}, "MaxMeasShow=10"},
        {{"MaxMeasShow", "200000"}, "MaxMeasShow=100000"},
        {{"MaxMeasShow", "200000", "/test"}, "MaxMeasShow=200000"},
        {{"CMAskIntervalMS", "0"}, "CMAskIntervalMS=0"},
        {{"LogsPerGroupBufferLimit", "0"}, "LogsPerGroupBufferLimit=1"},
        {{"TCPDefaultPort", "8080"}, "TCPDefaultPort=8080"},
        {{"Lang", "de"}, "Lang=de"},
    };
    for (const Case& c : cases) {
        const TCtlRun r = run(QStringList{"settings", "set"} + c.args);
        EXPECT_EQ(r.code, 0) << c.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(shows(QLatin1String(c.shown))) << c.shown;
    }
    // The entry rule of the interval: 700 ms is taken as 1000 (which reads back as 3000
    // without "hsp", as the settings read any short interval).
    TCtlRun r = run({"settings", "set", "CMAskIntervalMS", "700"});
    // That is why the output of the set command itself is searched here, and not what "show"
    // prints.
    EXPECT_TRUE(r.out.contains(QStringLiteral("CMAskIntervalMS=1000"))) << r.out.toStdString();

    for (const QStringList& bad : {QStringList{"TCPDefaultPort", "http"}, QStringList{"Lang", "xx"},
                                   QStringList{"TCPFirstIP", "10.1"}, QStringList{"DataDisplayStyle", "9"}}) {
        r = run(QStringList{"settings", "set"} + bad);
        EXPECT_EQ(r.code, 1) << bad.join(' ').toStdString();
        // The message names the refused value or, for the display style, the permitted range.
        EXPECT_TRUE(r.err.contains(bad.at(1)) || r.err.contains(QStringLiteral("0 to 5"))) << r.err.toStdString();
    }
    // The port and language set by the table above must have survived the four refusals.
    EXPECT_TRUE(shows(QStringLiteral("TCPDefaultPort=8080")));
    EXPECT_TRUE(shows(QStringLiteral("Lang=de")));

    // The data folder: the folder given holds "bases"; the next start uses it.
    const QString other = tmp.file(QStringLiteral("other"));
    r = run({"settings", "set", "BasesDir", other});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The folder did not exist before: the command makes it and puts the settings database in it.
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/bases/main.db")));
    r = run({"settings", "show"});
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("data folder: ") + QDir::toNativeSeparators(other + QStringLiteral("/bases"))))
        << r.out.toStdString();
    EXPECT_TRUE(shows(QStringLiteral("Lang=de"))) << "the settings moved with the folder";

    // With --data the folder is the given one and is not changed.
    r = RunCorvanectl({"--data", data, "settings", "set", "BasesDir", tmp.file(QStringLiteral("third"))}, env);
    // The option fixes the folder for this run, so a request to change it is refused, and the
    // message names the option.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--data"))) << r.err.toStdString();

    r = run({"settings", "default"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Both values were changed earlier, to 200000 and 8080, so this shows a real reset.
    EXPECT_TRUE(shows(QStringLiteral("MaxMeasShow=40000")));
    EXPECT_TRUE(shows(QStringLiteral("TCPDefaultPort=80")));
}

}  // namespace
