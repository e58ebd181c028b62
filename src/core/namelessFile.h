#pragma once

#include <QString>

// A file without a name, in memory or on a disk, for a copy no other process can reach or swap
// and that ends with this process however it ends. It is reached under a path of its own while
// this lives. Invalid where the platform gives no such file (a sandbox that refuses the call) or
// no path that reaches it (no /proc).
class NamelessFile
{
public:
    // In memory only, needing no room on any disk.
    NamelessFile();
    // On the disk of folder, for where files in memory are refused: it goes with its last
    // descriptor, whatever ends the process. Invalid where the folder's file system gives none.
    explicit NamelessFile(const QString &folder);
    ~NamelessFile();
    NamelessFile(const NamelessFile &) = delete;
    NamelessFile &operator=(const NamelessFile &) = delete;

    [[nodiscard]] bool isValid() const { return m_descriptor >= 0; }
    [[nodiscard]] int descriptor() const { return m_descriptor; }
    [[nodiscard]] QString path() const { return m_path; }

private:
    void reach(int descriptor);

    int m_descriptor = -1;
    QString m_path;
};
