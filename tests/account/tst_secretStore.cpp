#include "messageCapture.h"
#include "secretStore.h"
#include "testMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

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

} // namespace

class TestSecretStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyringThatCannotBeReachedKeepsNothing();
};

void TestSecretStore::initTestCase()
{
    // A session bus that does not exist: no keyring can answer, and none on this machine is
    // touched.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brelvix-test-bus");
}

// The real keyring layer reports a keyring it cannot reach as absent, so the session falls back
// as it should, and never keeps the secret anywhere else in its place. It says so once per run,
// however many calls fail.
void TestSecretStore::keyringThatCannotBeReachedKeepsNothing()
{
    const MessageCapture log;
    KeyringSecretStore keyring(QStringLiteral("brelvix-test"));
    QObject context;

    QList<bool> written;
    QList<SecretStore::ReadResult> read;
    for (int round = 0; round < 3; ++round) {
        keyring.write(Key, Secret, &context, [&](bool stored) { written.append(stored); });
        keyring.remove(Key);
        // Calls are answered in their order: the read comes last.
        keyring.read(Key, &context,
                     [&](const SecretStore::ReadResult &result) { read.append(result); });
    }
    QTRY_COMPARE(read.size(), 3);
    QCOMPARE(written, (QList<bool>{false, false, false}));
    for (const SecretStore::ReadResult &result : std::as_const(read)) {
        QCOMPARE(result.status, SecretStore::Status::Unavailable);
        QCOMPARE(result.value, QString());
    }
    QCOMPARE(log.containing(QStringLiteral("keyring")).size(), 1);
    QCOMPARE(log.containing(QStringLiteral("No keyring available")).size(), 1);

    QCOMPARE(filesContaining(Secret), QStringList());
}

BRELVIX_TEST_MAIN(TestSecretStore)
#include "tst_secretStore.moc"
