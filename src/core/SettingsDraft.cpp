/*
 * Carries setting values from a TAppSettings into a separate draft, lets them be edited, and takes
 * them back after checking. From or Defaults fills the draft, SetText changes single fields from
 * text, and ApplyTo runs Check before it writes anything. Values of the wrong kind or outside a
 * fixed choice raise an error, while the two numeric limits are clamped silently. The rules are
 * free functions that hold no settings, so they can be used without a draft.
 */
#include "core/SettingsDraft.h"
#include "core/AppSettingsU.h"
#include "core/Translate.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <algorithm>

namespace {

// The valid styles are 0 to 5; the message in Check spells out that range and must change with
// this count.
constexpr int kDisplayStyleCount = 6;
constexpr int kAvgCalcMethodCount = 1;  // "Arithmetic mean" only

// Brings a folder to one spelling, with "/" separators and no "." or ".." steps left to resolve,
// so that folders can be compared as text. An empty text stays empty for Check to refuse.
QString CleanFolder(const QString& dir)
{
    return dir.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(dir));
}
}

// --- rules ---------------------------------------------------------------------------------

int SettingsRules::MaxMeasShowLimit(bool testSwitch) { return testSwitch ? 9999999 : 100000; }

int SettingsRules::ClampMaxMeasShow(int value, bool testSwitch)
{
    // Without the test switch 200000 becomes 100000, and 5 becomes 10 either way.
    return std::clamp(value, kMinMaxMeasShow, MaxMeasShowLimit(testSwitch));
}

int SettingsRules::ClampLogsPerGroupBufferLimit(int value)
{
    return std::clamp(value, kMinLogsPerGroupBufferLimit, kMaxLogsPerGroupBufferLimit);
}

int SettingsRules::AskIntervalFromEntry(int ms, bool hspSwitch)
{
    if (hspSwitch)
        return ms;
    // This test must come before the next one, which would also catch these values and turn them
    // into 1000. A negative interval does not get this far from ApplyTo, because Check refuses it.
    if (ms < 500)
        return 0;
    if (ms < 1000)
        return 1000;
    return ms;
}

QString SettingsRules::LangCodeAt(int index)
{
    const QStringList& codes = TAppSettings::LangCodes();
    return index >= 0 && index < codes.size() ? codes.at(index) : QStringLiteral("en");
}

// indexOf gives -1 for an unknown code, which max lifts to 0.
int SettingsRules::LangIndexOf(const QString& code) { return std::max(0, static_cast<int>(TAppSettings::LangCodes().indexOf(code))); }

QString SettingsRules::BasesDirIn(const QString& folder)
{
    return QDir::cleanPath(CleanFolder(folder) + QStringLiteral("/bases"));
}

int SettingsRules::PortFromText(const QString& text)
{
    // Five digits at most keep toInt within range, and signs or decimals do not match. A text that
    // fails becomes 0, which the range test below refuses together with a typed 0.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const QString t = text.trimmed();
    const int port = digits.match(t).hasMatch() ? t.toInt() : 0;
    if (port < 1 || port > kMaxPort)
        throw ESettingsInputError(_("\"%1\" is not a port number from 1 to 65535.").arg(text), QStringLiteral("TCPDefaultPort"));
    return port;
}

bool SettingsRules::IsIPv4Address(const QString& text)
{
    // Empty parts are kept by the split, so "1.2.3.4." has five parts and "1..2.3" has one that
    // the pattern refuses.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
    return std::all_of(parts.begin(), parts.end(),
                       [](const QString& p) { return number.match(p).hasMatch() && p.toInt() <= 255; });
}

QImage SettingsRules::LoadBannerPicture(const QString& path, QString* message)
{
    // Every failure goes through here, so the message has one form; a caller that needs no text
    // may pass null.
    const auto fail = [&](const QString& reason) {
        if (message)
            *message = QStringLiteral("%1\n\n%2").arg(QDir::toNativeSeparators(path), reason);
        return QImage();
    };
    const auto special = [&] { return fail(_("This is not a picture file but a folder, a pipe or another special file.")); };
    // Looked at before opening: opening a pipe waits for a writer.
    const QFileInfo info(path);
    // A missing file passes on purpose, so that open below supplies the system's own reason.
    if (info.exists() && !info.isFile())
        return special();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // The open file again, in case the name was swapped for something else in between.
    if (file.isSequential())
        return special();
    // Tested before decoding, so an oversized file is never read into memory.
    if (file.size() > kMaxBannerFileBytes)
        return fail(_("The file is larger than %1 MB, too large for a banner picture.")
                        .arg(kMaxBannerFileBytes / (1024 * 1024)));
    QImageReader reader(&file);
    const QImage picture = reader.read();
    if (picture.isNull())
        return fail(reader.errorString());
    // Callers get one pixel format whatever the file held; transparency is not kept.
    return picture.convertToFormat(QImage::Format_RGB32);
}

