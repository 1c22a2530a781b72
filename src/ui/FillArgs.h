#pragma once
#include <QString>
#include <QStringList>

// Fills "%s" and "%d" of a (translated) message in order with the values, each taken
// literally: a value that holds "%s" is not filled again, and placeholders beyond the last
// value stay as they are. Pure; any thread.
QString FillArgs(const QString& format, const QStringList& values);
