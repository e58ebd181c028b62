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
// as it should, and never keeps the secret anywhere else in its place.
void TestSecretStore::keyringThatCannotBeReachedKeepsNothing()
{
    KeyringSecretStore keyring(QStringLiteral("brelvix-test"));

    QVERIFY(!keyring.write(Key, Secret));
    const SecretStore::ReadResult read = keyring.read(Key);
    QCOMPARE(read.status, SecretStore::Status::Unavailable);
    QCOMPARE(read.value, QString());
    QVERIFY(!keyring.remove(Key));

    QCOMPARE(filesContaining(Secret), QStringList());
}

BRELVIX_TEST_MAIN(TestSecretStore)
#include "tst_secretStore.moc"
