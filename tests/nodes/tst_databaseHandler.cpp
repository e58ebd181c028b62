/*
 * Runs the database handler through its life on one real SQLite file: first creation, restart,
 * repair after damage, statement lists, single statements, and a start that cannot succeed. Damage
 * is applied through the handler itself or by overwriting the file; then initialization runs again
 * and the outcome is read back with separate queries, directory listings and the log. The handler
 * is a shared instance and the file outlives each test, so order matters: the first test needs the
 * directory to be absent, the last replaces it with a plain file, and those between must leave a
 * usable version 1 database behind.
 */
#include "databaseHandler.h"

#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

namespace {

QString dbDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("db");
}

// The first column of every row, as text, read on a query of its own.
QStringList column(const QString &sql)
{
    // A separate query on the default connection leaves the handler's shared query, and any result
    // it still holds, untouched.
    QSqlQuery query(QSqlDatabase::database());
    QStringList values;
    // The marker keeps a failed statement apart from one that found no rows; an empty list would
    // pass wherever no rows are expected.
    if (!query.exec(sql))
        return {QStringLiteral("<failed>")};
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

QStringList subscriptionNames()
{
    return column("SELECT name FROM subscriptions ORDER BY name");
}

// Versions are compared as text, where the stored number 1.0 reads as "1" and 0.5 as "0.5".
QStringList versions()
{
    return column("SELECT version FROM db_version ORDER BY version");
}

DatabaseHandler &db()
{
    return *DatabaseHandler::getInstance();
}

} // namespace

// Qt Test runs these slots in the order of declaration, and the tests depend on it: moving the
// first or the last one breaks the others.
class TestDatabaseHandler : public QObject
{
    Q_OBJECT

private slots:
    void firstStartCreatesOwnerOnlyDatabase();
    void secondStartRunsNoScript();
    void staleVersionRerunsScripts_data();
    void staleVersionRerunsScripts();
    void damagedDatabaseIsMovedAside_data();
    void damagedDatabaseIsMovedAside();
    void statementLists_data();
    void statementLists();
    void singleStatements();
    void unopenableDatabaseFails();
};

void TestDatabaseHandler::firstStartCreatesOwnerOnlyDatabase()
{
    // This holds just before the first initialization of a fresh profile, which is why the test
    // has to run first.
    QVERIFY(!QFileInfo::exists(dbDir()));

    QVERIFY(db().initializeDatabase());

    const QString path = QDir(dbDir()).filePath("app.db");
    QVERIFY(QFileInfo(path).isFile());
    // Qt reports the owner's rights and the current user's rights as separate flags, so a file of
    // mode 0600 owned by the user shows all four.
    QCOMPARE(QFile::permissions(path),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser);
    QCOMPARE(versions(), QStringList{"1"});
    QCOMPARE(db().getDatabaseVersion(), 1.0f);
    // The list must match exactly, so a table added to the schema has to be added here too.
    QCOMPARE(column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
             (QStringList{"db_version", "subscriptions"}));
}

void TestDatabaseHandler::secondStartRunsNoScript()
{
    QVERIFY(db().initializeDatabase());
    // The database already has the current version, so a second start must leave the single
    // version row as it was.
    QCOMPARE(versions(), QStringList{"1"});
}

void TestDatabaseHandler::staleVersionRerunsScripts_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("expectedVersions");

    // A missing table and a missing row both read as version 0, which is older than 1 and makes
    // the scripts run again.
    QTest::newRow("no table") << "DROP TABLE db_version" << QStringList{"1"};
    QTest::newRow("no row") << "DELETE FROM db_version" << QStringList{"1"};
    // The scripts add a version row and leave the old one in place, so both 0.5 and 1 are found
    // afterwards.
    QTest::newRow("older") << "UPDATE db_version SET version = 0.5" << QStringList{"0.5", "1"};
}

void TestDatabaseHandler::staleVersionRerunsScripts()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, expectedVersions);

    // The stored subscription is the witness: running the scripts again must not drop or empty a
    // table that already exists.
    QVERIFY(db().executeSql(QStringList{"DELETE FROM subscriptions",
                                        "INSERT INTO subscriptions VALUES ('1', 'kept', '{}')",
                                        damage}));
    // The handler reports 0 when it finds no version; the "older" row is the one that still has a
    // version to read.
    QCOMPARE(db().getDatabaseVersion(), damage.startsWith("UPDATE") ? 0.5f : 0.0f);

    QVERIFY(db().initializeDatabase());
    QCOMPARE(versions(), expectedVersions);
    QCOMPARE(subscriptionNames(), QStringList{"kept"});

    // Puts back a single version row. Without it the "older" case would leave 0.5 beside 1 and
    // upset later comparisons.
    QVERIFY(db().executeSql(
        QStringList{"DELETE FROM db_version", "INSERT INTO db_version VALUES (1.0)"}));
}

