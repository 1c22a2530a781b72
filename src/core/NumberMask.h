#pragma once
#include <QByteArray>
#include <QChar>
#include <QString>

// Formats a number with a number-format mask, the form in which channel precisions are
// stored ("0.000", "#,##0.0", "0.##", "0;(0);zero"). The one mask formatter of the program.
//
// Mask characters: "0" a digit that is always shown, "#" a digit shown only when significant,
// the first "." the decimal point, "," anywhere before the decimal point turns on thousands
// grouping; text in single or double quotes and any other character is copied as it is.
// Up to three sections separated by ";" serve positive, negative and zero values; the
// negative section is written without a minus sign. The value is rounded half away from
// zero to the number of digit places after the decimal point (after cutting it to 15
// significant digits, so 2.675 with "0.00" gives 2.68). An empty mask gives the general
// format of FormatGeneralNumber. A value that rounds to zero carries no minus sign.
//
// Pure functions; any thread.
QString FormatNumberMask(double value, const QString& mask, QChar decimalSep = QLatin1Char('.'),
                         QChar thousandSep = QLatin1Char(','));

// General number format: up to 15 significant digits, no trailing zeros, exponent form only
// for very large or very small values ("1e-05", "1.5e+20"), with the given decimal separator.
QString FormatGeneralNumber(double value, QChar decimalSep = QLatin1Char('.'));
// The same written into buf (at least 32 bytes) as ASCII/Latin-1; returns the length.
int FormatGeneralNumber(double value, char decimalSep, char* buf);

// The decimal digits of |value| rounded half away from zero to `places` decimals, after
// cutting it to 15 significant digits: intDigits without leading zeros (empty for 0),
// fracDigits exactly `places` long. The rounding of the mask and fixed-point formatters.
// NaN and the infinities give the digits of 0 (their callers write them as text).
void RoundedDigits(double value, int places, QByteArray& intDigits, QByteArray& fracDigits);
