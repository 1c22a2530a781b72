/*
 * Holds the program's settings in fields and moves them between those fields, the tables of
 * main.db in the data folder, and a registry or INI entry that names that folder. Construction
 * finds the folder, sets defaults, reads the command-line switches and creates the tables; stored
 * values arrive only with LoadSettings and LoadNoteAppearances. The Settings fields travel
 * together as one TValues, so text is converted on a copy and a rejected value leaves the fields
 * alone. ConvertInto and TextOf are the two directions between a value and its stored text.
 * LoadSettings remembers those texts, and SaveSettings compares against them to write only what
 * changed.
 */
#include "core/AppSettingsU.h"
#include "Version.h"
#include "core/EventLogU.h"
#include "core/ProductInfo.h"
#include "core/ProgramPaths.h"
#include "core/SettingsDraft.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "storage/MainDBManager.h"
#include "storage/RefDBManager.h"
#include "storage/SqlDb.h"
#include "storage/SqlFileError.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLockFile>
#include <QNetworkInterface>
#include <QSettings>

namespace {
// These values lie outside the per-installation key; the folder of one installation is kept under
// "Settings/Loc_{...}/BasesDir".
const char* const kRegSettingsBasesDir = "Settings/BasesDir";
const char* const kRegInstLang = "InstLang";
const char* const kRegFirstRun = "FirstRunAftInst";

// These texts are the SettingName values in the table. Renaming one leaves its old row unread, and
// the next save adds a new row.
const QString kAppVer = QStringLiteral("AppVer");
const QString kAppPos = QStringLiteral("AppPos");
const QString kLang = QStringLiteral("Lang");
const QString kOmitSamplesMode = QStringLiteral("OmitSamplesMode");
const QString kDataDisplayStyle = QStringLiteral("DataDisplayStyle");
const QString kMaxMeasShow = QStringLiteral("MaxMeasShow");
const QString kTCPDefaultDomain = QStringLiteral("TCPDefaultDomain");
const QString kTCPFirstIP = QStringLiteral("TCPFirstIP");
const QString kTCPDefaultPort = QStringLiteral("TCPDefaultPort");
const QString kCMAskIntervalMS = QStringLiteral("CMAskIntervalMS");
const QString kCMAVGCalcMethod = QStringLiteral("CMAVGCalcMethod");
const QString kPrintBannerPath = QStringLiteral("PrintBannerPath");
const QString kLogsPerGroupBufferLimit = QStringLiteral("LogsPerGroupBufferLimit");

// The replacement works only with a unique index on SettingName; without one SQLite would add a
// second row. The unnamed columns also require the table to have exactly these two, in this order.
const QString kReplaceSetting = QStringLiteral("replace into Settings values(:SettingName,:SettingValue);");

// Below this polling interval the devices are asked too often, unless "hsp" allows it.
constexpr int kMinAskIntervalMS = 3000;

// SwitchesText pairs this list by index with its array of switch fields, so both must change
// together.
const char* const kSwitchOrder[] = {"e", "hsp", "ndt", "pc", "test", "ac", "fccm", "wiw"};

void RaiseFolderError(const QString& dir)
{
    throw EFileError(_("Cannot create the folder \"%1\".").arg(QDir::toNativeSeparators(dir)), dir);
}

// mkpath also succeeds for a folder that already exists, so this can be called at every start and
// save.
void MakeFolder(const QString& dir)
{
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        RaiseFolderError(dir);
}

// Commits; a failed commit is rolled back and raised, so nothing is left half-written and the
// caller learns that the values were not stored.
void CommitOrRollBack(TSqlDb& db)
{
    try {
        db.Commit();
    } catch (const ESqlError&) {
        try {
            // SQLite ends the transaction itself after some errors and leaves it open after
            // others, such as a busy database, so the state is checked before rolling back.
            if (db.InTransaction())
                db.Rollback();
        } catch (const ESqlError&) {
            // The connection closes next, which discards the transaction as well.
        }
        // Rethrows the commit error, since an error from the rollback has been dealt with by the
        // inner handler.
        throw;
    }
}
}

// The fields that the Settings table holds.
struct TAppSettings::TValues {
    // The zeros remain when defaults are made before a main window is set.
    int WindowTop = 0, WindowLeft = 0, WindowHeight = 0, WindowWidth = 0;
    QString Lang;
    bool OmitSamplesMode = false;
    int DataDisplayStyle = 0;
    int MaxMeasShow = 0;
    QString TCPDefaultDomain;
    QString TCPFirstIP;
    int TCPDefaultPort = 0;
    int CMAskIntervalMS = 0;
    int CMAVGCalcMethod = 0;
    // DefaultValues does not set this, so the default is no banner.
    QString PrintBannerPath;
    int LogsPerGroupBufferLimit = 0;
};

