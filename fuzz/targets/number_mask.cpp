// The number mask formatter: channel precisions come from the device and from exports.
// Input: 8 bytes of a double, one byte choosing the separators and places, the mask (UTF-8).
// Promises: no exception; the general format reads back to itself; a plain "0.00..." mask
// writes exactly the rounded digits, with the sign only when they are not all zero.
// Fuzzed with coverage: src/core/NumberMask.cpp
#include "FuzzCheck.h"
#include "core/NumberMask.h"
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    const uint8_t choice = data[8];
    const QString mask = QString::fromUtf8(FuzzBytes(data + 9, size - 9));
    const QChar decimalSep = (choice & 1) ? QLatin1Char(',') : QLatin1Char('.');
    const QChar thousandSep = (choice & 1) ? QLatin1Char('.') : QLatin1Char(',');

    FormatNumberMask(value, mask, decimalSep, thousandSep);

    const QString general = FormatGeneralNumber(value);
    char buf[32];
    FUZZ_CHECK(FormatGeneralNumber(value, '.', buf) == general.size() && general == QLatin1String(buf));
    if (std::isfinite(value)) {
        bool ok = false;
        const double back = general.toDouble(&ok);
        FUZZ_CHECK(ok);
        FUZZ_CHECK(FormatGeneralNumber(back) == general);
    }

    const int places = (choice >> 1) % 20;
    QByteArray intDigits, fracDigits;
    RoundedDigits(value, places, intDigits, fracDigits);
    FUZZ_CHECK(fracDigits.size() == places);
    FUZZ_CHECK(intDigits.isEmpty() || intDigits.at(0) != '0');
    if (!std::isfinite(value))
        return 0;
    QString plain = QStringLiteral("0");
    if (places > 0)
        plain += QLatin1Char('.') + QString(places, QLatin1Char('0'));
    const bool zero = intDigits.isEmpty() && fracDigits.count('0') == fracDigits.size();
    QString expected = QString::fromLatin1(intDigits.isEmpty() ? QByteArray("0") : intDigits);
    if (places > 0)
        expected += decimalSep + QString::fromLatin1(fracDigits);
    if (value < 0 && !zero)
        expected.prepend(QLatin1Char('-'));
    FUZZ_CHECK(FormatNumberMask(value, plain, decimalSep, thousandSep) == expected);
    return 0;
}
