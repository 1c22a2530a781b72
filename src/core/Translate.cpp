#include "core/Translate.h"
#include "core/ProgramPaths.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <memory>

// The message catalogue in force: a compiled GNU message catalogue (.mo) read into a hash
// from message identifier (UTF-8) to translation. The catalogue object is never changed
// once published; switching publishes a new one under the write lock, so readers on any
// thread see either the old or the new catalogue, whole.

namespace {

struct TCatalogue {
    QString lang;
    QHash<QByteArray, QString> texts;
};

QReadWriteLock g_lock;                       // guards g_catalogue (the pointer, not the object)
std::shared_ptr<const TCatalogue> g_catalogue;  // null: identifiers stand for themselves

quint32 ReadWord(const QByteArray& data, qint64 at, bool swapped)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
    return swapped ? (quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3])
                   : (quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]);
}

// Reads a .mo file in either byte order. Returns false on anything that does not add up.
bool ReadMoFile(const QString& path, QHash<QByteArray, QString>& texts)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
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

    texts.clear();
    texts.reserve(static_cast<int>(count));
    for (qint64 i = 0; i < count; ++i) {
        QByteArray id, text;
        if (!string(origTable, i, id) || !string(transTable, i, text))
            return false;
        if (id.isEmpty() || text.isEmpty())  // the header, or an untranslated entry
            continue;
        texts.insert(id, QString::fromUtf8(text));
    }
    return true;
}

} // namespace

QString _(const char* msgid)
{
    if (!msgid)
        return QString();
    std::shared_ptr<const TCatalogue> cat;
    {
        QReadLocker lock(&g_lock);
        cat = g_catalogue;
    }
    if (cat) {
        const auto it = cat->texts.constFind(QByteArray::fromRawData(msgid, static_cast<int>(qstrlen(msgid))));
        if (it != cat->texts.constEnd())
            return it.value();
    }
    return QString::fromUtf8(msgid);
}

bool SelectCatalogue(const QString& lang, const QString& localeDir)
{
    // The language code names a folder: accept only the form of a language code, so a
    // stored setting can never point the reader outside the catalogue folder.
    static const QRegularExpression codeForm(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8})?(@[A-Za-z0-9]+)?$"));
    std::shared_ptr<TCatalogue> next;
    bool ok = true;
    if (lang != QLatin1String("en")) {
        ok = false;
        if (codeForm.match(lang).hasMatch()) {
            const QString dir = localeDir.isEmpty() ? ProgramDir() + QStringLiteral("/locale") : localeDir;
            auto cat = std::make_shared<TCatalogue>();
            if (ReadMoFile(QDir(dir).filePath(lang + QStringLiteral("/LC_MESSAGES/corvane.mo")), cat->texts)) {
                cat->lang = lang;
                next = std::move(cat);
                ok = true;
            }
        }
    }
    QWriteLocker lock(&g_lock);
    g_catalogue = std::move(next);
    return ok;
}

QString CurrentCatalogue()
{
    QReadLocker lock(&g_lock);
    return g_catalogue ? g_catalogue->lang : QStringLiteral("en");
}