// --- the draft -----------------------------------------------------------------------------

TSettingsDraft TSettingsDraft::From(const TAppSettings& s)
{
    TSettingsDraft d;
    d.BasesParent = CleanFolder(s.BasesParentDir());
    d.Lang = s.Lang;
    d.LogsPerGroupBufferLimit = s.LogsPerGroupBufferLimit;
    d.OmitSamplesMode = s.OmitSamplesMode;
    d.DataDisplayStyle = s.DataDisplayStyle;
    d.MaxMeasShow = s.MaxMeasShow;
    d.TCPDefaultDomain = s.TCPDefaultDomain;
    d.TCPFirstIP = s.TCPFirstIP;
    // The draft keeps the port as text, so a wrong entry can be held until Check reports it.
    d.TCPDefaultPort = QString::number(s.TCPDefaultPort);
    d.CMAskIntervalMS = s.CMAskIntervalMS;
    d.CMAVGCalcMethod = s.CMAVGCalcMethod;
    d.PrintBannerPath = s.PrintBannerPath;
    return d;
}

TSettingsDraft TSettingsDraft::Defaults(const TAppSettings& s)
{
    // A fresh object makes the defaults (installer language, own address) exactly as the
    // settings do at start; it stays on the present data folder and never writes the registry.
    TAppSettingsOptions options = s.Options();
    // The options are a copy, so this override does not reach s.
    options.dataDirOverride = s.BasesDir;
    const TAppSettings fresh(options);
    return From(fresh);
}

// Stops at the first fault, so the order of the tests decides which message the user sees.
// LogsPerGroupBufferLimit and MaxMeasShow are not tested, because ApplyTo clamps them.
void TSettingsDraft::Check(const TAppSettings& s) const
{
    const QString folder = CleanFolder(BasesParent);
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        throw ESettingsInputError(_("Choose the folder for the databases."), QStringLiteral("BasesDir"));
    // With a folder from the command line only the same folder passes: if the data folder is
    // /work/bases, /work is accepted and /other raises.
    if (!s.Options().dataDirOverride.isEmpty() && SettingsRules::BasesDirIn(folder) != CleanFolder(s.BasesDir))
        throw ESettingsInputError(_("The data folder was given on the command line (--data) and cannot be changed here."),
                                  QStringLiteral("BasesDir"));
    if (!TAppSettings::LangCodes().contains(Lang))
        throw ESettingsInputError(_("\"%1\" is not one of the languages %2.")
                                      .arg(Lang, TAppSettings::LangCodes().join(QStringLiteral(", "))),
                                  QStringLiteral("Lang"));
    if (DataDisplayStyle < 0 || DataDisplayStyle >= kDisplayStyleCount)
        throw ESettingsInputError(_("The data display style must be a number from 0 to 5."), QStringLiteral("DataDisplayStyle"));
    if (CMAVGCalcMethod < 0 || CMAVGCalcMethod >= kAvgCalcMethodCount)
        throw ESettingsInputError(_("The only method of calculating the average value is 0 (arithmetic mean)."),
                                  QStringLiteral("CMAVGCalcMethod"));
    if (CMAskIntervalMS < 0)
        throw ESettingsInputError(_("The device asking interval cannot be negative."), QStringLiteral("CMAskIntervalMS"));
    if (!SettingsRules::IsIPv4Address(TCPFirstIP))
        throw ESettingsInputError(_("\"%1\" is not an IP address (four numbers from 0 to 255).").arg(TCPFirstIP),
                                  QStringLiteral("TCPFirstIP"));
    // Called only for the error it raises; ApplyTo converts the port again.
    SettingsRules::PortFromText(TCPDefaultPort);
    // An unchanged path is not loaded again, so a banner file that has since vanished does not
    // block saving the other settings. An empty path means no banner.
    if (PrintBannerPath != s.PrintBannerPath && !PrintBannerPath.isEmpty()) {
        QString message;
        if (SettingsRules::LoadBannerPicture(PrintBannerPath, &message).isNull())
            throw ESettingsInputError(message, QStringLiteral("PrintBannerPath"));
    }
}

