/*
 * Turns a double into text, either in a general format of up to 15 significant digits or shaped by
 * a mask. A mask is cut into sections at its semicolons, one section is chosen from the value's
 * sign and from whether it rounds to zero, and that section is reduced to a literal prefix and
 * suffix plus counts of digit places. The value is then rounded as a string of decimal digits, so
 * no binary error enters after the first conversion to 15 digits. The functions share no state.
 */
#include "core/NumberMask.h"
#include <QVector>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

int FormatGeneralNumber(double value, char decimalSep, char* buf)
{
    if (std::isnan(value))
        return static_cast<int>(std::strlen(std::strcpy(buf, "NAN")));
    if (std::isinf(value))
        return static_cast<int>(std::strlen(std::strcpy(buf, value > 0 ? "INF" : "-INF")));
    // Assigning a plain 0 drops the sign, which would otherwise be printed as "-0".
    if (value == 0)  // also -0
        value = 0;
    // Same text as printf's "%.15g", several times faster.
    const int n = static_cast<int>(std::to_chars(buf, buf + 31, value, std::chars_format::general, 15).ptr - buf);
    // to_chars writes no terminator; its limit of 31 bytes keeps this one free.
    buf[n] = 0;
    if (decimalSep != '.') {
        for (int i = 0; i < n; ++i)
            if (buf[i] == '.')
                buf[i] = decimalSep;
    }
    return n;
}

QString FormatGeneralNumber(double value, QChar decimalSep)
{
    char buf[32];
    const int n = FormatGeneralNumber(value, '.', buf);
    // The separator is swapped only in the QString, because a QChar need not fit into the char
    // buffer.
    QString s = QString::fromLatin1(buf, n);
    if (decimalSep != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), decimalSep);
    return s;
}

// Rounds on the decimal text, not on the binary value. 2.675 with 2 places is printed as
// 2.67500000000000e+00, so pointPos is 1 and keep is 3; the digit after "267" is 5, which makes
// "268", split into "2" and "68".
void RoundedDigits(double value, int places, QByteArray& intDigits, QByteArray& fracDigits)
{
    intDigits.clear();
    fracDigits.fill('0', places);
    value = std::fabs(value);
    if (value == 0 || !std::isfinite(value))  // NaN and infinities have no digits to round
        return;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", value);  // d.dddddddddddddde[+-]xx
    QByteArray digits;
    digits.append(buf[0]);
    digits.append(buf + 2, 14);
    const int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
    int pointPos = exp10 + 1;         // digits before the decimal point
    int keep = pointPos + places;     // digits kept
    // With keep below 0 the value is under a tenth of the last place: 0.0004 with 2 places gives
    // -1 and stays zero. A keep of 0 must go on, since the first digit can still round up, as 0.05
    // does to 0.1 with one place.
    if (keep < 0)
        return;
    if (keep < digits.size()) {
        const bool up = digits[keep] >= '5';
        digits.truncate(keep);
        if (up) {
            // The carry runs left through the nines. For 9.995 with 2 places "999" becomes "000",
            // and the prepended 1 moves the point, giving "10" and "00".
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9') {
                digits[i] = '0';
                --i;
            }
            if (i >= 0) {
                digits[i] = static_cast<char>(digits[i] + 1);
            } else {
                digits.prepend('1');
                ++pointPos;
                ++keep;
            }
        }
    } else {
        // More places are asked for than the 15 digits reach, so zeros fill the rest.
        digits.append(QByteArray(keep - digits.size(), '0'));
    }
    // digits now holds exactly `keep` digits with the point after pointPos of them.
    if (pointPos > 0) {
        intDigits = digits.left(pointPos);
        fracDigits = digits.mid(pointPos);
    } else {
        // The value is below 1, so the zeros after the point come back: 0.012 with 3 places has
        // pointPos -1 and digits "12", giving "012".
        fracDigits = QByteArray(-pointPos, '0') + digits;
    }
    int lead = 0;
    while (lead < intDigits.size() && intDigits[lead] == '0')
        ++lead;
    intDigits.remove(0, lead);
    if (fracDigits.size() > places)
        fracDigits.truncate(places);
    else if (fracDigits.size() < places)
        fracDigits.append(QByteArray(places - fracDigits.size(), '0'));
}

