// Holds the quit signals around a core child's fork, notes that the fork made a child, and sets
// the child up before its exec.
#include "childProcessSetup.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

sigset_t quitSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : QuitSignalNumbers)
        sigaddset(&set, number);
    return set;
}

namespace {

// In the child, as exec would: a quit signal the program handles ends the child (one that came
// since the fork is taken now), and one it ignores stays ignored. Not instrumented: the child may
// share the program's memory until exec, and dying here would leave its frame marked as poisoned
// in the address sanitizer's record of the program's stack.
[[gnu::no_sanitize_address]] void restoreQuitSignals(const sigset_t &mask)
{
    struct sigaction byDefault
    {
    };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (const int number : QuitSignalNumbers) {
        struct sigaction current
        {
        };
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(number, &byDefault, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

} // namespace

ChildMadeNote::~ChildMadeNote()
{
    close();
}

void ChildMadeNote::open()
{
    close();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_read = ends[0];
    m_write = ends[1];
}

// Not instrumented, as the rest of the child's set-up.
[[gnu::no_sanitize_address]] void ChildMadeNote::noteInChild() const
{
    if (m_write < 0)
        return;
    const char made = 1;
    // A note that did not go leaves the start told as the system's shortage: nothing to do here.
    [[maybe_unused]] const ssize_t written = ::write(m_write, &made, 1);
}

bool ChildMadeNote::childWasMade() const
{
    char made = 0;
    return m_read >= 0 && ::read(m_read, &made, 1) == 1;
}

void ChildMadeNote::close()
{
    for (int *end : {&m_read, &m_write}) {
        if (*end >= 0)
            ::close(*end);
        *end = -1;
    }
}

QuitSignalsHeld::QuitSignalsHeld()
{
    const sigset_t held = quitSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &held, &m_before);
}

QuitSignalsHeld::~QuitSignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}

[[gnu::no_sanitize_address]] void tieChildToParent(pid_t parent, const sigset_t &mask)
{
    restoreQuitSignals(mask);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    constexpr __u32 netAdmin = 1u << CAP_NET_ADMIN;
    if (::syscall(SYS_capget, &header, data) != 0 || (data[0].permitted & netAdmin) == 0)
        return;
    data[0].inheritable |= netAdmin;
    if (::syscall(SYS_capset, &header, data) == 0)
        ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
}
