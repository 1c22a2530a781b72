/*
 * Copies a message in one pass, putting the next value, as text, wherever "%s" or "%d" stands.
 */
#include "ui/FillArgs.h"

QString FillArgs(const QString& format, const QStringList& values)
{
    QString out;
    out.reserve(format.size() + 64);
    int v = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size() && v < values.size() &&
            (format.at(i + 1) == QLatin1Char('s') || format.at(i + 1) == QLatin1Char('d'))) {
            out += values.at(v++);
            // Skips the placeholder's letter, which the value has replaced.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}