// The order matters: the tables and both database paths need BasesDir from ApplyDefaults, and the
// switches must be known before stored values are converted, because "hsp" changes how the polling
// interval is read.
TAppSettings::TAppSettings(const TAppSettingsOptions& options) : m_options(options)
{
    // The first process argument is the program itself and is dropped. Arguments passed in the
    // options are used whole, so they must not include it.
    m_arguments = options.arguments ? *options.arguments : QCoreApplication::arguments().mid(1);
    ApplyDefaults();  // resolves the data folder first
    ReadSwitches();
    EnsureTables();
    EnsureRefsDatabase();
}

TAppSettings::~TAppSettings() = default;

// --- main window ---

void TAppSettings::SetMainForm(QObject* form, TPlacementFn placement)
{
    // Setting the same form again is ignored, even with another placement function.
    if (form == m_mainForm)
        return;
    m_mainForm = form;
    // Without a form the function is dropped too, so later captures keep the last known position.
    m_placement = form ? std::move(placement) : TPlacementFn();
    CaptureWindowPosition();
}

// Does nothing without a window, which leaves the loaded or default position in the fields for the
// next save.
void TAppSettings::CaptureWindowPosition()
{
    if (!m_mainForm || !m_placement)
        return;
    const QRect r = m_placement();
    WindowTop = r.top();
    WindowLeft = r.left();
    WindowHeight = r.height();
    WindowWidth = r.width();
}

// --- places ---

QString TAppSettings::CleanDir(const QString& dir)
{
    // The result has no trailing slash, which BasesParentDir relies on. On Windows
    // "C:\Data\bases\" becomes "C:/Data/bases".
    return dir.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(dir));
}

// Cuts after the last slash and keeps it, so that RefsDir can append a name: "C:/Data/bases" gives
// "C:/Data/". Without any slash the result is empty and the refs folder becomes relative to the
// current directory.
QString TAppSettings::BasesParentDir() const
{
    const QString dir = CleanDir(BasesDir);
    return dir.left(dir.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folder lies beside the data folder, not in it, so data folders with the same parent share
// one reference database.
QString TAppSettings::RefsDir() const { return BasesParentDir() + QStringLiteral("refs"); }
QString TAppSettings::MainDBPath() const { return TMainDBManager::DBPathOf(BasesDir); }
QString TAppSettings::RefsDBPath() const { return QDir(RefsDir()).filePath(QStringLiteral("main_refs.db")); }

// --- registry ---

std::unique_ptr<QSettings> TAppSettings::OpenRegistry() const
{
    // A file named in the options takes the place of the registry for every read and write made
    // through this method.
    if (!m_options.registryFile.isEmpty())
        return std::make_unique<QSettings>(m_options.registryFile, QSettings::IniFormat);
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvane"), QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Corvane"),
                                       QStringLiteral("Corvane"));
#endif
}

