// Web view addresses: placeholder expansion with encoding, local files with a query, and the
// list of entries kept in main.db.
#include "config/DevConfLst.h"
#include "fixtures/TestPaths.h"
#include "storage/AppletsU.h"
#include "storage/MainDBManager.h"
#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Two devices: "Boiler house" reached by address, "Kocioł 2 / hala" reached by domain name.
struct TwoDevices {
    TTestDir dir;
    TDevices devices{dir.path()};
    // Placeholders count devices from 1 in the order they are created, so 1001 becomes DEV1 and
    // 20AB becomes DEV2. Swapping the two blocks would break the expected addresses.
    TwoDevices()
    {
        TDevice* a = devices.FindOrCreate(QStringLiteral("1001"));
        a->SetName(QStringLiteral("Boiler house"));
        a->SetNetIP(QStringLiteral("192.0.2.10"));
        a->SetNetPort(8080);
        TDevice* b = devices.FindOrCreate(QStringLiteral("20AB"));
        b->SetName(QString::fromUtf8("Kocioł 2 / hala"));
        b->SetNetIP(QStringLiteral("192.0.2.11"));
        // With this flag set, {DEV2_IP} gives rec-2.example instead of 192.0.2.11.
        b->SetNetAskDomain(true);
        b->SetNetDomain(QStringLiteral("rec-2.example"));
        b->SetNetPort(81);
    }
};

