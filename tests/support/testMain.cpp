#include "testMain.h"

#include "secretStore.h"

#include <QDir>

TestProfile::TestProfile()
{
    const QString home = m_dir.path();
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home).filePath(QStringLiteral(".config"))));
    qputenv("XDG_DATA_HOME",
            QFile::encodeName(QDir(home).filePath(QStringLiteral(".local/share"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir(home).filePath(QStringLiteral(".cache"))));
}

void initTestApplication(QCoreApplication &app)
{
    Q_UNUSED(app);
    QCoreApplication::setOrganizationName(QStringLiteral("brelvix"));
    QCoreApplication::setApplicationName(QStringLiteral("brelvix"));
    // No test may reach the desktop keyring (or need a D-Bus session for it).
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
}