// Gives each program folder its own key, so that several installations can use different data
// folders. The hash only turns a path of any length into a valid key name.
QString TAppSettings::LocationKeyName(const QString& programDir)
{
    QString dir = QDir::toNativeSeparators(QDir::cleanPath(programDir));
    // cleanPath keeps the slash of a root, so "C:\" still needs shortening to "C:". The size check
    // keeps a lone "/" from becoming empty.
    while (dir.size() > 1 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
        dir.chop(1);
    // The hash covers the native separators and the local 8-bit encoding. Changing either would
    // give another key, and the stored folder would no longer be found.
    const QByteArray hash = QCryptographicHash::hash(dir.toLocal8Bit(), QCryptographicHash::Md5);
    return QStringLiteral("Loc_{%1}").arg(QString::fromLatin1(hash.toHex().toUpper()));
}

// Tries the override, then this installation's value, then the shared value if the registry
// reported an error, and last the "bases" folder under the writable program folder. Missing
// registry values are filled with that last folder on the way, so a call can write as well as
// read.
QString TAppSettings::ResolveBasesDir()
{
    // A relative override is resolved against the current directory. The registry is neither read
    // nor written in this case.
    if (!m_options.dataDirOverride.isEmpty())
        return CleanDir(QFileInfo(m_options.dataDirOverride).absoluteFilePath());

    const QString fallback = CleanDir(QDir(WritableProgramDir()).filePath(QStringLiteral("bases")));
    const QString locKey = QStringLiteral("Settings/%1/BasesDir").arg(LocationKeyName(ProgramDir()));
    // Registry failures are not errors: the default data folder serves.
    auto reg = OpenRegistry();
    const QString machineWide = reg->value(QLatin1String(kRegSettingsBasesDir)).toString();
    if (machineWide.isEmpty())
        reg->setValue(QLatin1String(kRegSettingsBasesDir), QDir::toNativeSeparators(fallback));
    // Read before the default is written below, so an empty text still means that this
    // installation had no value of its own.
    const QString located = reg->value(locKey).toString();
    if (located.isEmpty())
        reg->setValue(locKey, QDir::toNativeSeparators(fallback));
    // Carries out the writes now, so that the status checked below covers them too.
    reg->sync();
    if (!located.isEmpty())
        return CleanDir(located);
    // The value for all installations counts only when this installation's key is unusable.
    if (reg->status() != QSettings::NoError && !machineWide.isEmpty())
        return CleanDir(machineWide);
    return fallback;
}

void TAppSettings::WriteBasesDirToRegistry()
{
    // An override holds for this run only and must not replace the registered folder.
    if (!m_options.dataDirOverride.isEmpty())
        return;
    auto reg = OpenRegistry();
    reg->setValue(QStringLiteral("Settings/%1/BasesDir").arg(LocationKeyName(ProgramDir())),
                  QDir::toNativeSeparators(BasesDir));
    reg->sync();
}

// A missing value counts as "not the first run" and is stored as false. Nothing here writes true,
// so only a value set from outside makes this return true.
bool TAppSettings::FirstRunAfterInstall()
{
    auto reg = OpenRegistry();
    if (!reg->contains(QLatin1String(kRegFirstRun))) {
        reg->setValue(QLatin1String(kRegFirstRun), false);
        reg->sync();
        return false;
    }
    return reg->value(QLatin1String(kRegFirstRun)).toBool();
}

// Until this is called, a value of true makes every LoadSettings ignore the stored language.
void TAppSettings::ClearFirstRunAfterInstall()
{
    auto reg = OpenRegistry();
    reg->setValue(QLatin1String(kRegFirstRun), false);
    reg->sync();
}

QString TAppSettings::InstallerLanguage()
{
    const QString lang = OpenRegistry()->value(QLatin1String(kRegInstLang)).toString().trimmed();
    return lang.isEmpty() ? QStringLiteral("en") : lang;
}

// --- defaults and switches ---

QString TAppSettings::FirstLocalIPv4Gateway()
{
    // Builds a likely gateway address from the first IPv4 address that is not loopback; the system
    // is not asked for its real gateway. An empty result means that there was no such address.
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback())
            continue;
        const quint32 ip = a.toIPv4Address();
        return QHostAddress((ip & 0xFFFFFF00u) | 1u).toString();
    }
    return QString();
}

void TAppSettings::ApplyDefaults()
{
    BasesDir = ResolveBasesDir();
    LangChanged = false;
    SetValues(DefaultValues());
}

