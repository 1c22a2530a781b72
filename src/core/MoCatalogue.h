#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

// Reads the bytes of a compiled GNU message catalogue (.mo) in either byte order into texts:
// message identifier (UTF-8, singular form) -> translation. The header entry and untranslated
// entries are left out. Returns false (texts cleared) for bytes that are not such a catalogue
// or whose tables point outside them. Pure function, any thread.
bool ParseMoCatalogue(const QByteArray& data, QHash<QByteArray, QString>& texts);
