/*
 * Wraps one SQLite connection and the statements run on it, raising failures of opening,
 * preparing, binding and stepping as ESqlError with the file, the statement text and SQLite's
 * code. TSqlQuery works through SQLiteCpp and TSqlRows calls the C interface, but both use the one
 * handle behind TSqlDb::Raw(), so they share its transaction state and change count. A statement
 * is prepared in its constructor, then bound where it has parameters, then stepped; columns are
 * read after Next() returned true. TSqlTransaction begins in its constructor and ends in Commit()
 * or its destructor.
 */
#include "storage/SqlDb.h"
#include <QDir>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

// The joined text becomes what() in UTF-8. The message and the statement are also kept apart, so
// that WithFileNamed can build the error anew with a path in front. The code stays 0 until
// SetCode().
ESqlError::ESqlError(const QString& message, const QString& statement)
    : std::runtime_error((message + QStringLiteral("\n\n") + statement).toStdString()),
      m_message(message), m_statement(statement)
{
}

// In an SQLite text literal only the single quote needs doubling; a backslash is an ordinary
// character there.
QString SqlEscaped(const QString& value)
{
    QString s = value;
    return s.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString SqlQuoted(const QString& value) { return QLatin1Char('\'') + SqlEscaped(value) + QLatin1Char('\''); }

namespace {
int CodeOf(const std::exception& e)
{
    // Other exceptions, such as a failed allocation, carry no SQLite code and give 0.
    if (auto* se = dynamic_cast<const SQLite::Exception*>(&e))
        return se->getErrorCode();
    return 0;
}

// SQLite's message with the database file in front ("/data/SIM1/g0_.../log.db: database disk
// image is malformed"), so that every error tells which file it concerns.
QString NamedMessage(const QString& path, const char* what)
{
    const QString message = QString::fromUtf8(what);
    // An empty path or a name such as ":memory:" stands for no file that could be shown.
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')))
        return message;
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + message;
}

QString NamedMessage(const QString& path, const std::exception& e) { return NamedMessage(path, e.what()); }
}

// --- TSqlQuery ---

TSqlQuery::TSqlQuery(TSqlDb& db, const QString& sql) : m_db(&db), m_sql(sql)
{
    try {
        m_stmt = std::make_unique<SQLite::Statement>(db.Raw(), sql.toStdString());
    } catch (const std::exception& e) {
        Fail(e);
    }
}

// The moved-from query keeps no statement and must not be bound, stepped or read any more.
TSqlQuery::TSqlQuery(TSqlQuery&&) noexcept = default;
TSqlQuery::~TSqlQuery() = default;

// Called from the catch blocks. It never returns, which is why Next() and Exec() need no return
// value after it.
void TSqlQuery::Fail(const std::exception& e) const
{
    ESqlError err(NamedMessage(m_db->Path(), e), m_sql);
    err.SetCode(CodeOf(e));
    throw err;
}

static void BindValue(SQLite::Statement& st, int index, const QVariant& v)
{
    // In Qt 6 a QVariant holding a null QString is not null itself: it goes on to the default case
    // and is stored as an empty text, not as NULL.
    if (!v.isValid() || v.isNull()) {
        st.bind(index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        // SQLite has one signed 64-bit integer type and no boolean, so true is stored as 1 and
        // false as 0.
        st.bind(index, static_cast<int64_t>(v.toLongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        st.bind(index, v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // This bind copies the bytes, so the local array may end before the statement is stepped.
        st.bind(index, b.constData(), static_cast<int>(b.size()));
        break;
    }
    default:
        st.bind(index, v.toString().toStdString());
        break;
    }
}

TSqlQuery& TSqlQuery::Bind(const char* name, const QVariant& value)
{
    try {
        const int index = m_stmt->getIndex(name);
        // Parameters count from 1, and 0 means the name is unknown. The name includes its prefix,
        // ":name" and not "name". The exception thrown here passes through the catch below and so
        // gains the file and the statement.
        if (index == 0)
            throw SQLite::Exception(std::string("no parameter named ") + name);
        BindValue(*m_stmt, index, value);
    } catch (const std::exception& e) {
        Fail(e);
    }
    return *this;
}

TSqlQuery& TSqlQuery::Bind(int index, const QVariant& value)
{
    try {
        BindValue(*m_stmt, index, value);
    } catch (const std::exception& e) {
        Fail(e);
    }
    return *this;
}

// Once this returned false, another call raises an error until Reset(); TSqlRows::Next() just
// returns false again.
bool TSqlQuery::Next()
{
    try {
        return m_stmt->executeStep();
    } catch (const std::exception& e) {
        Fail(e);
    }
}

int TSqlQuery::Exec()
{
    try {
        // Steps to the end, so a statement that does yield rows also runs completely; its rows are
        // dropped.
        while (m_stmt->executeStep()) {
        }
        // SQLite counts the rows of the latest INSERT, UPDATE or DELETE on the connection. After
        // another statement, such as CREATE TABLE, this is still the earlier count.
        return sqlite3_changes(m_db->Raw().getHandle());
    } catch (const std::exception& e) {
        Fail(e);
    }
}

void TSqlQuery::Reset()
{
    try {
        m_stmt->reset();
        // A reset alone keeps the bindings; after this a parameter that is not bound again is NULL
        // instead of the last run's value.
        m_stmt->clearBindings();
    } catch (const std::exception& e) {
        Fail(e);
    }
}

int TSqlQuery::ColumnCount() const { return m_stmt->getColumnCount(); }

QString TSqlQuery::ColumnName(int col) const { return QString::fromUtf8(m_stmt->getColumnName(col)); }

int TSqlQuery::ColumnIndex(const char* name) const
{
    const int n = m_stmt->getColumnCount();
    // Compares without regard to ASCII case. When a join yields two columns of one name, the first
    // wins.
    for (int i = 0; i < n; ++i)
        if (qstricmp(m_stmt->getColumnName(i), name) == 0)
            return i;
    return -1;
}

int TSqlQuery::Col(const char* name) const
{
    const int i = ColumnIndex(name);
    if (i < 0)
        throw ESqlError(QStringLiteral("no such column: %1").arg(QString::fromUtf8(name)), m_sql);
    return i;
}

bool TSqlQuery::IsNull(int col) const { return m_stmt->getColumn(col).isNull(); }

QString TSqlQuery::Text(int col) const
{
    const SQLite::Column c = m_stmt->getColumn(col);
    // A NULL gives a null QString, which isNull() tells from a stored empty text.
    if (c.isNull())
        return QString();
    // The text is fetched before its length, because fetching may convert the value and the byte
    // count must be that of the converted text. The explicit length also keeps text after an
    // embedded zero byte.
    const char* p = c.getText();
    return QString::fromUtf8(p, c.getBytes());
}

qint64 TSqlQuery::Int(int col) const { return m_stmt->getColumn(col).getInt64(); }

double TSqlQuery::Real(int col) const { return m_stmt->getColumn(col).getDouble(); }

QByteArray TSqlQuery::Blob(int col) const
{
    const SQLite::Column c = m_stmt->getColumn(col);
    // SQLite returns a null pointer for a blob of length zero too, so NULL and an empty blob both
    // give an empty array.
    const void* p = c.getBlob();
    return p ? QByteArray(static_cast<const char*>(p), c.getBytes()) : QByteArray();
}

// Goes by the type of the value in the current row, not by the column's declared type, so one
// column can give different variant types from row to row.
QVariant TSqlQuery::Value(int col) const
{
    switch (m_stmt->getColumn(col).getType()) {
    case SQLITE_INTEGER:
        return QVariant(Int(col));
    case SQLITE_FLOAT:
        return QVariant(Real(col));
    case SQLITE_BLOB:
        return QVariant(Blob(col));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(Text(col));
    }
}

// --- TSqlRows ---

TSqlRows::TSqlRows(TSqlDb& db, const QString& sql) : m_db(&db), m_sql(sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3* h = db.Raw().getHandle();
    // The length is in UTF-8 bytes. Only the first statement of the text is compiled, as the rest
    // is not asked for.
    const int rc = sqlite3_prepare_v2(h, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // A constructor that throws runs no destructor, so the statement is released here;
        // finalizing a null pointer does nothing.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        Fail(rc, sqlite3_errmsg(h));
    }
}

TSqlRows::~TSqlRows() { sqlite3_finalize(m_stmt); }

void TSqlRows::Fail(int code, const char* message) const
{
    ESqlError err(NamedMessage(m_db->Path(), message), m_sql);
    err.SetCode(code);
    throw err;
}

bool TSqlRows::Next()
{
    if (m_done)
        return false;  // stepping again would run the select anew
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Set before Fail() can throw, so that a call after an error returns false and does not step
    // again.
    m_done = true;
    if (rc != SQLITE_DONE) {
        sqlite3* h = m_db->Raw().getHandle();
        // sqlite3_errmsg describes the connection's latest error, so its text is used only when
        // that error is the one this step returned.
        Fail(rc, rc == sqlite3_errcode(h) ? sqlite3_errmsg(h) : "Statement needs to be reseted");
    }
    return false;
}

int TSqlRows::ColumnCount() const { return sqlite3_column_count(m_stmt); }
QString TSqlRows::ColumnName(int col) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, col)); }

int TSqlRows::ColumnIndex(const char* name) const
{
    const int n = ColumnCount();
    for (int i = 0; i < n; ++i)
        if (qstricmp(sqlite3_column_name(m_stmt, i), name) == 0)
            return i;
    return -1;
}

int TSqlRows::TypeOf(int col) const { return sqlite3_column_type(m_stmt, col); }

// --- TSqlDb ---

TSqlDb::TSqlDb(const QString& path, OpenMode mode, int busyTimeoutMs, bool unshared) : m_path(path)
{
    int flags = mode == ReadOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE;
    // Without this flag a missing file is an error; ReadWrite never leaves a new, empty database
    // behind.
    if (mode == Create)
        flags |= SQLite::OPEN_CREATE;
    if (unshared)
        flags |= SQLite::OPEN_NOMUTEX;
    try {
        m_db = std::make_unique<SQLite::Database>(path.toStdString(), flags, busyTimeoutMs);
    } catch (const std::exception& e) {
        ESqlError err(NamedMessage(path, e), QStringLiteral("open \"%1\"").arg(path));
        err.SetCode(CodeOf(e));
        throw err;
    }
}

TSqlDb::~TSqlDb() = default;

int TSqlDb::Exec(const QString& sql)
{
    try {
        // When one of several statements fails, those before it stay in effect unless a
        // transaction around them is rolled back.
        return m_db->exec(sql.toStdString());
    } catch (const std::exception& e) {
        ESqlError err(NamedMessage(m_path, e), sql);
        err.SetCode(CodeOf(e));
        throw err;
    }
}

QVariant TSqlDb::Scalar(const QString& sql)
{
    TSqlQuery q(*this, sql);
    if (!q.Next())
        return QVariant();
    const QVariant v = q.Value(0);
    // Keeps a NULL value apart from a missing row. "SELECT max(x)" on an empty table yields one
    // row holding NULL: the result is valid but null, while no row gives an invalid QVariant.
    return v.isValid() ? v : QVariant(QMetaType(QMetaType::QString));
}

int TSqlDb::Changes() const { return sqlite3_changes(m_db->getHandle()); }

qint64 TSqlDb::LastInsertId() const { return m_db->getLastInsertRowid(); }

bool TSqlDb::TableExists(const QString& name)
{
    // Looks in the main database only: views, temporary tables and tables of attached files are
    // not found. Ignoring case matches how SQLite resolves table names.
    TSqlQuery q(*this, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=:name COLLATE NOCASE"));
    q.Bind(":name", name);
    return q.Next();
}

QStringList TSqlDb::TableColumns(const QString& table)
{
    QStringList cols;
    TSqlQuery q(*this, QStringLiteral("PRAGMA table_info(%1)").arg(SqlQuoted(table)));
    while (q.Next())
        cols << q.Text("name");
    return cols;
}

void TSqlDb::Attach(const QString& file, const QString& alias)
{
    // The alias is an identifier and stands in double quotes, so quotes inside it are dropped: a"b
    // becomes ab. Detach() must strip it the same way to find the database again.
    TSqlQuery q(*this, QStringLiteral("ATTACH DATABASE :file AS \"%1\"").arg(QString(alias).remove(QLatin1Char('"'))));
    q.Bind(":file", file);
    q.Exec();
}

void TSqlDb::Detach(const QString& alias)
{
    Exec(QStringLiteral("DETACH DATABASE \"%1\"").arg(QString(alias).remove(QLatin1Char('"'))));
}

// A plain BEGIN takes no lock yet; the first read or write does, so a busy database shows only
// there. BEGIN inside an open transaction is an error.
void TSqlDb::Begin() { Exec(QStringLiteral("BEGIN")); }
void TSqlDb::Commit() { Exec(QStringLiteral("COMMIT")); }
void TSqlDb::Rollback() { Exec(QStringLiteral("ROLLBACK")); }
bool TSqlDb::InTransaction() const { return sqlite3_get_autocommit(m_db->getHandle()) == 0; }

// --- TSqlTransaction ---

TSqlTransaction::TSqlTransaction(TSqlDb& db) : m_db(db) { m_db.Begin(); }

TSqlTransaction::~TSqlTransaction()
{
    // SQLite may have rolled back by itself after an error such as a full disk, and a second
    // ROLLBACK would fail. After a commit, m_done keeps this from ending a transaction begun later
    // on the same connection.
    if (!m_done && m_db.InTransaction()) {
        try {
            m_db.Rollback();
        } catch (...) {
            // A failed rollback leaves SQLite to roll back when the connection closes.
        }
    }
}

void TSqlTransaction::Commit()
{
    m_db.Commit();
    // Reached only when COMMIT succeeded. If it throws, for example because the database is busy,
    // the destructor still rolls back.
    m_done = true;
}