// Exactly one leading "/" or "-" is accepted and case is ignored: "/HSP" and "-hsp" match "hsp",
// while "--hsp" fails the length check.
bool TAppSettings::ArgumentsHaveSwitch(const QStringList& args, const QString& name)
{
    for (const QString& arg : args) {
        if (arg.size() != name.size() + 1)
            continue;
        if ((arg.startsWith(QLatin1Char('/')) || arg.startsWith(QLatin1Char('-'))) &&
            arg.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TAppSettings::HasSwitch(const QString& name) const { return ArgumentsHaveSwitch(m_arguments, name); }

void TAppSettings::ReadSwitches()
{
    SwitchE = HasSwitch(QStringLiteral("e"));
    SwitchHSP = HasSwitch(QStringLiteral("hsp"));
    SwitchPC = HasSwitch(QStringLiteral("pc"));
    SwitchTest = HasSwitch(QStringLiteral("test"));
    SwitchAC = HasSwitch(QStringLiteral("ac"));
    SwitchFCCM = HasSwitch(QStringLiteral("fccm"));
    SwitchWIW = HasSwitch(QStringLiteral("wiw"));
    SwitchNDT = HasSwitch(QStringLiteral("ndt"));
}

// Builds a suffix with a leading space, ready to append to other text: the arguments "-hsp /m"
// give " [/m /hsp]". The order is fixed here and does not follow the command line; no switches
// give an empty string.
QString TAppSettings::SwitchesText() const
{
    QString text;
    // This switch has no field, so the arguments are searched directly.
    if (HasSwitch(QStringLiteral("m")))
        text += QStringLiteral(" /m");
    const bool on[] = {SwitchE, SwitchHSP, SwitchNDT, SwitchPC, SwitchTest, SwitchAC, SwitchFCCM, SwitchWIW};
    for (size_t i = 0; i < std::size(kSwitchOrder); ++i)
        if (on[i])
            text += QStringLiteral(" /") + QLatin1String(kSwitchOrder[i]);
    text = text.trimmed();
    return text.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(text);
}

// --- tables ---

void TAppSettings::EnsureTables()
{
    MakeFolder(BasesDir);
    // Held in a local until the method returns, so the lock spans both the damage check and the
    // creation of the tables. The folder has to exist first.
    const auto setUpLock = TMainDBManager::LockForSetUp(BasesDir);
    // An empty or damaged main.db is never silently replaced by an empty registry.
    const QString renewed = TMainDBManager::RenewIfDamaged(BasesDir);
    if (!renewed.isEmpty()) {
        AddEventLogEntry(nullptr, renewed, elcError);
        UserPrompt().ShowMessage(ProductInfo().ProductName, renewed, IUserPrompt::Icon::Warning);
    }
    const QString path = MainDBPath();
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::Create);
        // These statements run at every start and every save, so they must leave existing tables
        // and their rows alone.
        db.Exec(TMainDBManager::CreateStatement(QStringLiteral("Settings")));
        db.Exec(TMainDBManager::SettingsIndexStatement());
        db.Exec(TMainDBManager::CreateStatement(QStringLiteral("NoteAppearances")));
    });
}

void TAppSettings::EnsureRefsDatabase()
{
    MakeFolder(RefsDir());
    const QString path = RefsDBPath();
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::Create);
        for (const QString& statement : TRefDBManager::RegisterSchema())
            db.Exec(statement);
    });
}

// Reads any key, not just those in SettingKeys. A missing row gives an empty string and cannot be
// told from a stored empty value.
QString TAppSettings::ReadSetting(const QString& name)
{
    const QString path = MainDBPath();
    return WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::Create);
        TSqlQuery q = db.Query(QStringLiteral("select SettingValue from Settings where SettingName=:SettingName;"));
        q.Bind(":SettingName", name);
        return q.Next() ? q.Text(0) : QString();
    });
}

// Goes straight to the table. For a key in SettingKeys the field and the remembered text stay as
// they were, so a later save can overwrite this value if the field has changed since loading.
void TAppSettings::WriteSetting(const QString& name, const QString& value)
{
    const QString path = MainDBPath();
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::Create);
        TSqlQuery q = db.Query(kReplaceSetting);
        q.Bind(":SettingName", name);
        q.Bind(":SettingValue", value);
        q.Exec();
    });
}

// --- the Settings keys ---

const QStringList& TAppSettings::SettingKeys()
{
    // The keys that SaveSettings writes. A new setting needs an entry here, a member in TValues,
    // and handling in Values, SetValues, ConvertInto and TextOf, plus DefaultValues if its default
    // is not the initial member value.
    static const QStringList keys{kAppVer,        kAppPos,          kLang,           kOmitSamplesMode,
                                  kDataDisplayStyle, kMaxMeasShow,  kTCPDefaultDomain, kTCPFirstIP,
                                  kTCPDefaultPort, kCMAskIntervalMS, kCMAVGCalcMethod, kPrintBannerPath,
                                  kLogsPerGroupBufferLimit};
    return keys;
}

const QStringList& TAppSettings::LangCodes()
{
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("pl"), QStringLiteral("es"),
                                   QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("ru"),
                                   QStringLiteral("ro"), QStringLiteral("hu"), QStringLiteral("zh"),
                                   QStringLiteral("tr"), QStringLiteral("it")};
    return codes;
}

// A snapshot to convert into, so the fields stay unchanged until SetValues applies the finished
// copy.
TAppSettings::TValues TAppSettings::Values() const
{
    TValues v;
    v.WindowTop = WindowTop;
    v.WindowLeft = WindowLeft;
    v.WindowHeight = WindowHeight;
    v.WindowWidth = WindowWidth;
    v.Lang = Lang;
    v.OmitSamplesMode = OmitSamplesMode;
    v.DataDisplayStyle = DataDisplayStyle;
    v.MaxMeasShow = MaxMeasShow;
    v.TCPDefaultDomain = TCPDefaultDomain;
    v.TCPFirstIP = TCPFirstIP;
    v.TCPDefaultPort = TCPDefaultPort;
    v.CMAskIntervalMS = CMAskIntervalMS;
    v.CMAVGCalcMethod = CMAVGCalcMethod;
    v.PrintBannerPath = PrintBannerPath;
    v.LogsPerGroupBufferLimit = LogsPerGroupBufferLimit;
    return v;
}

