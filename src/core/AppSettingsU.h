#pragma once
#include "core/FileError.h"
#include "graphs/NoteAppearances.h"
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSettings;

// How a TAppSettings finds its surroundings. The defaults are the program's own; tests and
// the CLI change them.
struct TAppSettingsOptions {
    // An INI file standing in for the user's registry; empty: the user's real one.
    QString registryFile;
    // Work on this data folder: the registry's data folder values are neither read nor written.
    QString dataDirOverride;
    // The command-line arguments after the program name; unset: the application's.
    std::optional<QStringList> arguments;
};

// A value of the Settings table that does not convert to its field. Names main.db, the key
// and the value.
class ESettingValueError : public EFileError {
public:
    ESettingValueError(const QString& message, const QString& path, const QString& key)
        : EFileError(message, path), m_key(key) {}
    const QString& Key() const { return m_key; }
private:
    QString m_key;
};

// The program's settings: the data folder (registry), the user's preferences (Settings table
// of main.db), the command-line switches and the note types.
//
// Thread: created, changed, loaded and saved on the main thread only. Worker threads read
// CMAskIntervalMS and the switch flags while they run; those are atomics, so a change shows at
// a worker's next read. Every other field belongs to the main thread.
// Owns its banner picture and note-type list; the main window is only referred to (QPointer).
// Every database operation opens main.db, works and closes it again.
class TAppSettings {
public:
    explicit TAppSettings(const TAppSettingsOptions& options = TAppSettingsOptions());
    ~TAppSettings();
    TAppSettings(const TAppSettings&) = delete;
    TAppSettings& operator=(const TAppSettings&) = delete;

    // --- main window: attached later by the user interface ---
    using TPlacementFn = std::function<QRect()>;  // the window's top-left corner and size
    // When form differs from the attached one: attach it and CaptureWindowPosition.
    void SetMainForm(QObject* form, TPlacementFn placement);
    QObject* MainForm() const { return m_mainForm; }
    // How this object was made (registry file, data folder override, arguments).
    const TAppSettingsOptions& Options() const { return m_options; }
    void CaptureWindowPosition();

    // --- fields ---
    bool LangChanged = false;  // set by SetLang; the settings page clears it after retranslating

    std::atomic<bool> SwitchE{false};     // "e": a ":)" message at start-up
    std::atomic<bool> SwitchHSP{false};   // "hsp": polling intervals below 3000 ms, times with ms
    std::atomic<bool> SwitchPC{false};    // "pc": converter calls not serialised
    std::atomic<bool> SwitchTest{false};  // "test": test aids
    std::atomic<bool> SwitchAC{false};    // "ac": import every part
    std::atomic<bool> SwitchFCCM{false};  // "fccm": older device requests for current readings
    std::atomic<bool> SwitchWIW{false};   // "wiw": web views in windows of their own
    std::atomic<bool> SwitchNDT{false};   // "ndt": keep the temporary folder of a download

    int WindowTop = 0;
    int WindowLeft = 0;
    int WindowHeight = 0;
    int WindowWidth = 0;
    QString Lang = QStringLiteral("en");
    QString BasesDir;           // the data folder, '/' separated, no trailing separator
    QString PrintBannerPath;    // change it with SetPrintBannerPath
    QImage PrintBanner;         // null: no banner
    int MaxMeasShow = 40000;
    // The range of MaxMeasShow the settings page offers (a larger maximum with the switch "test").
    static constexpr int MaxMeasShowMin = 10;
    int MaxMeasShowMax() const { return SwitchTest ? 9999999 : 100000; }
    QString TCPDefaultDomain = QStringLiteral("localhost");
    QString TCPFirstIP = QStringLiteral("127.0.0.1");
    int TCPDefaultPort = 80;
    int DataDisplayStyle = 0;   // 0..5
    bool OmitSamplesMode = false;
    int CMAVGCalcMethod = 0;
    std::atomic<int> CMAskIntervalMS{15000};
    int LogsPerGroupBufferLimit = 10;
    TNoteAppearances NoteAppearances;

