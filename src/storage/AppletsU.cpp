/*
 * Turns stored address templates into addresses that can be opened, and keeps the list those
 * templates come from. ExpandAppletURL fills placeholders from the device list and returns either
 * a full address or a one-character marker, so AppletURLNamesNoDevice has to be asked before the
 * result goes to ResolveAppletAddress. TApplets holds the list in memory and writes an edit to the
 * database before it changes its own copy. The built-in entry lives in memory only and is formed
 * from the language.
 */
#include "storage/AppletsU.h"
#include "config/DevConfLst.h"
#include "core/Translate.h"
#include "storage/MainDBManager.h"
#include <QDir>
#include <QFileInfo>
#include <QUrl>

bool TApplet::BuiltIn() const { return ID == kBuiltInAppletID; }

// Works on UTF-8 bytes, not characters: "é" is the two bytes C3 A9 and becomes "%c3%a9", while "a
// b/c" becomes "a+b%2fc".
QString EncodeAppletValue(const QString& value)
{
    static const QByteArray kKept = QByteArrayLiteral("!()*-.\\_~");
    static const char kHex[] = "0123456789abcdef";
    QString out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || kKept.contains(ch)) {
            out += QLatin1Char(ch);
        } else if (c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[c >> 4]);
            out += QLatin1Char(kHex[c & 0x0F]);
        }
    }
    return out;
}

namespace {

// Names are compared in upper case because the caller has upper-cased the placeholder. An unknown
// property gives an empty text, so its placeholder vanishes from the address.
QString DeviceProperty(const TDevice* device, const QString& prop)
{
    if (prop == QLatin1String("NAME")) return device->Name();
    if (prop == QLatin1String("SERIAL")) return device->SerialNo();
    if (prop == QLatin1String("IP")) return device->GetAddress();
    if (prop == QLatin1String("PORT")) return QString::number(device->NetPort());
    return QString();
}

// "{DEV12_NAME}" upper-cased -> key "12", property "NAME". The key runs from after the three
// letters to the next "_" (to the end when there is none).
void SplitPlaceholder(const QString& upper, QString& key, QString& prop)
{
    // For "{DEV12_NAME}", 12 characters long, mid(4, 7) gives "12_NAME"; an unclosed placeholder
    // keeps all the text after its letters.
    const QString body = upper.endsWith(QLatin1Char('}')) ? upper.mid(4, upper.size() - 5) : upper.mid(4);
    const int underscore = body.indexOf(QLatin1Char('_'));
    key = underscore < 0 ? body : body.left(underscore);
    prop = underscore < 0 ? QString() : body.mid(underscore + 1);
}

}  // namespace

QString ExpandAppletURL(const QString& urlTemplate, bool encode, const TDevices* devices, const QString& lang)
{
    QString url = urlTemplate;
    int pos = url.indexOf(QLatin1Char('{'));
    while (pos >= 0) {
        const int close = url.indexOf(QLatin1Char('}'), pos);
        const QString placeholder = close < 0 ? url.mid(pos) : url.mid(pos, close - pos + 1);
        const QString upper = placeholder.toUpper();
        bool known = true;
        QString value;
        if (upper.mid(1, 4) == QLatin1String("LANG")) {
            value = lang;
        } else if (upper.mid(1, 3) == QLatin1String("DEV") || upper.mid(1, 3) == QLatin1String("SER")) {
            QString key, prop;
            SplitPlaceholder(upper, key, prop);
            const TDevice* device = nullptr;
            if (upper.mid(1, 3) == QLatin1String("DEV")) {
                bool ok = false;
                int number = key.toInt(&ok);
                if (!ok) number = 0;
                // Numbers in templates count from 1, so DEV1 is Items(0). A key that is no number
                // was set to 0 and fails here too. The marker replaces the whole address, even
                // parts already expanded.
                if (!devices || number < 1 || number > devices->Count()) return kAppletNoDeviceNumber;
                device = devices->Items(number - 1);
            } else {
                if (devices)
                    for (const TDevice* d : *devices)
                        if (d->SerialNo().toUpper() == key) { device = d; break; }
                if (!device) return kAppletNoDeviceSerial;
            }
            value = DeviceProperty(device, prop);
            if (encode) value = EncodeAppletValue(value);
        } else {
            known = false;
        }
        if (known) {
            url.replace(placeholder, value, Qt::CaseInsensitive);
            // Go on after the inserted value: a value holding a brace is never expanded again.
            pos = url.indexOf(QLatin1Char('{'), pos + value.size());
        } else {
            // Unknown braces stay in the text, and stepping one character lets a later placeholder
            // be found: in "{x{LANG}" the second brace is still expanded.
            pos = url.indexOf(QLatin1Char('{'), pos + 1);
        }
    }
    return url;
}

