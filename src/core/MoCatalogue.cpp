#include "core/MoCatalogue.h"

namespace {

quint32 ReadWord(const QByteArray& data, qint64 at, bool swapped)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
    return swapped ? (quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3])
                   : (quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]);
}

}

bool ParseMoCatalogue(const QByteArray& data, QHash<QByteArray, QString>& texts)
{
    texts.clear();
    const qint64 size = data.size();
    if (size < 20)
        return false;
    const quint32 magic = ReadWord(data, 0, false);
    bool swapped;
    if (magic == 0x950412deU)
        swapped = false;
    else if (magic == 0xde120495U)
        swapped = true;
    else
        return false;
    if ((ReadWord(data, 4, swapped) >> 16) > 1)  // major revision 0 or 1 only
        return false;
    const qint64 count = ReadWord(data, 8, swapped);
    const qint64 origTable = ReadWord(data, 12, swapped);
    const qint64 transTable = ReadWord(data, 16, swapped);
    if (origTable + count * 8 > size || transTable + count * 8 > size)
        return false;

    // A string entry: length and offset; the text runs up to its length (a terminating NUL
    // follows it in the file). Only the singular form, before the first NUL, is used.
    auto string = [&](qint64 table, qint64 i, QByteArray& out) {
        const qint64 len = ReadWord(data, table + i * 8, swapped);
        const qint64 off = ReadWord(data, table + i * 8 + 4, swapped);
        if (off + len > size)
            return false;
        out = data.mid(off, len);
        const int nul = out.indexOf('\0');
        if (nul >= 0)
            out.truncate(nul);
        return true;
    };

    texts.reserve(static_cast<int>(count));
    for (qint64 i = 0; i < count; ++i) {
        QByteArray id, text;
        if (!string(origTable, i, id) || !string(transTable, i, text)) {
            texts.clear();
            return false;
        }
        if (id.isEmpty() || text.isEmpty())  // the header, or an untranslated entry
            continue;
        texts.insert(id, QString::fromUtf8(text));
    }
    return true;
}
