#pragma once
#include "storage/SqlDb.h"
#include <QDir>

// Runs f; a database error leaving it is raised again with the database file's path in front
// of SQLite's message ("/data/main.db: database is locked"), so the user learns which file.
template <typename F>
auto WithFileNamed(const QString& path, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const ESqlError& e) {
        const QString shown = QDir::toNativeSeparators(path);
        if (e.Message().startsWith(shown))
            throw;
        ESqlError named(shown + QStringLiteral(": ") + e.Message(), e.Statement());
        named.SetCode(e.Code());
        throw named;
    }
}
