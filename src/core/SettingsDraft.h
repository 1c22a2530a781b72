#pragma once
#include <QImage>
#include <QString>
#include <stdexcept>

class TAppSettings;

// A value entered for a setting that cannot be taken (a port that is not a number, a language
// the program does not offer, a banner that does not load). Raised before any value is taken
// into the settings. The message is for the user and names the value.
class ESettingsInputError : public std::runtime_error {
public:
    ESettingsInputError(const QString& message, const QString& key)
        : std::runtime_error(message.toStdString()), m_key(key) {}
    QString Text() const { return QString::fromUtf8(what()); }
    const QString& Key() const { return m_key; }
private:
    QString m_key;
};

// The rules for what a user enters on the program settings page or with
// "corvanectl settings". Pure functions, any thread.
namespace SettingsRules {
constexpr int kMinMaxMeasShow = 10;
constexpr int kMinLogsPerGroupBufferLimit = 1;
constexpr int kMaxLogsPerGroupBufferLimit = 100000;
constexpr int kMaxPort = 65535;
// The largest display limit: 100000, or 9999999 with the switch "test".
int MaxMeasShowLimit(bool testSwitch);
int ClampMaxMeasShow(int value, bool testSwitch);
int ClampLogsPerGroupBufferLimit(int value);
// An entered polling interval: without "hsp", 500..999 ms become 1000 and anything below
// 500 ms becomes 0 (polling on demand only); with "hsp" every value stays.
int AskIntervalFromEntry(int ms, bool hspSwitch);
// The language of an entry of the language list: "en" outside the list, and back.
QString LangCodeAt(int index);
int LangIndexOf(const QString& code);  // 0 (English) for a code the program does not offer
// The data folder the chooser makes of a chosen folder: folder/bases.
QString BasesDirIn(const QString& folder);
// A port typed as digits; raises ESettingsInputError unless it is 1..65535.
int PortFromText(const QString& text);
// Four numbers 0..255 joined by dots, nothing else.
bool IsIPv4Address(const QString& text);
// The largest banner file loaded. A banner is a strip printed on a report's first page: even
// uncompressed at print resolution (a 4000 x 1000 bitmap is 12 MB) it stays below this, while a
// path saved in the settings that names something else cannot fill the memory.
constexpr qint64 kMaxBannerFileBytes = 16 * 1024 * 1024;
// Loads a banner picture; when it fails, a null picture and in *message the text for the user
// (the file, a blank line, the reason). Only a regular file up to kMaxBannerFileBytes is read:
// a pipe or a device named by the path would block or never end.
QImage LoadBannerPicture(const QString& path, QString* message);
}

// The values the program settings page edits, held apart from the settings until "Save"; the
// CLI mirror goes through the same object, so both take a value by the same rules.
// Thread: main thread (it reads and changes a TAppSettings).
struct TSettingsDraft {
    QString BasesParent;  // the folder that holds the data folder, '/' separated, no trailing '/'
    QString Lang = QStringLiteral("en");
    int LogsPerGroupBufferLimit = 10;
    bool OmitSamplesMode = false;
    int DataDisplayStyle = 0;
    int MaxMeasShow = 40000;
    QString TCPDefaultDomain;
    QString TCPFirstIP;
    QString TCPDefaultPort;  // as typed; checked when taken
    int CMAskIntervalMS = 0; // as entered; the interval rule applies when taken
    int CMAVGCalcMethod = 0;
    QString PrintBannerPath;

    static TSettingsDraft From(const TAppSettings& s);
    // The defaults a fresh settings object on the same registry and data folder has; s itself
    // is not changed (nothing takes effect before it is saved).
    static TSettingsDraft Defaults(const TAppSettings& s);

    // What taking the draft changed.
    struct TChanges {
        bool basesDir = false;
        bool lang = false;  // the language code differs (TAppSettings::LangChanged is set too)
        bool askInterval = false;
        bool banner = false;
    };
    // Raises ESettingsInputError for the first value that cannot be taken.
    void Check(const TAppSettings& s) const;
    // Check, then every value into s (clamped by the rules; the banner loaded; SetLang). Not
    // stored: the caller saves. When Check raises, s is unchanged.
    TChanges ApplyTo(TAppSettings& s) const;

    // Sets one value from text by its Settings key, or "BasesDir" for the folder that is to
    // hold the data folder. Returns false for a key the page does not edit. A text that is not
    // of the field's kind raises ESettingValueError naming main.db, the key and the text.
    bool SetText(const QString& key, const QString& value, const TAppSettings& s);
    // Every key SetText takes.
    static const QStringList& Keys();
};
