#pragma once

#include <QString>

// A file that lives in memory only, for a copy that must need no room on any disk, reached under
// a path of its own while this lives. Invalid where the platform gives no such file (a sandbox
// that refuses the call) or no path that reaches it (no /proc).
class MemoryFile
{
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    [[nodiscard]] bool isValid() const { return m_descriptor >= 0; }
    [[nodiscard]] int descriptor() const { return m_descriptor; }
    [[nodiscard]] QString path() const { return m_path; }

private:
    int m_descriptor = -1;
    QString m_path;
};