void TestDatabaseHandler::damagedDatabaseIsMovedAside_data()
{
    QTest::addColumn<QStringList>("damage"); // statements; empty: the file is overwritten
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("copyKept");
    QTest::addColumn<QString>("danglingLink"); // a journal's name where a link to nowhere lies

    // SQLite cannot clear what the copy may hold: it goes whole.
    QTest::newRow("not a database") << QStringList() << "Schema script failed" << false << "";
    // The fresh file's SQLite would write its journal where the link leads.
    QTest::newRow("not a database, a dangling link at its journal's name")
        << QStringList() << "Schema script failed" << false << "-journal";
    // The script's INSERT fails on a version table of another shape.
    QTest::newRow("version table of another shape")
        << QStringList{"DROP TABLE db_version", "DROP TABLE subscriptions",
                       "CREATE TABLE db_version (other INTEGER)"}
        << "Schema script failed: .*no column named version" << true << "";
    QTest::newRow("version table of another shape, a dangling link at its WAL's name")
        << QStringList{"DROP TABLE db_version", "DROP TABLE subscriptions",
                       "CREATE TABLE db_version (other INTEGER)"}
        << "Schema script failed: .*no column named version" << true << "-wal";
    // The subscriptions table is intact here and holds a document, so the copy set aside would
    // contain the password text unless it is cleared. The test searches the copy's bytes for that
    // text.
    QTest::newRow("documents beside a version table of another shape")
        << QStringList{"INSERT INTO subscriptions VALUES ('20', 'stored', "
                       "'{\"password\": \"node-password\"}')",
                       "DROP TABLE db_version", "CREATE TABLE db_version (other INTEGER)"}
        << "Schema script failed: .*no column named version" << true << "";
    // The version is still 1, so the version alone gives no reason to run the scripts. The damage
    // has to be found by looking at the subscriptions table itself.
    QTest::newRow("current version, no subscriptions table")
        << QStringList{"DROP TABLE subscriptions"} << "subscriptions table is damaged" << true
        << "";
    QTest::newRow("subscriptions table of another shape")
        << QStringList{"DROP TABLE subscriptions", "CREATE TABLE subscriptions (x INTEGER)"}
        << "subscriptions table is damaged" << true << "";
}