namespace {

// One section of a mask, reduced to what shapes the number.
struct TMaskSection {
    QString prefix;      // literal text before the first digit place
    QString suffix;      // literal text after the last digit place
    int intZeros = 0;    // digits always shown before the decimal point
    int fracZeros = 0;   // digits always shown after it
    int fracPlaces = 0;  // digit places after it
    bool grouping = false;
    bool hasDigits = false;
};

// A semicolon inside quotes does not split. The quotes stay in the parts because ParseSection
// needs them to tell literals from mask characters. At least one part is returned, even for an
// empty mask.
QStringList SplitSections(const QString& mask)
{
    QStringList parts;
    QString cur;
    QChar quote;
    for (const QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            parts << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    parts << cur;
    return parts;
}

// Counts places from left to right: "#,##0.0#" gives intZeros 1, fracPlaces 2, fracZeros 1 and
// grouping. An unclosed quote takes the rest of the section as literal text.
TMaskSection ParseSection(const QString& text)
{
    TMaskSection s;
    bool afterPoint = false;
    bool seenIntZero = false;
    int fracPos = 0;
    QString pending;  // literal text since the last digit place
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                pending += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!s.hasDigits)
                s.prefix = pending;
            pending.clear();  // literals between digit places are dropped
            s.hasDigits = true;
            if (afterPoint) {
                ++fracPos;
                s.fracPlaces = fracPos;
                // The last 0 decides, so a "#" before it counts as shown too: "0.#0" has fracZeros
                // 2.
                if (c == QLatin1Char('0'))
                    s.fracZeros = fracPos;
            } else if (c == QLatin1Char('0') || seenIntZero) {
                // Once a 0 was seen, each later integer place is shown as well, so "0##" pads to
                // three digits.
                seenIntZero = true;
                ++s.intZeros;
            }
        } else if (c == QLatin1Char('.') && !afterPoint) {
            afterPoint = true;
            // A leading point counts as a digit place, so text before it becomes the prefix; ".00"
            // shows 0.5 as ".50".
            if (!s.hasDigits) {
                s.prefix = pending;
                pending.clear();
                s.hasDigits = true;
            }
        } else if (c == QLatin1Char(',') && !afterPoint) {
            s.grouping = true;
        } else {
            pending += c;
        }
    }
    if (s.hasDigits)
        s.suffix = pending;
    else
        s.prefix = pending;
    return s;
}

QString FormatSection(double value, const TMaskSection& s, bool withSign, QChar decimalSep, QChar thousandSep)
{
    // A section of text alone, such as "zero", replaces the number altogether.
    if (!s.hasDigits)
        return s.prefix;
    QByteArray intDigits, fracDigits;
    RoundedDigits(value, s.fracPlaces, intDigits, fracDigits);
    // Taken before the padding below, which would fill intDigits with zeros and hide that it was
    // empty.
    const bool zero = intDigits.isEmpty() && fracDigits.count('0') == fracDigits.size();
    if (intDigits.size() < s.intZeros)
        intDigits.prepend(QByteArray(s.intZeros - intDigits.size(), '0'));
    int fracLen = fracDigits.size();
    // Trailing zeros go only down to the places marked 0: with "0.##" 1.5 has "50" and shows
    // "1.5", while 2 loses its point as well.
    while (fracLen > s.fracZeros && fracDigits[fracLen - 1] == '0')
        --fracLen;
    QString out;
    if (withSign && value < 0 && !zero)
        out += QLatin1Char('-');
    out += s.prefix;
    const int n = intDigits.size();
    for (int i = 0; i < n; ++i) {
        out += QLatin1Char(intDigits[i]);
        // Counts the digits still to come, padding included: 1234567 gets separators with 6 and 3
        // left, and 12 in "0,000" becomes "0,012".
        const int left = n - 1 - i;
        if (s.grouping && left > 0 && left % 3 == 0)
            out += thousandSep;
    }
    if (fracLen > 0) {
        out += decimalSep;
        out += QString::fromLatin1(fracDigits.constData(), fracLen);
    }
    out += s.suffix;
    return out;
}

}  // namespace

QString FormatNumberMask(double value, const QString& mask, QChar decimalSep, QChar thousandSep)
{
    if (std::isnan(value) || std::isinf(value) || mask.trimmed().isEmpty())
        return FormatGeneralNumber(value, decimalSep);
    const QStringList sections = SplitSections(mask);
    const TMaskSection first = ParseSection(sections.at(0));
    if (sections.size() >= 3 && !sections.at(2).isEmpty()) {
        // The zero section applies when the value shows as zero in the first section.
        QByteArray i, f;
        RoundedDigits(value, first.fracPlaces, i, f);
        // Passes 0 instead of the value, so a zero section with more places cannot bring back
        // digits the first section rounded away.
        if (i.isEmpty() && f.count('0') == f.size())
            return FormatSection(0, ParseSection(sections.at(2)), false, decimalSep, thousandSep);
    }
    // An empty negative section falls through to the first one, which then writes the minus sign.
    if (value < 0 && sections.size() >= 2 && !sections.at(1).isEmpty())
        return FormatSection(-value, ParseSection(sections.at(1)), false, decimalSep, thousandSep);
    return FormatSection(value, first, true, decimalSep, thousandSep);
}
