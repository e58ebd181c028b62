#include "databaseHandler.h"

#include "log.h"
#include "utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr std::array<QLatin1StringView, 3> JournalSuffixes{"-journal"_L1, "-wal"_L1, "-shm"_L1};

// Whether SQLite dropped every node document of the database at path (they carry the nodes'
// credentials and are fetched again) and rewrote the file without their bytes.
bool clearDocumentsOf(const QString &path)
{
    const QString connection = QStringLiteral("damaged-copy");
    bool cleared = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            cleared = query.exec(QStringLiteral("DROP TABLE IF EXISTS subscriptions"))
                && query.exec(QStringLiteral("VACUUM"));
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return cleared;
}

// Whether anything lies at a journal's name: a link that leads nowhere too, through which the
// fresh file's SQLite would write its own journal elsewhere, or fail to.
bool journalLiesAt(const QString &journal)
{
    const QFileInfo file(journal);
    return file.exists() || file.isSymLink();
}

// A journal of a database set aside goes with it to aside, or is removed: none stays under the
// name of the file created afresh, whose own SQLite would take it for.
bool journalGoesAside(const QString &journal, const QString &aside)
{
    if (!journalLiesAt(journal))
        return true;
    return QFile::rename(journal, aside) || QFile::remove(journal);
}

// The database at path goes whole, its journals first: a cut between leaves the damaged file,
// which the next start removes again, and never a journal of it beside the file made afresh.
bool removeWithJournals(const QString &path)
{
    bool removed = true;
    for (const QLatin1StringView suffix : JournalSuffixes) {
        if (journalLiesAt(path + suffix))
            removed = QFile::remove(path + suffix) && removed;
    }
    return QFile::remove(path) && removed;
}

} // namespace

DatabaseHandler *DatabaseHandler::getInstance()
{
    static DatabaseHandler instance;
    return &instance;
}

DatabaseHandler::DatabaseHandler()
    : m_database(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                           QLatin1StringView(QSqlDatabase::defaultConnection)))
    , m_query(m_database)
{ }

QString DatabaseHandler::databasePath() const
{
    try {
        return QDir(QDir(ensureAppDataDir()).filePath(QStringLiteral("db")))
            .filePath(m_databaseFileName);
    } catch (const std::exception &) {
        return {};
    }
}

QStringList DatabaseHandler::scriptPaths() const
{
    const QDir scripts(m_scriptDirectory);
    QStringList paths;
    for (const QString &name : scripts.entryList(QDir::Files, QDir::Name))
        paths.append(scripts.filePath(name));
    return paths;
}

bool DatabaseHandler::initializeDatabase()
{
    const QString path = databasePath();
    // An empty name would make SQLite open a throw-away database.
    if (path.isEmpty())
        return false;
    if (openWithSchema(path))
        return true;
    // Its content is the backend's and is fetched again: a fresh file is better than a store that
    // fails until the user deletes it.
    if (!QFileInfo::exists(path) || !moveAside(path))
        return false;
    return openWithSchema(path);
}

bool DatabaseHandler::openWithSchema(const QString &path)
{
    const QDir directory = QFileInfo(path).dir();
    if (directory.exists() || directory.mkpath(QStringLiteral("."))) {
        // The database holds node credentials.
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (!QFileInfo::exists(path)) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly, ownerOnly))
                file.close();
        }
        QFile::setPermissions(path, ownerOnly);
    }

    m_database.setDatabaseName(path);
    if (!m_database.open()) {
        Debugger() << "Failed to open the database: " << m_database.lastError().text();
        return false;
    }
    // What a statement deletes (a sign-out's node documents and their passwords) is overwritten,
    // not left in free pages, whatever the system's SQLite does by default.
    if (QSqlQuery secureDelete(m_database);
        !secureDelete.exec(QStringLiteral("PRAGMA secure_delete = ON"))) {
        Warner() << "Could not have the database overwrite what it deletes: "
                 << secureDelete.lastError().text();
    }
    if (getDatabaseVersion() < m_requiredVersion && !runSchemaScripts())
        return false;
    return hasUsableSchema();
}

bool DatabaseHandler::runSchemaScripts()
{
    QStringList statements;
    for (const QString &scriptPath : scriptPaths()) {
        QFile script(scriptPath);
        if (!script.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        const QString text = QString::fromUtf8(script.readAll());
        for (const QString &piece : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString statement = piece.trimmed();
            if (!statement.isEmpty())
                statements.append(statement + QLatin1Char(';'));
        }
    }
    if (!executeSql(statements)) {
        Debugger() << "Schema script failed: " << m_statementsError.text();
        return false;
    }
    return true;
}

bool DatabaseHandler::hasUsableSchema()
{
    const bool usable =
        m_query.exec(QStringLiteral("SELECT id, name, content FROM subscriptions LIMIT 0"));
    m_query.finish();
    if (!usable)
        Debugger() << "The subscriptions table is damaged: " << m_query.lastError().text();
    return usable;
}

bool DatabaseHandler::moveAside(const QString &path)
{
    m_database.close();
    // Its node documents go while the file keeps its name, so that a start after a cut finds it
    // damaged still and clears it again; one SQLite cannot clear goes whole.
    if (!clearDocumentsOf(path)) {
        if (!removeWithJournals(path)) {
            Warner() << "Could not clear the documents from the damaged database, nor remove it: "
                     << path;
            return false;
        }
        Logger() << "Removed the damaged database " << path
                 << ", whose documents could not be cleared, and created it afresh";
        return true;
    }
    const QString aside = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    // Its journals go first: a cut after the file's own move leaves none for the new one.
    for (const QLatin1StringView suffix : JournalSuffixes) {
        if (!journalGoesAside(path + suffix, aside + suffix)) {
            Logger() << "Could not move the damaged database's journal aside, nor remove it: "
                     << path + suffix;
            return false;
        }
    }
    if (!QFile::rename(path, aside)) {
        Logger() << "Could not move the damaged database aside: " << path;
        return false;
    }
    Logger() << "Moved the damaged database aside to " << aside << " and created it afresh";
    return true;
}

float DatabaseHandler::getDatabaseVersion()
{
    float version = 0;
    if (m_query.exec(QStringLiteral("SELECT version FROM db_version LIMIT 1")) && m_query.next())
        version = m_query.value(0).toFloat();
    m_query.finish();
    return version;
}

bool DatabaseHandler::executeSql(const QString &sql, bool inTransaction)
{
    if (inTransaction)
        transaction();
    if (m_query.exec(sql)) {
        if (inTransaction)
            commit();
        return true;
    }
    rollback();
    return false;
}

bool DatabaseHandler::executeSql(const QStringList &statements)
{
    m_statementsError = QSqlError();
    if (!transaction()) {
        m_statementsError = m_database.lastError();
        return false;
    }
    for (const QString &statement : statements) {
        if (!m_query.exec(statement)) {
            m_statementsError = m_query.lastError();
            rollback();
            return false;
        }
    }
    if (!commit()) {
        m_statementsError = m_database.lastError();
        return false;
    }
    return true;
}

bool DatabaseHandler::transaction()
{
    return m_database.transaction();
}

bool DatabaseHandler::commit()
{
    return m_database.commit();
}

bool DatabaseHandler::rollback()
{
    return m_database.rollback();
}
