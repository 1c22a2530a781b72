#include "core/Translate.h"
#include "core/MoCatalogue.h"
#include "core/ProgramPaths.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <memory>
#include <mutex>
#include <shared_mutex>

// The message catalogue in force: a compiled GNU message catalogue (.mo) read into a hash
// from message identifier (UTF-8) to translation. The catalogue object is never changed
// once published; switching publishes a new one under the write lock, so readers on any
// thread see either the old or the new catalogue, whole.

namespace {

struct TCatalogue {
    QString lang;
    QHash<QByteArray, QString> texts;
};

// Guards g_catalogue (the pointer, not the object). A standard lock, so that the thread checker
// of the sanitizer builds sees it (it cannot look into Qt's own locks).
std::shared_mutex g_lock;
std::shared_ptr<const TCatalogue> g_catalogue;  // null: identifiers stand for themselves

// Reads a .mo file; false when it cannot be read or is not a catalogue.
bool ReadMoFile(const QString& path, QHash<QByteArray, QString>& texts)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return ParseMoCatalogue(f.readAll(), texts);
}

} // namespace

QString _(const char* msgid)
{
    if (!msgid)
        return QString();
    std::shared_ptr<const TCatalogue> cat;
    {
        std::shared_lock lock(g_lock);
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
    std::unique_lock lock(g_lock);
    g_catalogue = std::move(next);
    return ok;
}

QString CurrentCatalogue()
{
    std::shared_lock lock(g_lock);
    return g_catalogue ? g_catalogue->lang : QStringLiteral("en");
}
