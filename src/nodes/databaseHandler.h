#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// Owner of the local SQLite database (db/app.db in the application-data directory) and of the one
// query object every operation shares: read a result completely before running the next statement.
// Failures are reported by the results only.
class DatabaseHandler
{
public:
    static DatabaseHandler *getInstance();

    DatabaseHandler(const DatabaseHandler &) = delete;
    DatabaseHandler &operator=(const DatabaseHandler &) = delete;

    // Opens the database file, creating it owner-only, and runs the schema scripts carried as
    // resources when the stored version is below the required one (nothing of a failed script
    // stays). A file that is no database, or whose schema is damaged, is moved aside beside it
    // ("app.db.damaged-<time>") and created afresh. False when no usable database results.
    bool initializeDatabase();
    // The stored schema version, 0 when there is none.
    float getDatabaseVersion();

    // One statement; on failure the connection is rolled back in either mode.
    bool executeSql(const QString &sql, bool inTransaction);
    // All statements in one transaction, or none of them.
    bool executeSql(const QStringList &statements);

    bool transaction();
    bool commit();
    bool rollback();

    QSqlQuery &getQuery() { return m_query; }

    // db/app.db in the application-data directory.
    [[nodiscard]] QString databasePath() const;

private:
    DatabaseHandler();
    ~DatabaseHandler() = default;

    [[nodiscard]] QStringList scriptPaths() const;
    bool openWithSchema(const QString &path);
    bool runSchemaScripts();
    bool hasUsableSchema();
    bool moveAside(const QString &path);

    const QString m_databaseFileName = QStringLiteral("app.db");
    const float m_requiredVersion = 1.0f;
    const QString m_scriptDirectory = QStringLiteral(":/sql/");
    QSqlDatabase m_database;
    QSqlQuery m_query;
    // Why the last statement list failed, for the log.
    QSqlError m_statementsError;
};