// A damaged database is set aside and the store starts afresh; the copy keeps no node document,
// not even in the bytes of its file. The log says where the copy went, or that none was kept.
void TestDatabaseHandler::damagedDatabaseIsMovedAside()
{
    QFETCH(QStringList, damage);
    QFETCH(QString, logged);
    QFETCH(bool, copyKept);
    QFETCH(QString, danglingLink);
    QFile log(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                  .filePath("log.txt"));
    // The log grows over the whole run, so the size is noted now and just the text added after it
    // is examined.
    const qint64 logBefore = log.size();

    const QString path = QDir(dbDir()).filePath("app.db");
    if (damage.isEmpty()) {
        // The connection is closed before the file is overwritten, so that SQLite does not keep
        // working with an open handle and cached pages of the old content.
        QSqlDatabase::database().close();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A run of identical bytes cannot contain the header SQLite expects at the start of a
        // database file.
        file.write(QByteArray(4096, '\x5a'));
        file.close();
    } else {
        QVERIFY(db().executeSql(damage));
    }

    // With the suffix "-journal" this is app.db-journal, the name SQLite gives its rollback
    // journal. With an empty suffix it is the database itself, so each use below is guarded by a
    // check of the suffix.
    const QString linked = path + danglingLink;
    const QString nowhere = QDir(dbDir()).filePath("nowhere");
    if (!danglingLink.isEmpty())
        QVERIFY(QFile::link(nowhere, linked));
    // A row that fails leaves the rows after it a usable database.
    const auto dropLinked = qScopeGuard([&] {
        // Runs however the test ends, including a failed check that returns early. Link and target
        // go first, so that the initialization that follows finds neither in its way.
        if (!danglingLink.isEmpty()) {
            QFile::remove(linked);
            QFile::remove(nowhere);
            (void)db().initializeDatabase();
        }
    });

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(logged));
    QVERIFY(db().initializeDatabase());
    if (!danglingLink.isEmpty()) {
        QVERIFY2(!QFileInfo(linked).isSymLink(), "the link at the journal's name stayed");
        // Written since with the fresh file's own journal.
        QVERIFY(db().executeSql(QStringList{"DELETE FROM subscriptions"}));
        // Writing through a dangling link would create its target, so the appearance of this file
        // would show that a journal had followed the link.
        QVERIFY2(!QFileInfo::exists(nowhere), "the fresh file's journal went where the link led");
    }
    QCOMPARE(versions(), QStringList{"1"});
    QCOMPARE(subscriptionNames(), QStringList());
    const QStringList aside = QDir(dbDir()).entryList({"app.db.damaged-*"}, QDir::Files);
    // Exactly one copy is expected, which works because each row that keeps a copy deletes it at
    // the end.
    QCOMPARE(aside.size(), copyKept ? 1 : 0);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.seek(logBefore));
    const QByteArray told = log.readAll();
    // The two messages exclude each other: the log has to say either that a copy was kept or that
    // the file was removed.
    QCOMPARE(told.contains("Moved the damaged database aside to "), copyKept);
    QCOMPARE(told.contains("Removed the damaged database "), !copyKept);
    if (!copyKept)
        return;
    QFile copy(QDir(dbDir()).filePath(aside.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(!copy.readAll().contains("node-password"));
    // Nor in pages it no longer uses, which hold what was dropped where SQLite does not zero them
    // (Debian's does: its bytes alone would not tell).
    {
        // A named second connection leaves the handler's default one alone. The inner block
        // destroys the connection object and its query before removeDatabase is called, which must
        // not happen while they are still in use.
        QSqlDatabase read = QSqlDatabase::addDatabase("QSQLITE", "copy");
        read.setDatabaseName(copy.fileName());
        QVERIFY(read.open());
        QSqlQuery freePages(read);
        QVERIFY(freePages.exec("PRAGMA freelist_count") && freePages.next());
        // Zero free pages means the file was rebuilt without leftovers, so dropped rows cannot
        // linger in unused pages.
        QCOMPARE(freePages.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase("copy");
    // The next row counts the copies again and expects to find its own alone.
    QVERIFY(copy.remove());
}

void TestDatabaseHandler::statementLists_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QStringList>("expectedNames");

    const QString insertA = "INSERT INTO subscriptions VALUES ('10', 'a', '{}')";
    const QString insertB = "INSERT INTO subscriptions VALUES ('11', 'b', '{}')";
    QTest::newRow("all") << QStringList{insertA, insertB} << true << QStringList{"a", "b", "old"};
    // The first insert succeeds and is then undone by the failure of the second, so neither a nor
    // b remains.
    QTest::newRow("second fails") << QStringList{insertA, "INSERT INTO missing VALUES (1)", insertB}
                                  << false << QStringList{"old"};
    // The second insert repeats the id '10' and is refused, which also takes back the first.
    QTest::newRow("duplicate id") << QStringList{insertA, insertA} << false << QStringList{"old"};
    // Even the deletion is undone: after the last statement fails, the old row is there again.
    QTest::newRow("replace old, then fail")
        << QStringList{"DELETE FROM subscriptions", insertA, "SELECT * FROM missing"} << false
        << QStringList{"old"};
    // An empty list has nothing that can fail and counts as success.
    QTest::newRow("empty") << QStringList{} << true << QStringList{"old"};
}

void TestDatabaseHandler::statementLists()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, succeeds);
    QFETCH(QStringList, expectedNames);

    // Each row starts from the one subscription "old", whatever the previous row left behind.
    QVERIFY(db().executeSql(QStringList{"DELETE FROM subscriptions",
                                        "INSERT INTO subscriptions VALUES ('1', 'old', '{}')"}));
    QCOMPARE(db().executeSql(statements), succeeds);
    QCOMPARE(subscriptionNames(), expectedNames);
}

void TestDatabaseHandler::singleStatements()
{
    QVERIFY(db().executeSql("DELETE FROM subscriptions", false));

    // A failure outside a transaction still rolls back; that rollback's own failure is ignored.
    QVERIFY(!db().executeSql("INSERT INTO missing VALUES (1)", false));
    QVERIFY(!db().executeSql("INSERT INTO missing VALUES (1)", true));

    // A statement in its own transaction is committed: a later rollback cannot undo it.
    QVERIFY(db().executeSql("INSERT INTO subscriptions VALUES ('1', 'x', '{}')", true));
    // No transaction is open after the commit, so there is nothing to roll back and the call
    // reports failure.
    QVERIFY(!db().rollback());
    QCOMPARE(subscriptionNames(), QStringList{"x"});

    // The shared query reads what a statement selected.
    QVERIFY(db().executeSql("SELECT name FROM subscriptions", false));
    QVERIFY(db().getQuery().next());
    QCOMPARE(db().getQuery().value(0).toString(), QString("x"));
    // Ends the SELECT, since a statement that is still active can hold a read lock on the
    // database.
    db().getQuery().finish();
}

void TestDatabaseHandler::unopenableDatabaseFails()
{
    // A file where the db directory should be: the database cannot be created.
    QVERIFY(QDir(dbDir()).removeRecursively());
    // The file takes the very name of the directory, so neither the directory nor a database
    // inside it can be created.
    QFile blocker(dbDir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Failed to open the database"));
    QVERIFY(!db().initializeDatabase());
    // This text comes from Qt as a warning, not from the handler as a debug message, so it is
    // matched whole and at another level.
    QTest::ignoreMessage(QtWarningMsg, "QSqlQuery::exec: database not open");
    QVERIFY(!db().executeSql("SELECT 1", false));
}

// The generated code is included after this because the Q_OBJECT class has no header of its own.
BRELVIX_TEST_MAIN(TestDatabaseHandler)
#include "tst_databaseHandler.moc"
