#pragma once

#include <QString>

// A file without a name, for a copy no other process can reach or swap and that ends with this
// process however it ends: it lives in memory only, needing no room on any disk, or where that is
// refused in a folder given. It is reached under a path of its own while this lives. Invalid where
// the platform gives no such file (a sandbox that refuses the call) or no path that reaches it (no
// /proc).
class MemoryFile
{
public:
    MemoryFile();
    // Or a file without a name in folder, for where files in memory are refused: it goes with
    // its last descriptor, whatever ends the process. Invalid where the folder's file system
    // gives none.
    explicit MemoryFile(const QString &folder);
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    [[nodiscard]] bool isValid() const { return m_descriptor >= 0; }
    [[nodiscard]] int descriptor() const { return m_descriptor; }
    [[nodiscard]] QString path() const { return m_path; }

private:
    void reach(int descriptor);

    int m_descriptor = -1;
    QString m_path;
};
