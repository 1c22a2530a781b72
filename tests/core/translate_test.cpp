/*
 * Checks the lookup of translated texts in compiled gettext catalogues, both the Polish one of the
 * build and small ones written byte by byte here. MoFile builds the bytes, WriteCatalogue puts
 * them where SelectCatalogue looks for them, and _() then shows which catalogue is in use. The
 * selected catalogue is shared by the whole process, so the fixture goes back to English after
 * each test. A catalogue that cannot be used must leave the program in English, and switching must
 * not disturb threads that are reading.
 */
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "fixtures/TestPaths.h"
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A compiled catalogue written by hand: header, the two offset tables, then the strings.
QByteArray MoFile(const std::vector<std::pair<QByteArray, QByteArray>>& entries, bool bigEndian,
                  quint32 magic = 0x950412de)
{
    // The header is seven words, 28 bytes. Each table takes 8 bytes per entry, a length and an
    // offset. With five entries the tables start at 28 and 68 and the strings at 108.
    QByteArray data;
    auto word = [&](quint32 v) {
        char b[4];
        if (bigEndian)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        data.append(b, 4);
    };
    const quint32 n = static_cast<quint32>(entries.size());
    const quint32 origTable = 28, transTable = 28 + 8 * n;
    word(magic);
    word(0);
    word(n);
    word(origTable);
    word(transTable);
    word(0);
    word(0);
    QByteArray strings;
    std::vector<std::pair<quint32, quint32>> orig, trans;
    const quint32 base = 28 + 16 * n;
    for (const auto& [id, text] : entries) {
        // The length leaves out the closing zero byte, and the offset counts from the start of the
        // file, not from the start of the strings.
        orig.push_back({quint32(id.size()), base + quint32(strings.size())});
        strings += id + '\0';
    }
    for (const auto& [id, text] : entries) {
        trans.push_back({quint32(text.size()), base + quint32(strings.size())});
        strings += text + '\0';
    }
    for (const auto& [len, off] : orig) {
        word(len);
        word(off);
    }
    for (const auto& [len, off] : trans) {
        word(len);
        word(off);
    }
    return data + strings;
}

// ASSERT only leaves this helper, not the test that called it; a missing file then shows when the
// catalogue is selected.
void WriteCatalogue(const QString& localeDir, const QString& lang, const QByteArray& data)
{
    const QString dir = localeDir + "/" + lang + "/LC_MESSAGES";
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile f(dir + "/corvane.mo");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The plural entry needs explicit lengths, because its zero byte would otherwise end the text: 7 +
// 1 + 8 = 16 and 8 + 1 + 10 = 19. The identifiers are not in byte order, so the lookup cannot rest
// on a sorted table.
const std::vector<std::pair<QByteArray, QByteArray>> kEntries = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Cancel", "Abbrechen"},
    {"File \"%s\" has been saved.", "Datei \"%s\" wurde gespeichert."},
    {QByteArray("%d file\0%d files", 16), QByteArray("%d Datei\0%d Dateien", 19)},
    {"Untranslated", ""},
};

class TranslateTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SelectCatalogue("en");
        SetProgramDirOverride(QString());
    }
};

} // namespace

TEST_F(TranslateTest, PolishCatalogueOfTheBuildTranslatesAndEnglishComesBack)
{
    ASSERT_TRUE(SelectCatalogue("pl", TestBinDir() + "/locale"));
    EXPECT_EQ(CurrentCatalogue(), "pl");
    EXPECT_EQ(_("Information"), QString::fromUtf8("Informacja"));
    EXPECT_EQ(_("Error in saving \"Event log\" to file!"), QString::fromUtf8("Błąd zapisu „Dziennika zdarzeń” do pliku!"));
    EXPECT_EQ(_("not a message of the program"), "not a message of the program");

    // Switched back at run time, without a restart.
    EXPECT_TRUE(SelectCatalogue("en"));
    EXPECT_EQ(CurrentCatalogue(), "en");
    EXPECT_EQ(_("Information"), "Information");

    // Without a folder the catalogues are looked for beside the program.
    SetProgramDirOverride(TestBinDir());
    ASSERT_TRUE(SelectCatalogue("pl"));
    EXPECT_EQ(_("Critical Error"), QString::fromUtf8("Błąd krytyczny"));
}

TEST_F(TranslateTest, ReadsBothByteOrders)
{
    // The magic number is written in the same byte order as the rest, which is how a reader can
    // tell the two apart.
    for (const bool big : {false, true}) {
        TTestDir dir;
        WriteCatalogue(dir.path(), "de", MoFile(kEntries, big));
        ASSERT_TRUE(SelectCatalogue("de", dir.path())) << (big ? "big" : "little");
        EXPECT_EQ(_("Cancel"), "Abbrechen");
        EXPECT_EQ(_("File \"%s\" has been saved."), "Datei \"%s\" wurde gespeichert.");
        EXPECT_EQ(_("%d file"), "%d Datei");  // the singular of a plural entry
        EXPECT_EQ(_("Untranslated"), "Untranslated");
        EXPECT_EQ(_(""), "");  // the header is not a message
    }
}

TEST_F(TranslateTest, UnreadableCataloguesFallBackToTheIdentifiers)
{
    TTestDir dir;
    const QByteArray good = MoFile(kEntries, false);
    QByteArray pastEnd = good;
    // Entry 1 of the first table starts at byte 36: four bytes of length, then four of offset.
    // Byte 43 is the highest of the offset in little-endian order.
    pastEnd[28 + 8 * 1 + 7] = char(0x7f);  // top byte of an offset: far beyond the end of the file
    WriteCatalogue(dir.path(), "fr", good.left(good.size() / 2));
    WriteCatalogue(dir.path(), "it", MoFile(kEntries, false, 0x12345678));
    WriteCatalogue(dir.path(), "ru", pastEnd);
    WriteCatalogue(dir.path(), "hu", good);
    struct Case {
        const char* lang;
        const char* why;
    } cases[] = {
        {"fr", "truncated"},
        {"it", "wrong magic number"},
        {"ru", "offset beyond the end"},
        {"es", "no catalogue"},
        {"../hu", "not a language code"},
        {"", "empty code"},
    };
    for (const Case& c : cases) {
        // Each case starts from a working catalogue, so the test sees it being dropped and not
        // just a new one failing to load.
        ASSERT_TRUE(SelectCatalogue("hu", dir.path()));
        ASSERT_EQ(_("Cancel"), "Abbrechen");
        EXPECT_FALSE(SelectCatalogue(c.lang, dir.path())) << c.why;
        EXPECT_EQ(CurrentCatalogue(), "en") << c.why;
        EXPECT_EQ(_("Cancel"), "Cancel") << c.why;
    }
}

TEST_F(TranslateTest, ReadersOnOtherThreadsSeeOneCatalogueOrTheOther)
{
    TTestDir dir;
    WriteCatalogue(dir.path(), "de", MoFile(kEntries, false));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                // One lookup, compared twice. Calling _() for each comparison could meet a switch
                // in between and count a correct text as bad.
                const QString t = _("Cancel");
                if (t != "Cancel" && t != "Abbrechen")
                    ++bad;
            }
        });
    }
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(SelectCatalogue(i % 2 ? "en" : "de", dir.path()));
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
}