// Asks the window, the registry and the network interfaces anew at each call, so two calls can
// give different results.
TAppSettings::TValues TAppSettings::DefaultValues()
{
    TValues v;
    if (m_mainForm && m_placement) {
        const QRect r = m_placement();
        v.WindowTop = r.top();
        v.WindowLeft = r.left();
        v.WindowHeight = r.height();
        v.WindowWidth = r.width();
    }
    v.Lang = InstallerLanguage();
    v.OmitSamplesMode = false;
    v.DataDisplayStyle = 0;
    v.MaxMeasShow = 40000;
    v.TCPDefaultDomain = QStringLiteral("localhost");
    const QString own = FirstLocalIPv4Gateway();
    v.TCPFirstIP = own.isEmpty() ? QStringLiteral("127.0.0.1") : own;
    v.TCPDefaultPort = 80;
    v.CMAskIntervalMS = 15000;
    v.CMAVGCalcMethod = 0;
    v.LogsPerGroupBufferLimit = 10;
    return v;
}

void TAppSettings::SetValues(const TValues& v)
{
    WindowTop = v.WindowTop;
    WindowLeft = v.WindowLeft;
    WindowHeight = v.WindowHeight;
    WindowWidth = v.WindowWidth;
    // Assigned without SetLang, so LangChanged and the message catalogue are not touched;
    // SelectLanguage has to follow for the language to take effect.
    Lang = v.Lang;
    OmitSamplesMode = v.OmitSamplesMode;
    DataDisplayStyle = v.DataDisplayStyle;
    MaxMeasShow = v.MaxMeasShow;
    TCPDefaultDomain = v.TCPDefaultDomain;
    TCPFirstIP = v.TCPFirstIP;
    TCPDefaultPort = v.TCPDefaultPort;
    CMAskIntervalMS = v.CMAskIntervalMS;
    CMAVGCalcMethod = v.CMAVGCalcMethod;
    LogsPerGroupBufferLimit = v.LogsPerGroupBufferLimit;
    // Goes through the setter because the picture has to match the path. A changed path loads the
    // file and may show a message.
    SetPrintBannerPath(v.PrintBannerPath);
}

