#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A named pipe offered to code that must never open it. A reader would wait in its open for a
// writer for good, freezing the thread it runs on; the probe lets every reader through at once
// (it opens the writing end and closes it, so the reader finds the file empty) and says one came.
// Header-only, as the interface tests' harness uses it too.
class FifoProbe
{
public:
    // The pipe at path, which must not exist yet.
    explicit FifoProbe(const QString &path)
        : m_path(path)
        , m_valid(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
    {
        if (m_valid)
            m_watch = std::thread([this] { letReadersThrough(); });
    }

    ~FifoProbe()
    {
        m_stop = true;
        if (m_watch.joinable())
            m_watch.join();
        if (m_valid)
            ::unlink(QFile::encodeName(m_path).constData());
    }

    FifoProbe(const FifoProbe &) = delete;
    FifoProbe &operator=(const FifoProbe &) = delete;

    [[nodiscard]] bool valid() const { return m_valid; }
    [[nodiscard]] QString path() const { return m_path; }
    // Whether anything opened the pipe since the last call.
    [[nodiscard]] bool opened() { return m_opened.exchange(false); }

private:
    // A writer's open that must not wait succeeds only while a reader has the pipe open or waits
    // in its own open; it then lets that reader go on.
    void letReadersThrough()
    {
        const QByteArray name = QFile::encodeName(m_path);
        while (!m_stop) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QString m_path;
    bool m_valid;
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_stop{false};
    std::thread m_watch;
};
