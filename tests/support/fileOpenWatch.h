#pragma once

#include <QString>

// Whether anything opens or reads a file, seen by inotify: a probe that a test offers to code that
// must never load it.
class FileOpenWatch
{
public:
    explicit FileOpenWatch(const QString &path);
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch &) = delete;
    FileOpenWatch &operator=(const FileOpenWatch &) = delete;

    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // Whether the file was opened or read since the last call.
    [[nodiscard]] bool touched() const;

private:
    int m_fd;
};