bool AppletURLNamesNoDevice(const QString& expanded)
{
    return expanded == kAppletNoDeviceNumber || expanded == kAppletNoDeviceSerial;
}

TAppletTarget ResolveAppletAddress(const QString& expanded, const QString& programDir)
{
    // The query is split off because the file lookup needs a bare path; it is put back behind the
    // file address.
    const int queryAt = expanded.indexOf(QLatin1Char('?'));
    const QString path = queryAt < 0 ? expanded : expanded.left(queryAt);
    const QString query = queryAt < 0 ? QString() : expanded.mid(queryAt);
    if (!path.isEmpty() && !path.contains(QLatin1String("://"))) {
        const QFileInfo file(QDir(programDir).absoluteFilePath(path));
        if (file.isFile())
            return {true, QUrl::fromLocalFile(QDir::cleanPath(file.absoluteFilePath())).toString() + query};
    }
    return {false, expanded};
}

QString AppletPathForList(const QString& chosenFile, const QString& programDir)
{
    const QString relative = QDir(programDir).relativeFilePath(chosenFile);
    if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        return QDir::toNativeSeparators(chosenFile);
    return QDir::toNativeSeparators(relative);
}

// ---------------------------------------------------------------------------------------
TApplets::TApplets(TMainDBManager& db) : m_db(db) {}

TApplet TApplets::BuiltInEntry(const QString& lang)
{
    TApplet entry;
    entry.ID = kBuiltInAppletID;
    entry.Name = QLatin1Char('[') + _("Panelix information page") + QLatin1Char(']');
    // The information page ships beside the program, so it opens without a network.
    entry.URL = QStringLiteral("panelix");
    if (lang == QLatin1String("pl")) entry.URL += QStringLiteral("/pl");
    entry.URL += QStringLiteral("/index.html");
    return entry;
}

void TApplets::Load(const QString& lang)
{
    // Built apart and assigned last, so an exception from the database leaves the old list whole.
    QList<TApplet> items{BuiltInEntry(lang)};
    for (const auto& row : m_db.LoadApplets()) items.append({row.ID, row.Name, row.URL});
    m_items = items;
}

void TApplets::Retranslate(const QString& lang)
{
    // Before Load the list is empty, so the entry is inserted instead of calling first() on
    // nothing.
    if (!m_items.isEmpty() && m_items.first().BuiltIn())
        m_items.first() = BuiltInEntry(lang);
    else
        m_items.prepend(BuiltInEntry(lang));
}

int TApplets::IndexOfID(int id) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].ID == id) return i;
    return -1;
}

int TApplets::Add(const QString& name, const QString& url)
{
    // With only the built-in entry the first new ID is -1 + 1 = 0. The ID is fresh only while the
    // last entry has the highest one.
    const TApplet applet{m_items.isEmpty() ? 0 : m_items.last().ID + 1, name, url};
    m_db.SaveApplet({applet.ID, applet.Name, applet.URL});
    m_items.append(applet);
    return m_items.size() - 1;
}

void TApplets::Change(int index, const QString& name, const QString& url)
{
    TApplet changed = m_items.at(index);
    if (changed.BuiltIn()) return;
    changed.Name = name;
    changed.URL = url;
    m_db.SaveApplet({changed.ID, changed.Name, changed.URL});
    m_items[index] = changed;
}

int TApplets::Delete(int index)
{
    const TApplet& applet = m_items.at(index);
    if (applet.BuiltIn()) return index;
    // The row goes first, while applet still refers into the list; removeAt ends that reference.
    m_db.DeleteApplet(applet.ID);
    m_items.removeAt(index);
    // Deleting index 2 of three entries leaves two and gives 1; deleting index 1 gives 1, the
    // entry that moved up.
    return qMin(index, int(m_items.size()) - 1);
}
