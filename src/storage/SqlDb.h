#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <stdexcept>

// A database error: SQLite's message, two line breaks and the statement text.
class ESqlError : public std::runtime_error {
public:
    ESqlError(const QString& message, const QString& statement);
    QString Text() const { return QString::fromUtf8(what()); }
    QString Message() const { return m_message; }
    QString Statement() const { return m_statement; }
    int Code() const { return m_code; }
    void SetCode(int code) { m_code = code; }
private:
    QString m_message;
    QString m_statement;
    int m_code = 0;
};

// Writes a text value for a place between single quotes in a statement text.
QString SqlQuoted(const QString& value);  // 'it''s'
QString SqlEscaped(const QString& value); // it''s (without the outer quotes)

class TSqlDb;
struct sqlite3_stmt;

// A prepared statement on a TSqlDb. Same thread as its database; the database
// must outlive it.
class TSqlQuery {
public:
    TSqlQuery(TSqlDb& db, const QString& sql);
    TSqlQuery(TSqlQuery&&) noexcept;
    ~TSqlQuery();

    // Named (":name") or 1-based positional parameters. A null QVariant binds NULL.
    TSqlQuery& Bind(const char* name, const QVariant& value);
    TSqlQuery& Bind(int index, const QVariant& value);

    bool Next();     // steps to the next row; false at the end
    int Exec();      // runs a statement without rows; returns the change count
    void Reset();    // ready to run again with new bindings

    int ColumnCount() const;
    QString ColumnName(int col) const;
    int ColumnIndex(const char* name) const;  // -1 when missing
    bool IsNull(int col) const;
    QString Text(int col) const;
    qint64 Int(int col) const;
    double Real(int col) const;
    QByteArray Blob(int col) const;
    QVariant Value(int col) const;  // null, qint64, double, QString or QByteArray

    QString Text(const char* name) const { return Text(Col(name)); }
    qint64 Int(const char* name) const { return Int(Col(name)); }
    double Real(const char* name) const { return Real(Col(name)); }
    bool IsNull(const char* name) const { return IsNull(Col(name)); }
    QVariant Value(const char* name) const { return Value(Col(name)); }

    const QString& Sql() const { return m_sql; }
    SQLite::Statement& Raw() { return *m_stmt; }
    // The index of a column; ESqlError "no such column: name" when missing.
    int Col(const char* name) const;

private:
    [[noreturn]] void Fail(const std::exception& e) const;
    TSqlDb* m_db;
    QString m_sql;
    std::unique_ptr<SQLite::Statement> m_stmt;
};

// The rows of one select stepped through SQLite's own interface: no wrapper object and no
// copy per value, for reading tens of thousands of rows. A text stays valid until the next step.
// Errors raise ESqlError naming the file, as TSqlQuery's do. Same thread as its database; the
// database must outlive it.
class TSqlRows {
public:
    TSqlRows(TSqlDb& db, const QString& sql);
    ~TSqlRows();
    TSqlRows(const TSqlRows&) = delete;
    TSqlRows& operator=(const TSqlRows&) = delete;

    bool Next();  // steps to the next row; false at the end
    int ColumnCount() const;
    QString ColumnName(int col) const;
    int ColumnIndex(const char* name) const;  // -1 when missing
    // SQLite's type code of the value (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB,
    // SQLITE_NULL).
    int TypeOf(int col) const;
    // The values are read with sqlite3_column_value and its kin on this statement.
    sqlite3_stmt* Handle() const { return m_stmt; }

private:
    [[noreturn]] void Fail(int code, const char* message) const;
    TSqlDb* m_db;
    QString m_sql;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_done = false;
};

// One SQLite connection (file or ":memory:"), UTF-8 texts. Owned by one thread at a time.
class TSqlDb {
public:
    enum OpenMode { ReadOnly, ReadWrite, Create };
    // Opens the file; Create makes it when missing. Raises ESqlError naming the file.
    // unshared: the connection never leaves the function that opens it, so SQLite leaves out
    // its locking around every call (a read of many rows spends a third of its time there).
    explicit TSqlDb(const QString& path, OpenMode mode = Create, int busyTimeoutMs = 5000, bool unshared = false);
    ~TSqlDb();

    const QString& Path() const { return m_path; }

    int Exec(const QString& sql);  // one or more statements; change count of the last one
    TSqlQuery Query(const QString& sql) { return TSqlQuery(*this, sql); }
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant Scalar(const QString& sql);

    int Changes() const;
    qint64 LastInsertId() const;

    bool TableExists(const QString& name);
    QStringList TableColumns(const QString& table);  // PRAGMA table_info
    void Attach(const QString& file, const QString& alias);
    void Detach(const QString& alias);

    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    SQLite::Database& Raw() { return *m_db; }

private:
    QString m_path;
    std::unique_ptr<SQLite::Database> m_db;
};

// RAII transaction: rolls back unless Commit() was called before it leaves scope.
class TSqlTransaction {
public:
    explicit TSqlTransaction(TSqlDb& db);
    ~TSqlTransaction();
    void Commit();
    TSqlTransaction(const TSqlTransaction&) = delete;
    TSqlTransaction& operator=(const TSqlTransaction&) = delete;
private:
    TSqlDb& m_db;
    bool m_done = false;
};