// Each change flag compares with the old value in s, so it has to be worked out before that value
// is overwritten.
TSettingsDraft::TChanges TSettingsDraft::ApplyTo(TAppSettings& s) const
{
    Check(s);
    TChanges c;
    const QString bases = SettingsRules::BasesDirIn(BasesParent);
    // Both sides are cleaned, so a different spelling of the same folder is no change and s keeps
    // its own.
    c.basesDir = bases != CleanFolder(s.BasesDir);
    if (c.basesDir)
        s.BasesDir = bases;
    s.LogsPerGroupBufferLimit = SettingsRules::ClampLogsPerGroupBufferLimit(LogsPerGroupBufferLimit);
    s.OmitSamplesMode = OmitSamplesMode;
    s.DataDisplayStyle = DataDisplayStyle;
    s.MaxMeasShow = SettingsRules::ClampMaxMeasShow(MaxMeasShow, s.SwitchTest);
    s.TCPDefaultDomain = TCPDefaultDomain;
    s.TCPFirstIP = TCPFirstIP;
    s.TCPDefaultPort = SettingsRules::PortFromText(TCPDefaultPort);
    const int interval = SettingsRules::AskIntervalFromEntry(CMAskIntervalMS, s.SwitchHSP);
    // Compares the interval after the rule: 700 entered over a stored 1000 becomes 1000 and counts
    // as unchanged.
    c.askInterval = interval != s.CMAskIntervalMS;
    s.CMAskIntervalMS = interval;
    s.CMAVGCalcMethod = CMAVGCalcMethod;
    c.banner = PrintBannerPath != s.PrintBannerPath;
    s.SetPrintBannerPath(PrintBannerPath);
    s.SetLang(Lang);
    // Read after SetLang has been given the new code; before that call it would not reflect this
    // draft.
    c.lang = s.LangChanged;
    return c;
}

// The two keys are skipped by position, so they must stay first in SettingKeys. A key added there
// also needs a branch in SetText.
const QStringList& TSettingsDraft::Keys()
{
    // The keys of the Settings table the page edits (all but "AppVer" and "AppPos"), and the folder.
    static const QStringList keys = QStringList{QStringLiteral("BasesDir")} + TAppSettings::SettingKeys().mid(2);
    return keys;
}

// Checks only that the text is of the field's kind; ranges are left to Check and the clamping in
// ApplyTo. A text that raises leaves the draft as it was.
bool TSettingsDraft::SetText(const QString& key, const QString& value, const TAppSettings& s)
{
    // Always throws, so the code after a call to it runs only for good input. The phrase in what
    // arrives untranslated and is translated here.
    auto fail = [&](const char* what) {
        throw ESettingValueError(_("%1: the setting \"%2\" has the value \"%3\", which is not %4.")
                                     .arg(QDir::toNativeSeparators(s.MainDBPath()), key, value, _(what)),
                                 s.MainDBPath(), key);
    };
    auto number = [&] {
        // Nine digits at most fit an int, and a minus sign does not match, so negative numbers are
        // refused here.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
        if (!digits.match(value.trimmed()).hasMatch())
            fail(N_("a whole number"));
        return value.trimmed().toInt();
    };

    if (key == QLatin1String("BasesDir"))
        BasesParent = CleanFolder(QFileInfo(value).absoluteFilePath());
    else if (key == QLatin1String("Lang"))
        Lang = value.trimmed();
    else if (key == QLatin1String("LogsPerGroupBufferLimit"))
        LogsPerGroupBufferLimit = number();
    else if (key == QLatin1String("OmitSamplesMode")) {
        if (value.trimmed() != QLatin1String("0") && value.trimmed() != QLatin1String("1"))
            fail(N_("0 or 1"));
        OmitSamplesMode = value.trimmed() == QLatin1String("1");
    } else if (key == QLatin1String("DataDisplayStyle"))
        DataDisplayStyle = number();
    else if (key == QLatin1String("MaxMeasShow"))
        MaxMeasShow = number();
    else if (key == QLatin1String("TCPDefaultDomain"))
        TCPDefaultDomain = value;
    else if (key == QLatin1String("TCPFirstIP"))
        TCPFirstIP = value.trimmed();
    else if (key == QLatin1String("TCPDefaultPort"))
        TCPDefaultPort = value;
    else if (key == QLatin1String("CMAskIntervalMS"))
        CMAskIntervalMS = number();
    else if (key == QLatin1String("CMAVGCalcMethod"))
        CMAVGCalcMethod = number();
    else if (key == QLatin1String("PrintBannerPath"))
        PrintBannerPath = value.isEmpty() ? QString() : QFileInfo(value).absoluteFilePath();
    else
        return false;
    // Reached by every branch that took a key; only the draft has changed.
    return true;
}
