#pragma once
#include <QString>

class ESqlError;

// Whether a local database can be trusted, and what happens to one that cannot. A download or
// an import treats a database that fails these checks as missing: it fetches or copies it
// again and keeps the damaged file beside it ("<file>.damaged") for the user.
//
// Pure functions on files; any thread may call them. Each opens its own connection (when it
// opens one at all) and closes it before returning.

// A cheap test for the decisions made over many files (which logs and parts are complete):
// the file exists, begins with the SQLite header and is as long as the header says, so a
// zero-byte or cut file fails. A file with a journal beside it (a writer stopped in a
// transaction) is opened for real instead, which rolls the journal back.
bool DbFileLooksWhole(const QString& file);

// The full test for a database about to be merged into or relied on: it looks whole, opens,
// and "PRAGMA quick_check" answers "ok". why (may be null) gets the reason when it fails.
// A database that is only busy (locked by another connection) is not damaged: the busy
// error is raised (ESqlError naming the file).
bool DbFileOpensCleanly(const QString& file, QString* why = nullptr);

// Why a database cannot be trusted, empty when it can: whole asks for the full test
// (DbFileOpensCleanly), otherwise the cheap one decides and the full one names the reason.
QString DbFileDamage(const QString& file, bool whole);

// The error says the database was busy or locked by another connection (neither damaged nor
// wrong: waiting may help).
bool SqlErrorIsBusy(const ESqlError& e);

// Moves a damaged database (and its journal, which must never meet the file that replaces
// it) to "<file>.damaged", replacing an older one. Returns the new name. Raises EFileError.
// suffix: what the kept file's name adds (a main.db kept aside carries its time as well).
QString SetDamagedAside(const QString& file, const QString& suffix = QStringLiteral(".damaged"));

// The marker a download leaves in a local log folder while the log's merge runs, and keeps
// there when the device listed parts the log folder does not hold afterwards.
extern const char* const LogIncompleteMarkerName;  // "~incomplete"

// Whether a local log folder holds its whole log: no incomplete-marker, a log.db that looks
// whole and lists parts numbered 0, 1, ... without a gap, and a part file that looks whole
// for each. Cheap enough to ask for every log of a device on every plan run.
bool LocalLogComplete(const QString& logDir);
