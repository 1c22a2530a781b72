/*
 * Builds raw tables in memory with TRawWriter, saves them to a temporary folder and reads them
 * back with TRawReader, comparing values, missing cells and sizes. Two layouts matter throughout:
 * rows of one fixed size, and rows with text or blob cells whose size varies. The damage test
 * takes the bytes of a good table of each layout, alters or cuts them at known offsets and expects
 * a particular ERawError kind. The last test leaves files aside and checks the conversions between
 * raw times, day numbers and text.
 */
#include "RawReader.h"
#include "RawWriter.h"
#include "core/DateTimeU.h"
#include "fixtures/TestPaths.h"
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// The ASSERT macros leave only this helper, not the calling test, which goes on after a failed
// write. The file is closed when f goes out of scope, so a reader opened after the call sees all
// the bytes.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A table with every column type, missing cells, an empty text and non-ASCII text.
TRawWriter MixedTable()
{
    TRawWriter w({{"id", TRawType::Int64}, {"name", TRawType::Text}, {"value", TRawType::Float64},
                  {"at", TRawType::Time}, {"data", TRawType::Blob}});
    w.SetInt(0, -5);
    w.SetText(1, QString::fromUtf8("Łódź °C"));
    w.SetReal(2, 1.5);
    w.SetTime(3, 1700000000123LL);
    w.SetBlob(4, QByteArray("\0\1\2", 3));
    w.EndRow();
    w.SetInt(0, 6);
    w.SetText(1, QString());  // empty, not missing
    w.SetReal(2, std::nan(""));  // NaN is stored as missing
    // Columns 3 and 4 were not set for this row and are stored as missing; the values of the first
    // row do not carry over.
    w.EndRow();
    w.EndRow();  // every cell missing
    return w;
}

} // namespace

TEST(RawFormat, MixedRowsReadBackWithMissingCells)
{
    TTestDir dir;
    const QString path = dir.file("t_raw");
    MixedTable().SaveTo(path);

    TRawReader r(path);
    ASSERT_EQ(r.ColumnCount(), 5);
    EXPECT_EQ(r.RowCount(), 3);
    // Zero means that the rows share no common size, since text and blob cells vary in length.
    EXPECT_EQ(r.FixedRowSize(), 0);
    // Column lookup ignores case, and an unknown name gives -1 instead of an exception.
    EXPECT_EQ(r.ColumnIndex("NAME"), 1);
    EXPECT_EQ(r.ColumnIndex("nope"), -1);

    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.Int(0), -5);
    EXPECT_EQ(r.Text(1), QString::fromUtf8("Łódź °C"));
    EXPECT_EQ(r.Real(2), 1.5);
    EXPECT_EQ(r.Time(3), 1700000000123LL);
    EXPECT_EQ(r.Bytes(4), QByteArray("\0\1\2", 3));
    for (int c = 0; c < 5; ++c)
        EXPECT_FALSE(r.IsNull(c)) << c;

    ASSERT_TRUE(r.Next());
    EXPECT_FALSE(r.IsNull(1));
    EXPECT_EQ(r.Text(1), QString());
    EXPECT_TRUE(r.IsNull(2));
    // Reading a missing real cell yields NaN, so IsNull is not needed before Real.
    EXPECT_TRUE(std::isnan(r.Real(2)));
    EXPECT_TRUE(r.IsNull(3));
    EXPECT_TRUE(r.IsNull(4));

    ASSERT_TRUE(r.Next());
    for (int c = 0; c < 5; ++c)
        EXPECT_TRUE(r.IsNull(c)) << c;
    EXPECT_FALSE(r.Next());
    // After the last row the reader has consumed the whole file, with no bytes left over.
    EXPECT_EQ(r.BytesRead(), r.FileSize());
    // A cell of another type than its column is refused, not reinterpreted.
    TRawReader again(path);
    ASSERT_TRUE(again.Next());
    EXPECT_THROW(again.Real(0), ERawError);
}

TEST(RawFormat, RowsLargerThanTheReadBufferAndManyRows)
{
    TTestDir dir;
    const QString path = dir.file("big_raw");
    TRawWriter w({{"id", TRawType::Int64}, {"text", TRawType::Text}});
    // One cell of 3,145,735 bytes sits among cells of a few bytes, so the reader has to cope with
    // a huge row and then find the start of the small one after it.
    const QByteArray big(3 * 1024 * 1024 + 7, 'x');
    const int rows = 50000;
    for (int i = 0; i < rows; ++i) {
        w.SetInt(0, i);
        w.SetText(1, i == 25000 ? big : QByteArray::number(i));
        w.EndRow();
    }
    w.SaveTo(path);

    TRawReader r(path);
    int i = 0;
    while (r.Next()) {
        ASSERT_EQ(r.Int(0), i);
        if (i == 25000)
            ASSERT_EQ(r.Bytes(1), big);
        else
            ASSERT_EQ(r.Bytes(1), QByteArray::number(i));
        ++i;
    }
    EXPECT_EQ(i, rows);
    qint64 last = 0;
    // With text cells the last row cannot be found by multiplying a row size, yet LastInt must
    // still return its id, 49999.
    ASSERT_TRUE(TRawReader::LastInt(path, "id", &last));
    EXPECT_EQ(last, rows - 1);
}

