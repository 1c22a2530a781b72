#pragma once
#include <QString>
#include <QStringList>

// Local databases that do not open cleanly: how they are recognised, and how they are kept
// aside for the user so that a sound copy can take their place.
// Any thread; every call opens and closes connections of its own.

// Why the SQLite file at path cannot be used, or an empty text when it can: a file of zero
// bytes, a file that is not a database, one whose quick_check fails, or one that lacks a
// table of `tables`. A missing file, or one another connection holds busy, is not judged
// damaged (empty text): only what SQLite itself calls damaged counts.
QString DatabaseDamage(const QString& path, const QStringList& tables = {});

// Moves the file, with any journal of it, to path + suffix (an older file of that name is
// replaced) and returns the new path. Raises EFileError naming the file when it cannot.
QString KeepDamagedAside(const QString& path, const QString& suffix);

// The event-log text for a damaged file kept aside and fetched or copied again.
QString DamagedKeptAsideText(const QString& path, const QString& damage, const QString& aside);
