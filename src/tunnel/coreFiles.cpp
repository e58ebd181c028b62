// Writes and removes the core's document and cache, and owes a removal that failed.
#include "coreFiles.h"

#include "config.h"
#include "log.h"
#include "settingsWrites.h"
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

namespace {

QString documentPathInDataFolder()
{
    try {
        return QDir(ensureAppDataDir()).filePath(QStringLiteral("config.json"));
    } catch (const std::runtime_error &error) {
        Debugger() << error.what();
        return {};
    }
}

bool removeFileAt(const QString &path)
{
    return !QFile::exists(path) || QFile::remove(path);
}

// False while a document stays at path, or the part file a cut write of it left.
bool removeDocumentAt(const QString &path)
{
    if (path.isEmpty())
        return true;
    const bool documentGone = removeFileAt(path);
    return removeFileAt(partFilePath(path)) && documentGone;
}

} // namespace

CoreFiles::CoreFiles() : m_documentPath(documentPathInDataFolder())
{
    Debugger() << "configFile set to " << m_documentPath;
    if (!removeDocumentAt(m_documentPath))
        Warner() << "Failed to remove an earlier config.json";
}

bool CoreFiles::removeEarlierDocument()
{
    const QString path = documentPathInDataFolder();
    if (!removeDocumentAt(path))
        return false;
    SettingsWrites::getInstance()->coreDocumentRemovalLanded();
    return true;
}

bool CoreFiles::writeDocument(const QByteArray &document)
{
    m_hasDocument = writeConfig(m_documentPath, document);
    // The new document took the place of the one a sign-out left.
    if (m_hasDocument)
        SettingsWrites::getInstance()->coreDocumentRemovalLanded();
    return m_hasDocument;
}

bool CoreFiles::removeDocument()
{
    m_hasDocument = false;
    if (removeDocumentAt(m_documentPath)) {
        SettingsWrites::getInstance()->coreDocumentRemovalLanded();
        return true;
    }
    Warner() << "Failed to remove config.json";
    return false;
}

void CoreFiles::removeSignedOutDocument()
{
    if (!removeDocument())
        SettingsWrites::getInstance()->oweCoreDocumentRemoval(
            SettingsWrites::causeOfFailedWrite(m_documentPath));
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