// Names match in upper or lower case, and only inserted values are encoded, so the ? and = of the
// template survive. The ł becomes its UTF-8 bytes C5 82, written %c5%82, a space becomes + and the
// slash %2f. A device that is not found replaces the whole text with a code: 1 for a device number
// outside the list, 2 for an unknown serial number. That is why "ok {DEV3_IP}" gives 1 and loses
// its "ok ".
TEST(AppletURL, ExpandsPlaceholdersEncodingInsertedValues)
{
    TwoDevices d;
    struct Case {
        const char* urlTemplate;
        bool encode;
        const char* expected;
    } cases[] = {
        {"http://{dev2_ip}:{Dev2_Port}/index.htm", true, "http://rec-2.example:81/index.htm"},
        {"http://{DEV1_IP}:{DEV1_PORT}/x?n={DEV1_NAME}", true, "http://192.0.2.10:8080/x?n=Boiler+house"},
        {"page.html?n={DEV2_NAME}", true, "page.html?n=Kocio%c5%82+2+%2f+hala"},
        {"page.html?n={DEV2_NAME}", false, "page.html?n=Kocioł 2 / hala"},
        {"{LANG}/{lang}/{Language}", true, "pl/pl/pl"},
        {"s={SER20ab_SERIAL}&t={SER1001_NAME}", true, "s=20AB&t=Boiler+house"},
        {"{DEV1_COLOUR}|{DEV1}|", true, "||"},                   // unknown property: empty value
        {"{x}{DEV1_PORT}{", true, "{x}8080{"},                     // other braces stay
        {"{{DEV1_PORT}}", true, "{8080}"},                         // nested
        {"a{DEV1_PORT", true, "a8080"},                            // runs to the end of the text
        {"{DEV1_PORT}-{dev1_port}", true, "8080-8080"},            // every occurrence
        {"{DEV0_IP}", true, "1"},
        {"{DEVx_IP}", true, "1"},                                  // not a number counts as 0
        {"ok {DEV3_IP}", true, "1"},
        {"{SER9999_IP}", true, "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandAppletURL(QString::fromUtf8(c.urlTemplate), c.encode, &d.devices, QStringLiteral("pl")),
                  QString::fromUtf8(c.expected))
            << c.urlTemplate;
}

TEST(AppletURL, AValueHoldingAPlaceholderIsNotExpandedAgain)
{
    TwoDevices d;
    d.devices.FindBySerial(QStringLiteral("1001"))->SetName(QStringLiteral("{DEV1_NAME}"));
    // Without encoding the inserted braces stay literal instead of expanding for ever.
    EXPECT_EQ(ExpandAppletURL(QStringLiteral("n={DEV1_NAME}"), false, &d.devices, QStringLiteral("en")),
              QStringLiteral("n={DEV1_NAME}"));
    // The braces of the value are encoded too, { as %7b and } as %7d, so the result holds no
    // placeholder.
    EXPECT_EQ(ExpandAppletURL(QStringLiteral("n={DEV1_NAME}"), true, &d.devices, QStringLiteral("en")),
              QStringLiteral("n=%7bDEV1_NAME%7d"));
}

TEST(AppletURL, EncodingKeepsOnlyTheSafeCharacters)
{
    EXPECT_EQ(EncodeAppletValue(QStringLiteral("aZ09!()*-.\\_~")), QStringLiteral("aZ09!()*-.\\_~"));
    // Other characters turn into the lower-case hex of their byte: & is 0x26 and gives %26, = is
    // 0x3D and gives %3d. The space is the exception and becomes +.
    EXPECT_EQ(EncodeAppletValue(QStringLiteral("a b&c=d?e#f/g:h")), QStringLiteral("a+b%26c%3dd%3fe%23f%2fg%3ah"));
    // Encoding works on UTF-8 bytes, not on characters: one euro sign is E2 82 AC and becomes
    // three escapes.
    EXPECT_EQ(EncodeAppletValue(QString::fromUtf8("€")), QStringLiteral("%e2%82%ac"));
}

TEST(AppletURL, LocalFileKeepsItsQueryAndOtherAddressesPassUnchanged)
{
    TTestDir dir;
    QDir().mkpath(dir.file(QStringLiteral("applets")));
    QFile f(dir.file(QStringLiteral("applets/view.html")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const TAppletTarget local = ResolveAppletAddress(QStringLiteral("applets/view.html?ip=1.2.3.4&p=80"), dir.path());
    EXPECT_TRUE(local.IsFile);
    // The query stays outside the path that becomes a file URL and follows it unchanged. Inside
    // the path its ? would be escaped by QUrl and read as part of the file name.
    EXPECT_EQ(local.Address, QUrl::fromLocalFile(dir.file(QStringLiteral("applets/view.html"))).toString() +
                                 QStringLiteral("?ip=1.2.3.4&p=80"));
    for (const char* other : {"applets/missing.html?x=1", "http://192.0.2.10:80/", "192.0.2.10/index.htm"}) {
        const TAppletTarget t = ResolveAppletAddress(QLatin1String(other), dir.path());
        EXPECT_FALSE(t.IsFile) << other;
        EXPECT_EQ(t.Address, QLatin1String(other));
    }
    // A file below the data folder is listed relative to it; a path outside stays whole, as the
    // next check shows.
    EXPECT_EQ(AppletPathForList(dir.file(QStringLiteral("applets/view.html")), dir.path()),
              QDir::toNativeSeparators(QStringLiteral("applets/view.html")));
    EXPECT_EQ(AppletPathForList(QStringLiteral("/elsewhere/view.html"), dir.path()),
              QDir::toNativeSeparators(QStringLiteral("/elsewhere/view.html")));
}

TEST(Applets, ListStartsWithTheBuiltInEntryAndKeepsRowsInMainDb)
{
    TTestDir dir;
    TMainDBManager db(dir.path());
    TApplets list(db);
    list.Load(QStringLiteral("en"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.At(0).BuiltIn());
    EXPECT_EQ(list.At(0).URL, QStringLiteral("panelix/index.html"));
    // Add returns the position in the list, which is not the ID: the built-in entry takes position
    // 0, so the first added entry sits at 1 with ID 0.
    EXPECT_EQ(list.Add(QString::fromUtf8("Hala pomp ' \""), QStringLiteral("http://{DEV1_IP}/")), 1);
    EXPECT_EQ(list.At(1).ID, 0);
    list.Add(QStringLiteral("Second"), QStringLiteral("b.html"));
    list.Add(QStringLiteral("Third"), QStringLiteral("c.html"));
    // Positions are now 0 built-in, 1 Hala pomp, 2 Second and 3 Third, and Change goes by
    // position.
    list.Change(2, QStringLiteral("Second, renamed"), QStringLiteral("b2.html"));
    EXPECT_EQ(list.Delete(3), 2);  // the last entry goes: the one before it takes the focus
    EXPECT_EQ(list.Delete(1), 1);  // same position

    TApplets again(db);
    again.Load(QStringLiteral("pl"));
    ASSERT_EQ(again.Count(), 2);
    // The built-in address depends on the language given to Load: en has no folder of its own, pl
    // does.
    EXPECT_EQ(again.At(0).URL, QStringLiteral("panelix/pl/index.html"));
    // Second keeps the ID it got when added, although the entry with ID 0 is gone: deleting does
    // not renumber.
    EXPECT_EQ(again.At(1).ID, 1);
    EXPECT_EQ(again.At(1).Name, QStringLiteral("Second, renamed"));
    EXPECT_EQ(again.At(1).URL, QStringLiteral("b2.html"));
    // The next new entry follows the last one.
    EXPECT_EQ(again.At(again.Add(QString::fromUtf8("Żuraw"), QStringLiteral("z.html"))).ID, 2);
    again.Delete(0);  // the built-in entry stays
    EXPECT_TRUE(again.At(0).BuiltIn());
}

}  // namespace
