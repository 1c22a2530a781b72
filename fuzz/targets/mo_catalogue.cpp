// The message catalogue reader (.mo files beside the program, in either byte order).
// Promises: no exception; a catalogue that reads writes again, in both byte orders, to one
// that reads back to the same texts; bytes that do not read leave no texts.
// Fuzzed with coverage: src/core/MoCatalogue.cpp
#include "FuzzCheck.h"
#include "core/MoCatalogue.h"
#include <algorithm>

namespace {

void PutWord(QByteArray& out, quint32 v, bool swapped)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    if (swapped)
        out.append(b[3]).append(b[2]).append(b[1]).append(b[0]);
    else
        out.append(b, 4);
}

QByteArray WriteMo(const QHash<QByteArray, QString>& texts, bool swapped)
{
    QList<QByteArray> ids = texts.keys();
    std::sort(ids.begin(), ids.end());
    QList<QByteArray> strs;
    for (const QByteArray& id : ids)
        strs << texts.value(id).toUtf8();
    const quint32 n = quint32(ids.size());
    const quint32 origTable = 28, transTable = origTable + 8 * n;
    quint32 at = transTable + 8 * n;
    QByteArray head, tables, pool;
    PutWord(head, 0x950412deU, swapped);
    PutWord(head, 0, swapped);
    PutWord(head, n, swapped);
    PutWord(head, origTable, swapped);
    PutWord(head, transTable, swapped);
    PutWord(head, 0, swapped);  // no hash table
    PutWord(head, at, swapped);
    for (const QList<QByteArray>* list : {&ids, &strs}) {
        for (const QByteArray& s : *list) {
            PutWord(tables, quint32(s.size()), swapped);
            PutWord(tables, at, swapped);
            pool += s;
            pool += '\0';
            at += quint32(s.size()) + 1;
        }
    }
    return head + tables + pool;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QHash<QByteArray, QString> texts;
    texts.insert("left over", QStringLiteral("from before"));
    if (!ParseMoCatalogue(FuzzBytes(data, size), texts)) {
        FUZZ_CHECK(texts.isEmpty());
        return 0;
    }
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty() && !it.key().contains('\0'));
        FUZZ_CHECK(!it.value().isEmpty());
    }
    for (const bool swapped : {false, true}) {
        QHash<QByteArray, QString> back;
        FUZZ_CHECK(ParseMoCatalogue(WriteMo(texts, swapped), back));
        FUZZ_CHECK(back == texts);
    }
    return 0;
}