// Each branch throws before it assigns, so after an ESettingValueError v still holds its former
// value for that key.
void TAppSettings::ConvertInto(TValues& v, const QString& key, const QString& value, bool takeLang) const
{
    // Always throws, so the checks below need no return after it. N_ only marks the text for
    // translation; _ translates it when the error is raised.
    auto fail = [&](const char* what) {
        throw ESettingValueError(_("%1: the setting \"%2\" has the value \"%3\", which is not %4.")
                                     .arg(QDir::toNativeSeparators(MainDBPath()), key, value, _(what)),
                                 MainDBPath(), key);
    };
    // Spaces around the number are allowed: " 80 " gives 80. An empty text, "8.5" or a number too
    // large for int is refused.
    auto toInt = [&](const QString& text) {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok, 10);
        if (!ok)
            fail(N_("a whole number"));
        return n;
    };

    // The order is top;left;height;width, as TextOf writes it: "10;20;600;800" means top 10, left
    // 20, height 600 and width 800.
    if (key == kAppPos) {
        const QStringList parts = value.split(QLatin1Char(';'));
        if (parts.size() != 4)
            fail(N_("four whole numbers separated by \";\""));
        bool ok[4] = {false, false, false, false};
        const int top = parts[0].trimmed().toInt(&ok[0]), left = parts[1].trimmed().toInt(&ok[1]);
        const int height = parts[2].trimmed().toInt(&ok[2]), width = parts[3].trimmed().toInt(&ok[3]);
        if (!(ok[0] && ok[1] && ok[2] && ok[3]))
            fail(N_("four whole numbers separated by \";\""));
        v.WindowTop = top;
        v.WindowLeft = left;
        v.WindowHeight = height;
        v.WindowWidth = width;
    } else if (key == kLang) {
        // Skipped on the first run after installation, so that the installer's language stays in
        // force.
        if (takeLang)
            v.Lang = value;
    } else if (key == kOmitSamplesMode) {
        const QString t = value.trimmed();
        bool ok = false;
        // Any whole number other than 0 means true, and the words are accepted in any case. TextOf
        // writes only "1" or "0".
        const qlonglong n = t.toLongLong(&ok);
        if (ok)
            v.OmitSamplesMode = n != 0;
        else if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            v.OmitSamplesMode = true;
        else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            v.OmitSamplesMode = false;
        else
            fail(N_("0 or 1"));
    } else if (key == kDataDisplayStyle) {
        const int n = toInt(value);
        if (n < 0 || n > 5)
            fail(N_("a display style from 0 to 5"));
        v.DataDisplayStyle = n;
    } else if (key == kMaxMeasShow) {
        v.MaxMeasShow = toInt(value);
    } else if (key == kTCPDefaultDomain) {
        v.TCPDefaultDomain = value;
    } else if (key == kTCPFirstIP) {
        v.TCPFirstIP = value;
    } else if (key == kTCPDefaultPort) {
        v.TCPDefaultPort = toInt(value);
    } else if (key == kCMAskIntervalMS) {
        int n = toInt(value);
        // Without "hsp" an interval of 1000 becomes 3000. Zero and negative values pass unchanged.
        if (n > 0 && n < kMinAskIntervalMS && !SwitchHSP)
            n = kMinAskIntervalMS;
        v.CMAskIntervalMS = n;
    } else if (key == kCMAVGCalcMethod) {
        v.CMAVGCalcMethod = toInt(value);
    } else if (key == kPrintBannerPath) {
        v.PrintBannerPath = value;
    } else if (key == kLogsPerGroupBufferLimit) {
        v.LogsPerGroupBufferLimit = toInt(value);
    }
    // Any other key ("AppVer", "MainDBVer", ...) is not kept here.
}

// Must give text that ConvertInto reads back as the same value, because loading passes defaults
// through both and saving compares these texts. An unknown key gives an empty string.
QString TAppSettings::TextOf(const TValues& v, const QString& key)
{
    // Comes from the build and not from v, so the first save after a program update sees a
    // difference and stores the new version.
    if (key == kAppVer)
        return QStringLiteral("%1.%2.%3.%4")
            .arg(CORVANE_VERSION_MAJOR)
            .arg(CORVANE_VERSION_MINOR)
            .arg(CORVANE_VERSION_PATCH)
            .arg(CORVANE_VERSION_TWEAK);
    if (key == kAppPos)
        return QStringLiteral("%1;%2;%3;%4").arg(v.WindowTop).arg(v.WindowLeft).arg(v.WindowHeight).arg(v.WindowWidth);
    if (key == kLang)
        return v.Lang;
    if (key == kOmitSamplesMode)
        return v.OmitSamplesMode ? QStringLiteral("1") : QStringLiteral("0");
    if (key == kDataDisplayStyle)
        return QString::number(v.DataDisplayStyle);
    if (key == kMaxMeasShow)
        return QString::number(v.MaxMeasShow);
    if (key == kTCPDefaultDomain)
        return v.TCPDefaultDomain;
    if (key == kTCPFirstIP)
        return v.TCPFirstIP;
    if (key == kTCPDefaultPort)
        return QString::number(v.TCPDefaultPort);
    if (key == kCMAskIntervalMS)
        return QString::number(v.CMAskIntervalMS);
    if (key == kCMAVGCalcMethod)
        return QString::number(v.CMAVGCalcMethod);
    if (key == kPrintBannerPath)
        return v.PrintBannerPath;
    if (key == kLogsPerGroupBufferLimit)
        return QString::number(v.LogsPerGroupBufferLimit);
    return QString();
}

QString TAppSettings::SettingText(const QString& key) const { return TextOf(Values(), key); }

// Returns false for the version and for unknown keys. A value that does not convert throws
// ESettingValueError, with the fields unchanged.
bool TAppSettings::SetSettingText(const QString& key, const QString& value)
{
    if (key == kAppVer || !SettingKeys().contains(key))
        return false;
    TValues v = Values();
    ConvertInto(v, key, value, true);
    SetValues(v);
    return true;
}

// --- load and save ---

