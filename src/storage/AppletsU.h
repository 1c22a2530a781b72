#pragma once
#include <QList>
#include <QString>

class TDevices;
class TMainDBManager;

// One entry of the web view list: a name and an address template (URL or file path,
// relative paths are taken from the program folder).
struct TApplet {
    int ID = 0;  // key in Applets; kBuiltInAppletID for the built-in entry
    QString Name;
    QString URL;
    bool BuiltIn() const;
};
constexpr int kBuiltInAppletID = -1;

// Results of ExpandAppletURL when a placeholder names no device.
const QString kAppletNoDeviceNumber = QStringLiteral("1");  // {DEVn_...} out of range
const QString kAppletNoDeviceSerial = QStringLiteral("2");  // {SERserial_...} unknown

// Replaces {LANG}, {DEV<n>_<PROP>} and {SER<serial>_<PROP>} (names without regard to case).
// With encode every inserted device property is percent-encoded, so a name or address can
// never change the structure of the URL it lands in. Returns kAppletNoDeviceNumber or
// kAppletNoDeviceSerial when a placeholder names a device that does not exist.
// Main thread (reads the device list).
QString ExpandAppletURL(const QString& urlTemplate, bool encode, const TDevices* devices, const QString& lang);
bool AppletURLNamesNoDevice(const QString& expanded);

// Letters, digits and !()*-.\_~ stay; a blank becomes "+"; the rest is the UTF-8 bytes
// percent-escaped with lower-case hex digits.
QString EncodeAppletValue(const QString& value);

// What opening an address means: a local file (with its query) when the address without the
// query names an existing file relative to (or below) the program folder, else the address.
struct TAppletTarget {
    bool IsFile = false;
    QString Address;  // "file:///..." form for a file, the address itself otherwise
};
TAppletTarget ResolveAppletAddress(const QString& expanded, const QString& programDir);

// A file chosen in the browse dialog is stored relative to the program folder unless the
// relative path would leave it.
QString AppletPathForList(const QString& chosenFile, const QString& programDir);

// The web view list: the built-in entry first, then the rows of Applets. Main thread only;
// the database manager is not owned and must outlive the list.
class TApplets {
public:
    explicit TApplets(TMainDBManager& db);

    void Load(const QString& lang);
    // Forms the built-in entry again (after a change of language).
    void Retranslate(const QString& lang);

    int Count() const { return m_items.size(); }
    const TApplet& At(int i) const { return m_items.at(i); }
    int IndexOfID(int id) const;

    // New entry with ID = last entry's ID + 1, appended and saved; returns its index.
    int Add(const QString& name, const QString& url);
    // Stored entries only (ID >= 0); the row is saved.
    void Change(int index, const QString& name, const QString& url);
    // Deletes the row and the entry; returns the index to focus next (same position or last).
    int Delete(int index);

    static TApplet BuiltInEntry(const QString& lang);

private:
    TMainDBManager& m_db;
    QList<TApplet> m_items;
};