TEST(RawFormat, FixedRowsAndLastInt)
{
    TTestDir dir;
    const QString path = dir.file("part0.db_samples");
    TRawWriter w({{"id", TRawType::Int64}, {"ch0", TRawType::Float64}, {"ch1", TRawType::Float64}});
    for (int id = 10; id < 3010; ++id) {
        w.SetInt(0, id);
        w.SetReal(1, id * 0.5);
        w.EndRow();  // ch1 missing
    }
    w.SaveTo(path);
    TRawReader r(path);
    // One byte of missing-cell bits plus three 8-byte cells gives 25. The missing ch1 still takes
    // its 8 bytes, which is what keeps the row size constant.
    EXPECT_EQ(r.FixedRowSize(), 1 + 3 * 8);
    // A 32-byte fixed header, then two bytes plus the name for each column (4 + 5 + 5), then 3000
    // rows of 25 bytes: 46 + 75000 = 75046.
    EXPECT_EQ(r.FileSize(), 32 + (2 + 2) + (2 + 3) + (2 + 3) + 3000 * 25);
    qint64 last = 0;
    ASSERT_TRUE(TRawReader::LastInt(path, "id", &last));
    EXPECT_EQ(last, 3009);
    EXPECT_THROW(TRawReader::LastInt(path, "ch0", &last), ERawError);  // not an integer column

    const QString emptyPath = dir.file("empty_rows");
    TRawWriter({{"id", TRawType::Int64}}).SaveTo(emptyPath);
    // A marker value: without rows LastInt returns false and must leave the output untouched.
    last = 77;
    EXPECT_FALSE(TRawReader::LastInt(emptyPath, "id", &last));
    EXPECT_EQ(last, 77);
}

TEST(RawFormat, WriterRefusesBadColumnsAndCells)
{
    EXPECT_THROW(TRawWriter({}), ERawError);
    EXPECT_THROW(TRawWriter({{"x;drop", TRawType::Int64}}), ERawError);
    EXPECT_THROW(TRawWriter({{"1abc", TRawType::Int64}}), ERawError);
    // Names that differ only in case count as duplicates, in line with the lookup that ignores
    // case.
    EXPECT_THROW(TRawWriter({{"id", TRawType::Int64}, {"ID", TRawType::Text}}), ERawError);
    TRawWriter w({{"id", TRawType::Int64}});
    EXPECT_THROW(w.SetText(0, QStringLiteral("a")), ERawError);
    EXPECT_THROW(w.SetInt(1, 1), ERawError);
}