    // --- derived places ---
    QString BasesParentDir() const;  // the folder holding the data folder, with a trailing '/'
    QString RefsDir() const;         // BasesParentDir + "refs"
    QString MainDBPath() const;      // BasesDir + "/main.db"
    QString RefsDBPath() const;      // RefsDir + "/main_refs.db"

    // --- operations ---
    void ApplyDefaults();
    void ReadSwitches();
    // Create the data folder and main.db with the Settings and NoteAppearances tables. Raises
    // EFileError (folder) or ESqlError naming main.db.
    void EnsureTables();
    // Create the references folder and refs/main_refs.db with its tables.
    void EnsureRefsDatabase();
    // Reads the Settings table. A value that does not convert gives its field the default
    // alone; each such value is written to the event log (main.db, key and value) and its
    // text returned. The texts read are remembered for SaveSettings.
    QStringList LoadSettings();
    // Writes, in one transaction, the keys whose values changed since LoadSettings (or the last
    // save): a value nobody changed is never overwritten, a bad one included. A key that had
    // no row is added unless another process added it meanwhile; every key is written when
    // the data folder changed or nothing was loaded. A failed commit is rolled back and raised.
    void SaveSettings();
    void LoadNoteAppearances();
    void SaveNoteAppearances();
    QString ReadSetting(const QString& name);  // empty when there is no row or the value is null
    void WriteSetting(const QString& name, const QString& value);

    QString SwitchesText() const;  // " [/m /test]" or empty
    void SetPrintBannerPath(const QString& path);
    void SetLang(const QString& code);
    // Makes Lang the language of translated texts (catalogue and the default note type's name).
    void SelectLanguage();

    // --- the Settings keys ---
    // The keys in the order SaveSettings writes them.
    static const QStringList& SettingKeys();
    // The text SaveSettings writes for a key (empty text for an unknown key).
    QString SettingText(const QString& key) const;
    // Converts a text as LoadSettings does and stores it in its field (the interval floor
    // included); raises ESettingValueError when it does not convert, leaving the fields as
    // they were. Returns false for a key this object does not keep ("AppVer", "MainDBVer", ...).
    bool SetSettingText(const QString& key, const QString& value);
    // The language codes the program offers, in the order the settings page shows them.
    static const QStringList& LangCodes();

    // --- registry and command line ---
    // "FirstRunAftInst": set by the installer. Reading it when missing writes it as false.
    bool FirstRunAfterInstall();
    void ClearFirstRunAfterInstall();
    QString InstallerLanguage();  // "InstLang", "en" when missing or empty
    // "Loc_{H}" with H the MD5 of the program folder as 32 upper-case hex digits.
    static QString LocationKeyName(const QString& programDir);
    // A switch ("/name" or "-name", any case) among the arguments.
    bool HasSwitch(const QString& name) const;
    static bool ArgumentsHaveSwitch(const QStringList& args, const QString& name);

private:
    struct TValues;  // the fields the Settings table holds, staged while a load converts
    TValues Values() const;
    TValues DefaultValues();
    void SetValues(const TValues& v);
    static QString TextOf(const TValues& v, const QString& key);
    void ConvertInto(TValues& v, const QString& key, const QString& value, bool takeLang) const;

    std::unique_ptr<QSettings> OpenRegistry() const;
    QString ResolveBasesDir();      // the data folder from the registry, writing defaults
    void WriteBasesDirToRegistry(); // the location key only
    static QString CleanDir(const QString& dir);
    static QString FirstLocalIPv4Gateway();

    // The main.db the texts below were read from, and per key the text this object would write
    // for the value it holds while unchanged (keys without a row are missing).
    QString m_storedIn;
    std::map<QString, QString> m_storedTexts;

    TAppSettingsOptions m_options;
    QStringList m_arguments;
    QPointer<QObject> m_mainForm;
    TPlacementFn m_placement;
};
