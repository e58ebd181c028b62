// The core's files in the application-data folder: its document and its cache.
#pragma once

#include <QByteArray>
#include <QString>

// The files the core runs on in the application-data folder: its document, config.json, which
// lists the account's node credentials and the control secret, and its cache.
class CoreFiles
{
public:
    // An earlier run's document may list another account's nodes: only a selection of this run
    // writes the one the core starts on, so it goes here.
    CoreFiles();

    [[nodiscard]] QString documentPath() const { return m_documentPath; }
    // The document holds what this run wrote last and has not failed to replace or removed since.
    [[nodiscard]] bool hasDocument() const { return m_hasDocument; }
    // Writes the compact document whole; false when it could not, which leaves none at all.
    bool writeDocument(const QByteArray &document);
    // The core can no longer start on the nodes the document lists (a sign-in change, a
    // selection without any). False while it stays.
    bool removeDocument();
    // As removeDocument, for an account signed out: a document the folder keeps is owed its
    // removal (told, recorded for the next start, tried again at quit).
    void removeSignedOutDocument();
    // At start, and at quit while owed: the document an earlier sign-out or run left goes; an
    // owed removal lands once it is gone. False while it stays.
    static bool removeEarlierDocument();
    // The core's cache file and its two companions, at the path the document declares.
    static void removeCache();

private:
    QString m_documentPath;
    bool m_hasDocument = false;
};

// Writes the compact document to path as a whole (temporary file, then rename); an empty one is
// never written. On failure, including a short write, the path holds no document at all, so the
// core cannot start on a truncated or stale one.
[[nodiscard]] bool writeConfig(const QString &path, const QByteArray &document);
