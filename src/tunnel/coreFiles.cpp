#include "coreFiles.h"

#include "config.h"
#include "log.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <stdexcept>

bool writeConfig(const QString &path, const QByteArray &document)
{
    if (path.isEmpty() || document.isEmpty() || !writeConfigText(path, document)) {
        // The document of an earlier selection would connect other nodes than those loaded.
        if (!path.isEmpty())
            QFile::remove(path);
        Debugger() << "Failed to write config.json";
        return false;
    }
    Debugger() << "Config updated successfully";
    return true;
}

CoreFiles::CoreFiles()
{
    try {
        m_documentPath = QDir(ensureAppDataDir()).filePath(QStringLiteral("config.json"));
        Debugger() << "configFile set to " << m_documentPath;
        if (QFile::exists(m_documentPath) && !QFile::remove(m_documentPath))
            Warner() << "Failed to remove an earlier config.json";
    } catch (const std::runtime_error &error) {
        Debugger() << error.what();
    }
}

bool CoreFiles::writeDocument(const QByteArray &document)
{
    m_hasDocument = writeConfig(m_documentPath, document);
    return m_hasDocument;
}

void CoreFiles::removeDocument()
{
    m_hasDocument = false;
    if (!m_documentPath.isEmpty() && QFile::exists(m_documentPath)
        && !QFile::remove(m_documentPath))
        Warner() << "Failed to remove config.json";
}

void CoreFiles::removeCache()
{
    const QString cacheFile =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("cache.db"));
    for (const QString &path :
         {cacheFile, cacheFile + QStringLiteral("-shm"), cacheFile + QStringLiteral("-wal")}) {
        if (QFile::exists(path) && !QFile::remove(path))
            Warner() << "Failed to remove sing-box cache file: " << path;
    }
}
