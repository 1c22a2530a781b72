// The conversion of stored setting values (the Settings table of main.db, which any program
// or a damaged file may have written) and of values entered for the settings page and the CLI.
// Input: the key's number, a byte 0x00, the value (UTF-8).
// Promises: only ESettingValueError / ESettingsInputError, leaving the value as it was; a
// value taken writes back a text that converts to itself.
// Fuzzed with coverage: src/core/AppSettingsU.cpp src/core/SettingsDraft.cpp
#include "FuzzCheck.h"
#include "core/AppSettingsU.h"
#include "core/SettingsDraft.h"
#include <QTemporaryDir>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<TAppSettings> g_settings;

TAppSettings& Settings()
{
    if (!g_settings) {
        g_dir = std::make_unique<QTemporaryDir>();
        FUZZ_CHECK(g_dir->isValid());
        TAppSettingsOptions options;
        options.registryFile = g_dir->filePath(QStringLiteral("registry.ini"));
        options.dataDirOverride = g_dir->filePath(QStringLiteral("bases"));
        options.arguments = QStringList();
        g_settings = std::make_unique<TAppSettings>(options);
    }
    return *g_settings;
}

// The banner path names a picture that is loaded at once: not a conversion, and a fuzzed path
// must not make the target read the machine's files.
bool IsConvertedKey(const QString& key)
{
    return key != QLatin1String("AppVer") && key != QLatin1String("PrintBannerPath") && key != QLatin1String("BasesDir");
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Settings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray head, tail;
    FuzzSplit(FuzzBytes(data, size), head, tail);
    const int pick = head.isEmpty() ? 0 : head.at(0) & 0xff;
    const QString value = QString::fromUtf8(tail);
    TAppSettings& s = Settings();

    const QStringList& keys = TAppSettings::SettingKeys();
    const QString key = keys.at(pick % keys.size());
    if (IsConvertedKey(key)) {
        const QString before = s.SettingText(key);
        try {
            FUZZ_CHECK(s.SetSettingText(key, value));
            const QString text = s.SettingText(key);
            FUZZ_CHECK(s.SetSettingText(key, text));
            FUZZ_CHECK(s.SettingText(key) == text);
        } catch (const ESettingValueError& e) {
            FUZZ_CHECK(e.Key() == key);
            FUZZ_CHECK(s.SettingText(key) == before);
        }
    }

    const QStringList& draftKeys = TSettingsDraft::Keys();
    const QString draftKey = draftKeys.at(pick % draftKeys.size());
    if (IsConvertedKey(draftKey)) {
        TSettingsDraft draft = TSettingsDraft::From(s);
        try {
            FUZZ_CHECK(draft.SetText(draftKey, value, s));
        } catch (const ESettingValueError& e) {
            FUZZ_CHECK(e.Key() == draftKey);
        }
        try {
            draft.Check(s);
        } catch (const ESettingsInputError&) {
        }
    }

    try {
        const int port = SettingsRules::PortFromText(value);
        FUZZ_CHECK(port >= 1 && port <= SettingsRules::kMaxPort);
    } catch (const ESettingsInputError&) {
    }
    if (SettingsRules::IsIPv4Address(value))
        FUZZ_CHECK(value.count(QLatin1Char('.')) == 3);
    return 0;
}