QStringList TAppSettings::LoadSettings()
{
    const bool takeLang = !FirstRunAfterInstall();
    const QString path = MainDBPath();
    // From here on a save leaves the stored rows alone unless their values change, even when
    // this load fails halfway.
    m_storedIn = path;
    m_storedTexts.clear();
    // Starts from the current fields, so a setting with no row, or with a null value, keeps what
    // it has.
    TValues v = Values();
    std::optional<TValues> defaults;  // made when a value needs one
    QStringList warnings;
    std::map<QString, QString> read;  // the kept keys' stored texts
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::Create);
        TSqlQuery q = db.Query(QStringLiteral("select * from Settings;"));
        const int nameCol = q.ColumnIndex("SettingName");
        const int valueCol = q.ColumnIndex("SettingValue");
        while (q.Next()) {
            const QString key = q.Text(nameCol);
            // Noted before the null check, so a row with a null value counts as present and a save
            // replaces it only if the setting changes.
            if (SettingKeys().contains(key))
                read[key] = q.Text(valueCol);
            if (q.IsNull(valueCol))
                continue;
            const QString value = q.Text(valueCol);
            try {
                ConvertInto(v, key, value, takeLang);
            } catch (const ESettingValueError& e) {
                // One bad value costs that setting alone.
                if (!defaults)
                    defaults = DefaultValues();
                const QString fallback = TextOf(*defaults, key);
                // The default takes the same route as a stored text. A display style of "9", for
                // example, is refused and replaced by "0", with a warning.
                ConvertInto(v, key, fallback, takeLang);
                warnings << e.Text() + QLatin1Char(' ') + _("Its default value \"%1\" is used instead.").arg(fallback);
            }
        }
    });
    // Reached only after all rows were read; a database error before this leaves the fields as
    // they were.
    SetValues(v);
    // m_storedIn still names the database just read. If the folder resolved now is another one,
    // the next save writes every setting there.
    BasesDir = ResolveBasesDir();
    for (const auto& [key, text] : read) {
        // What a save would write for the value as loaded; the version and a language not
        // taken (first run after installation) are compared as stored.
        const bool asStored = key == kAppVer || (key == kLang && !takeLang);
        // Needs the fields already set by SetValues. It records the converted text, so a stored
        // interval of 1000 raised to 3000 is noted as "3000" and its row is not rewritten unless
        // the user changes the value.
        m_storedTexts[key] = asStored ? text : SettingText(key);
    }
    for (const QString& w : warnings)
        AddEventLogEntry(nullptr, w, elcError);
    return warnings;
}

void TAppSettings::SaveSettings()
{
    CaptureWindowPosition();
    // BasesDir may name a new folder by now, so the folder and its tables are created before
    // anything is written.
    EnsureTables();
    const QString path = MainDBPath();
    // Another data folder (or nothing loaded) takes every value; otherwise only changed ones.
    const bool all = path != m_storedIn;
    struct TWrite {
        QString key, text;
        bool replace;  // false: only when there is no row yet
    };
    std::vector<TWrite> writes;
    for (const QString& key : SettingKeys()) {
        const QString text = SettingText(key);
        const auto it = m_storedTexts.find(key);
        // A port loaded as "80" and now "8080" replaces its row. A key that had no row at loading
        // is only inserted if still absent, so a row added in the meantime is kept.
        if (all || (it != m_storedTexts.end() && it->second != text))
            writes.push_back({key, text, true});
        else if (it == m_storedTexts.end())
            writes.push_back({key, text, false});
    }
    if (writes.empty())
        return;
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::ReadWrite);
        db.Begin();
        {
            // The inner block destroys both prepared statements before the commit, so none is
            // still open when the transaction ends.
            TSqlQuery replace = db.Query(kReplaceSetting);
            TSqlQuery add = db.Query(QStringLiteral("insert or ignore into Settings values(:SettingName,:SettingValue);"));
            for (const TWrite& w : writes) {
                TSqlQuery& q = w.replace ? replace : add;
                q.Bind(":SettingName", w.key);
                q.Bind(":SettingValue", w.text);
                q.Exec();
                // SQLite refuses new bindings on a statement that has run until it is reset.
                q.Reset();
            }
        }
        CommitOrRollBack(db);
    });
    // Reached only after a successful commit. After a failure the remembered texts stay old, and
    // the next save tries the same values again.
    m_storedIn = path;
    for (const TWrite& w : writes)
        m_storedTexts[w.key] = w.text;
    // The registry names a new data folder only once its main.db holds the settings.
    WriteBasesDirToRegistry();
}

