#include "messageCapture.h"
#include "secretStore.h"
#include "testMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>

#include <qt6keychain/keychain.h>

namespace {

const QString Secret = QStringLiteral("pw-that-must-stay-off-disk");
const QString Key = QStringLiteral("password:user@example.com");

// Files under the test's own profile whose bytes contain text.
QStringList filesContaining(const QString &text)
{
    QStringList found;
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            found.append(file.fileName());
    }
    return found;
}

// Ends a job as the keyring does when all went well: a read finds no such secret.
void finish(QKeychain::Job *job)
{
    if (qobject_cast<QKeychain::ReadPasswordJob *>(job))
        job->emitFinishedWithError(QKeychain::EntryNotFound, QStringLiteral("no such entry"));
    else
        job->emitFinished();
}

// The desktop keyring layer with jobs the test ends: inside the call that starts them, or later,
// when the test emits their finished signal as QtKeychain does.
class HandDrivenKeyring final : public KeyringSecretStore
{
public:
    using KeyringSecretStore::KeyringSecretStore;

    bool finishInsideTheCall = false;
    QList<QPointer<QKeychain::Job>> started;

protected:
    void startJob(QKeychain::Job *job) override
    {
        if (finishInsideTheCall)
            finish(job);
        else
            started.append(job);
    }
};

} // namespace

class TestSecretStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyringThatCannotBeReachedKeepsNothing();
    void keyringReportsFromTheEventLoop_data();
    void keyringReportsFromTheEventLoop();
};

void TestSecretStore::initTestCase()
{
    // A session bus that does not exist: no keyring can answer, and none on this machine is
    // touched.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brelvix-test-bus");
}

// The real keyring layer reports a keyring it cannot reach as absent, so the session falls back
// as it should, and never keeps the secret anywhere else in its place. A removal stays undone:
// without a session bus, a keyring an earlier desktop session filled may still hold the secret.
// It says so once per run, however many calls fail.
void TestSecretStore::keyringThatCannotBeReachedKeepsNothing()
{
    const MessageCapture log;
    KeyringSecretStore keyring(QStringLiteral("brelvix-test"));
    QObject context;

    QList<bool> removed;
    QList<bool> written;
    QList<SecretStore::ReadResult> read;
    for (int round = 0; round < 3; ++round) {
        keyring.remove(Key, &context, [&](bool done) { removed.append(done); });
        keyring.write(Key, Secret, &context, [&](bool stored) { written.append(stored); });
        // Calls are answered in their order: the read comes last.
        keyring.read(Key, &context,
                     [&](const SecretStore::ReadResult &result) { read.append(result); });
    }
    QTRY_COMPARE(read.size(), 3);
    QCOMPARE(removed, (QList<bool>{false, false, false}));
    QCOMPARE(written, (QList<bool>{false, false, false}));
    for (const SecretStore::ReadResult &result : std::as_const(read)) {
        QCOMPARE(result.status, SecretStore::Status::Unavailable);
        QCOMPARE(result.value, QString());
    }
    QCOMPARE(log.containing(QStringLiteral("keyring")).size(), 1);
    QCOMPARE(log.containing(QStringLiteral("No keyring available (delete")).size(), 1);

    QCOMPARE(filesContaining(Secret), QStringList());
}

void TestSecretStore::keyringReportsFromTheEventLoop_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("insideTheCall"); // the job ends inside the call that starts it
    QTest::addColumn<QString>("outcome");

    for (const bool inside : {true, false}) {
        const char *when = inside ? "inside the call" : "from the keyring's signal";
        QTest::addRow("read, %s", when) << "read" << inside << "not found";
        QTest::addRow("write, %s", when) << "write" << inside << "stored";
        QTest::addRow("remove, %s", when) << "remove" << inside << "removed";
    }
}

// The keyring's answer reaches its caller from the event loop, never inside the call or the
// keyring library's signal that ended the job: whoever emitted it has returned and set what it
// sets next, so the caller (the session restore, a sign-out's removal) finds its state whole.
void TestSecretStore::keyringReportsFromTheEventLoop()
{
    QFETCH(QString, operation);
    QFETCH(bool, insideTheCall);
    QFETCH(QString, outcome);

    HandDrivenKeyring keyring(QStringLiteral("brelvix-test"));
    keyring.finishInsideTheCall = insideTheCall;
    QObject context;
    bool emitterReturned = false;
    QList<bool> emitterReturnedAtReport;
    QString reported;
    const auto report = [&](const QString &what) {
        emitterReturnedAtReport.append(emitterReturned);
        reported = what;
    };
    const auto kept = [&](const QString &what) {
        return [&report, what](bool done) {
            report(done ? what : QStringLiteral("failed"));
        };
    };

    if (operation == "read") {
        keyring.read(Key, &context, [&](const SecretStore::ReadResult &result) {
            report(result.status == SecretStore::Status::NotFound ? QStringLiteral("not found")
                                                                  : QStringLiteral("other"));
        });
    } else if (operation == "write") {
        keyring.write(Key, Secret, &context, kept(QStringLiteral("stored")));
    } else {
        keyring.remove(Key, &context, kept(QStringLiteral("removed")));
    }
    if (!insideTheCall) {
        QCOMPARE(keyring.started.size(), 1);
        QVERIFY(emitterReturnedAtReport.isEmpty());
        finish(keyring.started.first());
    }
    emitterReturned = true;

    QTRY_COMPARE(emitterReturnedAtReport.size(), 1);
    QCOMPARE(emitterReturnedAtReport.first(), true);
    QCOMPARE(reported, outcome);
}

BRELVIX_TEST_MAIN(TestSecretStore)
#include "tst_secretStore.moc"
