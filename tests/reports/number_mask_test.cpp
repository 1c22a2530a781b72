/*
 * Checks number formatting through tables of value and expected text: FormatNumberMask with masks
 * and separators, and FormatGeneralNumber without a mask. RoundedDigits is also called directly
 * with values that are not finite.
 */
#include "core/NumberMask.h"
#include <gtest/gtest.h>
#include <limits>

namespace {
struct TMaskCase {
    double value;
    const char* mask;
    char dec, thou;
    const char* expected;
};

// In a mask "." and "," are fixed placeholders; the dec and thou arguments decide what is printed,
// so "#,##0.00" with ',' and '.' gives "1.234.567,89". The double nearest 2.675 lies slightly
// below it, so rounding the binary value would give 2.67; the expected 2.68 needs rounding on the
// decimal digits. The third section is chosen by the rounded result: 0.001 shows as 0.0 and
// therefore prints "zero".
const TMaskCase kCases[] = {
    {1234.5678, "0.000", '.', ',', "1234.568"},
    {1234.5678, "#,##0.0", '.', ',', "1,234.6"},
    {1234567.891, "#,##0.00", ',', '.', "1.234.567,89"},
    {-1234.5, "#,##0.0", '.', ',', "-1,234.5"},
    {123.0, "#,##0", '.', ',', "123"},
    {1e20, "#,##0", '.', ',', "100,000,000,000,000,000,000"},
    {0.5, "0.##", '.', ',', "0.5"},
    {2.0, "0.##", '.', ',', "2"},
    {1.5, "0.##", ',', '.', "1,5"},
    {1.256, "0.0#", '.', ',', "1.26"},
    {1.2, "0.0#", '.', ',', "1.2"},
    {0.25, "#.##", '.', ',', ".25"},
    {5.0, "000", '.', ',', "005"},
    {2.675, "0.00", '.', ',', "2.68"},    // decimal halves round away from zero
    {9.995, "0.00", '.', ',', "10.00"},   // carry into a new integer digit
    {999.96, "0.0", '.', ',', "1000.0"},
    {-1.5, "0", '.', ',', "-2"},
    {0.5, "0", '.', ',', "1"},
    {-0.004, "0.00", '.', ',', "0.00"},   // no minus on a value that shows as zero
    {0.000123, "0.0000", '.', ',', "0.0001"},
    {12.34, "0.0 'mV'", '.', ',', "12.3 mV"},
    {12.34, "0.0 \"A;B\"", '.', ',', "12.3 A;B"},  // ";" inside quotes is text
    {-5.0, "0;(0)", '.', ',', "(5)"},
    {5.0, "0;(0)", '.', ',', "5"},
    {0.001, "0.0;-0.0;'zero'", '.', ',', "zero"},
    {123.0, "", '.', ',', "123"},
    {0.1, "", ',', '.', "0,1"},
};
}  // namespace

TEST(NumberMask, FormatsByMask)
{
    for (const TMaskCase& c : kCases) {
        EXPECT_EQ(FormatNumberMask(c.value, QString::fromUtf8(c.mask), QLatin1Char(c.dec), QLatin1Char(c.thou)),
                  QString::fromUtf8(c.expected))
            << c.value << " with \"" << c.mask << "\"";
    }
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and
// prints "0.3". On the small side the exponent form starts between 0.0001 and 0.00001, and
// negative zero loses its sign.
TEST(NumberMask, GeneralFormatKeepsFifteenDigitsAndUsesExponentOnlyAtTheEnds)
{
    const struct {
        double v;
        const char* expected;
    } cases[] = {
        {21.5, "21.5"}, {0.1 + 0.2, "0.3"}, {1.0 / 3.0, "0.333333333333333"}, {-7.0, "-7"},
        {123456789012345.0, "123456789012345"}, {1e20, "1e+20"}, {0.00001, "1e-05"}, {0.0001, "0.0001"}, {-0.0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneralNumber(c.v), QString::fromLatin1(c.expected)) << c.v;
    EXPECT_EQ(FormatGeneralNumber(-21.25, QLatin1Char(',')), QStringLiteral("-21,25"));
}

TEST(NumberMask, RoundedDigitsOfNonFiniteValuesAreThoseOfZero)
{
    // Callers write NaN and the infinities themselves; the digits must still be safe to ask.
    for (const double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        // The "x" put in beforehand proves that the function overwrites its output instead of
        // appending to it. Zero has no integer digits, just the two requested decimals.
        QByteArray intDigits("x"), fracDigits;
        RoundedDigits(v, 2, intDigits, fracDigits);
        EXPECT_EQ(intDigits, QByteArray()) << v;
        EXPECT_EQ(fracDigits, QByteArray("00")) << v;
    }
}
