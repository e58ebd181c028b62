/*
 * Queues inotify events for one path and drains them to tell whether any came.
 */
#include "fileOpenWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

FileOpenWatch::FileOpenWatch(const QString &path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd >= 0
        && inotify_add_watch(m_fd, path.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileOpenWatch::~FileOpenWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileOpenWatch::touched() const
{
    alignas(inotify_event) char events[4096];
    bool any = false;
    // On an empty queue the non-blocking read fails rather than waits, which ends the loop;
    // descriptor -1 gives false.
    while (::read(m_fd, events, sizeof events) > 0)
        any = true;
    return any;
}