// Every damaged form of a file is an error of the right kind, never a crash or a wrong row.
TEST(RawFormat, DamagedFilesGiveTheirErrorKind)
{
    TTestDir dir;
    // Each row takes 1 + 8 + 8 = 17 bytes and the header 32 + 4 + 5 = 41, so the ten rows make a
    // file of 211 bytes. The cuts and patches below rely on these sizes.
    TRawWriter fixed({{"id", TRawType::Int64}, {"ch0", TRawType::Float64}});
    for (int i = 0; i < 10; ++i) {
        fixed.SetInt(0, i);
        fixed.SetReal(1, i);
        fixed.EndRow();
    }
    const QByteArray good = fixed.Bytes();
    const QByteArray mixed = MixedTable().Bytes();
    const int header = fixed.Header().size();

    // Overwrites bytes in place in a copy: the length stays the same and the good table can be
    // reused for the next case.
    auto patched = [](QByteArray b, int offset, QByteArray with) {
        b.replace(offset, with.size(), with);
        return b;
    };
    auto le16 = [](quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; };
    auto le32 = [](quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
    auto le64 = [](qint64 v) { QByteArray b(8, 0); qToLittleEndian(v, b.data()); return b; };

    struct Case {
        const char* name;
        QByteArray bytes;
        ERawError::Kind kind;
    };
    // Offsets used: signature 0, version 4, flags 6, header length 8, column count 12, row count
    // 16, payload length 24, first column's type 32 and its name 34. Cutting 17 bytes removes
    // exactly one row, so the loss shows only against the sizes in the header. Eleven rows would
    // need 187 bytes where 170 are stored. A payload length of the qint64 maximum minus 8
    // overflows if the 41 header bytes are simply added. Two columns use two bitmap bits, so 0x80
    // is a spare one. The text length follows the bitmap byte and the 8-byte id.
    const Case cases[] = {
        {"empty", QByteArray(), ERawError::Empty},
        {"three bytes", good.left(3), ERawError::Corrupt},
        {"other signature", patched(good, 0, "SQLi"), ERawError::Corrupt},
        {"inside fixed header", good.left(20), ERawError::Truncated},
        {"inside column table", good.left(header - 2), ERawError::Truncated},
        {"inside a row", good.left(good.size() - 5), ERawError::Truncated},
        {"at a row boundary", good.left(good.size() - 17), ERawError::Truncated},
        {"header only", good.left(header), ERawError::Truncated},
        {"trailing bytes", good + "zz", ERawError::Corrupt},
        {"newer version", patched(good, 4, le16(2)), ERawError::Version},
        {"version zero", patched(good, 4, le16(0)), ERawError::Version},
        {"flags set", patched(good, 6, le16(1)), ERawError::Corrupt},
        {"unknown column type", patched(good, 32, QByteArray(1, char(9))), ERawError::Corrupt},
        {"bad column name", patched(good, 34, "-"), ERawError::Corrupt},
        {"zero columns", patched(good, 12, le16(0)), ERawError::Corrupt},
        {"row count too high", patched(good, 16, le64(11)), ERawError::Corrupt},
        {"negative row count", patched(good, 16, le64(-1)), ERawError::Corrupt},
        {"payload length too high", patched(good, 24, le64(good.size())), ERawError::Truncated},
        {"payload length beyond any file", patched(good, 24, le64(std::numeric_limits<qint64>::max() - 8)), ERawError::Truncated},
        {"header length too short", patched(good, 8, le32(33)), ERawError::Corrupt},
        {"spare bitmap bit set", patched(good, header, QByteArray(1, char(0x80))), ERawError::Corrupt},
        // A text length pointing far beyond the data.
        {"text length past end", patched(mixed, MixedTable().Header().size() + 1 + 8, le32(0x7fff0000)), ERawError::Corrupt},
        {"mixed cut", mixed.left(mixed.size() - 1), ERawError::Truncated},
        {"no rows but data", patched(mixed, 16, le64(0)), ERawError::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name).replace(' ', '_'));
        WriteAll(path, c.bytes);
        try {
            // Damage may be reported by the constructor or only by Next when it reaches the row,
            // so the rows are read to the end inside the same try block.
            TRawReader r(path);
            while (r.Next()) {
            }
            ADD_FAILURE() << "no error";
        } catch (const ERawError& e) {
            EXPECT_EQ(e.ErrorKind(), c.kind) << e.what();
            EXPECT_EQ(e.Path(), path);
            EXPECT_TRUE(e.Text().contains(path)) << e.what();
        }
    }
    // A file that does not exist has its own kind, distinct from Empty for a file of zero bytes.
    try {
        TRawReader r(dir.file("missing"));
        ADD_FAILURE() << "no error";
    } catch (const ERawError& e) {
        EXPECT_EQ(e.ErrorKind(), ERawError::Missing);
    }
}

TEST(RawFormat, TimesAsTextAndBack)
{
    struct Case {
        double day;
        const char* text;
    };
    // Covers the start of 1970 and instants before it, a leap day, the last millisecond of a day
    // and milliseconds that need leading zeros.
    const Case cases[] = {
        {EncodeDateTime(1970, 1, 1, 0, 0, 0, 0), "1970-01-01 00:00:00.000"},
        {EncodeDateTime(2024, 2, 29, 23, 59, 59, 999), "2024-02-29 23:59:59.999"},
        {EncodeDateTime(2010, 1, 19, 15, 34, 32, 7), "2010-01-19 15:34:32.007"},
        {EncodeDateTime(1969, 12, 31, 23, 59, 59, 500), "1969-12-31 23:59:59.500"},
        {EncodeDateTime(1900, 3, 1, 6, 0, 0, 0), "1900-03-01 06:00:00.000"},
        {EncodeDateTime(2100, 12, 31, 12, 0, 0, 1), "2100-12-31 12:00:00.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A day number held in a double only approximates a millisecond, so the conversion has to
        // land on the nearest one for the text to match exactly.
        const qint64 raw = RawTimeFromDateTime(c.day);
        EXPECT_EQ(RawTimeText(raw), QLatin1String(c.text));
        qint64 back = 0;
        ASSERT_TRUE(ParseRawTime(QLatin1String(c.text), &back));
        EXPECT_EQ(back, raw);
        // 1e-9 of a day is about 0.09 ms, well below the one-millisecond step of the raw time.
        EXPECT_NEAR(RawTimeToDateTime(raw), c.day, 1e-9);
    }
    qint64 t = 0;
    // A comma is accepted before the milliseconds, but the text written back uses a point. The
    // milliseconds may also be left out altogether.
    EXPECT_TRUE(ParseRawTime(QStringLiteral("2010-01-19 15:34:32,250"), &t));
    EXPECT_EQ(RawTimeText(t), QStringLiteral("2010-01-19 15:34:32.250"));
    EXPECT_TRUE(ParseRawTime(QStringLiteral("2010-01-19 15:34:32"), &t));
    // Refused are empty text, the word NULL, month 13, hour 24, a "T" between date and time, and a
    // fraction of a single digit.
    for (const char* bad : {"", "NULL", "2010-13-01 00:00:00.000", "2010-01-19 24:00:00.000", "2010-01-19T15:34:32.000", "2010-01-19 15:34:32.0"})
        EXPECT_FALSE(ParseRawTime(QLatin1String(bad), &t)) << bad;
}