void TAppSettings::LoadNoteAppearances()
{
    const QString path = MainDBPath();
    // The rows are gathered in a separate list and assigned at the end, so a failed read leaves
    // NoteAppearances unchanged.
    TNoteAppearances loaded;
    loaded.Assign(NoteAppearances);
    loaded.ClearUserTypes();
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::Create);
        TSqlQuery q = db.Query(QStringLiteral("select * from NoteAppearances order by ID asc;"));
        while (q.Next()) {
            TNoteAppearance a;
            a.ID = static_cast<int>(q.Int("ID"));
            a.Name = q.Text("Name");
            // A null column keeps the initial value of the new TNoteAppearance, here and for the
            // columns below.
            if (!q.IsNull("Shape"))
                a.Shape = static_cast<quint8>(q.Int("Shape"));
            if (!q.IsNull("BorderW"))
                a.BorderW = static_cast<int>(q.Int("BorderW"));
            if (!q.IsNull("BorderRnd"))
                a.BorderRnd = static_cast<int>(q.Int("BorderRnd"));
            if (!q.IsNull("LineColor"))
                a.LineColor = static_cast<quint32>(q.Int("LineColor"));
            if (!q.IsNull("BkColor"))
                a.BkColor = static_cast<quint32>(q.Int("BkColor"));
            if (!q.IsNull("FontColor"))
                a.FontColor = static_cast<quint32>(q.Int("FontColor"));
            a.SetOffsetText(q.Text("Offset"));
            loaded.InsertInOrder(a);
        }
    });
    NoteAppearances.Assign(loaded);
}

// Removes the rows whose IDs have left the list and rewrites the others in one transaction, so a
// failure cannot leave only the deletion done.
void TAppSettings::SaveNoteAppearances()
{
    const QString path = MainDBPath();
    WithFileNamed(path, [&] {
        TSqlDb db(path, TSqlDb::Create);
        db.Begin();
        // The IDs are numbers this program holds; nothing typed by a user enters this text.
        db.Exec(QStringLiteral("delete from NoteAppearances where ID not in (%1);").arg(NoteAppearances.IDList()));
        {
            TSqlQuery q = db.Query(QStringLiteral(
                "REPLACE INTO NoteAppearances(ID,Name,Shape,BorderW,BorderRnd,LineColor,BkColor,FontColor,Offset) "
                "VALUES(:ID,:Name,:Shape,:BorderW,:BorderRnd,:LineColor,:BkColor,:FontColor,:Offset);"));
            // Starts at 1, so the entry at index 0 is not written.
            for (int i = 1; i < NoteAppearances.Count(); ++i) {
                const TNoteAppearance& a = NoteAppearances.At(i);
                q.Bind(":ID", a.ID);
                q.Bind(":Name", a.Name);
                q.Bind(":Shape", static_cast<int>(a.Shape));
                q.Bind(":BorderW", a.BorderW);
                q.Bind(":BorderRnd", a.BorderRnd);
                // Widened to 64 bits so that a colour with its top bit set stays positive:
                // 0xFF000000 is stored as 4278190080 and read back unchanged.
                q.Bind(":LineColor", static_cast<qint64>(a.LineColor));
                q.Bind(":BkColor", static_cast<qint64>(a.BkColor));
                q.Bind(":FontColor", static_cast<qint64>(a.FontColor));
                q.Bind(":Offset", a.OffsetText());
                q.Exec();
                q.Reset();
            }
        }
        CommitOrRollBack(db);
    });
}

// --- banner and language ---

void TAppSettings::SetPrintBannerPath(const QString& path)
{
    // The same path returns at once, so a picture changed on disk under that path is not read
    // again.
    if (path == PrintBannerPath)
        return;
    QImage banner;
    if (!path.isEmpty()) {
        QString message;
        banner = SettingsRules::LoadBannerPicture(path, &message);
        if (banner.isNull())
            UserPrompt().ShowMessage(QString(), message, IUserPrompt::Icon::Information);
    }
    // The path is kept even when the picture could not be loaded. PrintBanner is then null, and a
    // later save still stores the path.
    PrintBanner = banner;
    PrintBannerPath = path;
}

void TAppSettings::SetLang(const QString& code)
{
    // Compared before the assignment. The flag describes the latest call only, so setting the same
    // code again clears it.
    LangChanged = code != Lang;
    Lang = code;
    if (LangChanged)
        SelectLanguage();
}

// Also has to be called after a load, which changes Lang without switching the catalogue.
void TAppSettings::SelectLanguage()
{
    // The catalogue comes first, so that the default note appearance is translated into the new
    // language.
    SelectCatalogue(Lang);
    NoteAppearances.RetranslateDefault();
}
