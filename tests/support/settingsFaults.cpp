/*
 * Supplies tests with the preload libraries' paths, which the build defines, and with helpers to
 * plant settings files and find or remove their damaged copies.
 */
#include "settingsFaults.h"

#include <QDir>
#include <QFileInfo>

QString noMemoryFilesPreload()
{
    return QStringLiteral(BRELVIX_NO_MEMORY_FILES_PATH);
}

QString cutWritesPreload()
{
    return QStringLiteral(BRELVIX_CUT_WRITES_PATH);
}

void preloadInto(QProcessEnvironment &environment, const QString &library)
{
    environment.insert(QStringLiteral("LD_PRELOAD"), library);
    // Appended after a colon, the separator of these options, so those already set are kept.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS"))
                           + QStringLiteral(":verify_asan_link_order=0"));
}

bool writeWholeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // QFile buffers writes, so a full disk may show only at the flush.
    return QDir().mkpath(QFileInfo(path).absolutePath())
        && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size() && file.flush();
}

QStringList damagedCopiesOf(const QString &file)
{
    const QFileInfo info(file);
    // Without Hidden, copies of a file whose name starts with a dot would be missed.
    return info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")},
                                QDir::Files | QDir::Hidden);
}

void removeDamagedCopiesOf(const QString &file)
{
    const QDir folder = QFileInfo(file).dir();
    for (const QString &name : damagedCopiesOf(file))
        QFile::remove(folder.filePath(name));
}
