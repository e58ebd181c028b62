#include "quitSignals.h"

#include "childProcessSetup.h"
#include "log.h"

#include <QObject>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

struct QuitSignal
{
    int number;
    // Asked a second time while the quit is under way, the signal ends the process at once:
    // a quit that hangs cannot hold the user who insists. A hangup is no insistence: a terminal
    // that goes sends it twice (from the shell, then from the kernel as the shell leaves).
    bool insists;
    // Set before any handler is installed, read by the handler only.
    bool handled = false;
};

std::array<QuitSignal, QuitSignalNumbers.size()> describedQuitSignals()
{
    std::array<QuitSignal, QuitSignalNumbers.size()> described{};
    for (std::size_t i = 0; i < QuitSignalNumbers.size(); ++i)
        described[i] = {QuitSignalNumbers[i], QuitSignalNumbers[i] != SIGHUP};
    return described;
}

std::array quitSignals = describedQuitSignals();

// The pipe's write end, for the handler; -1 until install() made one.
int signalWriteEnd = -1;

// What hold() holds back until install() lets it through.
sigset_t heldSignals;

bool insists(int number)
{
    for (const QuitSignal &signal : quitSignals) {
        if (signal.number == number)
            return signal.insists;
    }
    return false;
}

// Only async-signal-safe calls: the signal's number goes to the event loop as one byte, and once
// a signal that insists asked, those signals get their default action back for the next time. A
// hangup leaves them handled: a desktop that closes sends SIGTERM right after it, which must not
// cut the quit the hangup began.
void writeSignal(int number)
{
    const int savedErrno = errno;
    const char byte = char(number);
    (void)!::write(signalWriteEnd, &byte, 1);
    if (insists(number)) {
        struct sigaction byDefault
        {
        };
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        for (const QuitSignal &signal : quitSignals) {
            if (signal.handled && signal.insists)
                ::sigaction(signal.number, &byDefault, nullptr);
        }
    }
    errno = savedErrno;
}

// A signal the program was started with ignored (`nohup`, a background job of a script) is the
// starter's choice and stays ignored.
bool startedIgnored(int number)
{
    struct sigaction current
    {
    };
    return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

namespace QuitSignals {

void hold()
{
    const sigset_t quit = quitSignalSet();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &quit, &before);
    sigemptyset(&heldSignals);
    for (const QuitSignal &signal : quitSignals) {
        if (!sigismember(&before, signal.number))
            sigaddset(&heldSignals, signal.number);
    }
}

bool install(QObject *context, std::function<void()> quit)
{
    // Handled from here on, or ending the process as before where they could not be.
    const auto letThrough = qScopeGuard([] {
        ::pthread_sigmask(SIG_UNBLOCK, &heldSignals, nullptr);
        sigemptyset(&heldSignals);
    });
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        Warner() << "The end-of-session signals cannot be handled: " << strerror(errno);
        return false;
    }
    signalWriteEnd = ends[1];
    auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [readEnd = ends[0], quit = std::move(quit)] {
                         char number = 0;
                         bool received = false;
                         while (::read(readEnd, &number, 1) == 1)
                             received = true;
                         if (!received)
                             return;
                         Debugger() << "Signal " << int(number) << " received: quitting";
                         quit();
                     });

    struct sigaction action
    {
    };
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    for (QuitSignal &signal : quitSignals) {
        signal.handled = !startedIgnored(signal.number);
        if (signal.handled)
            sigaddset(&action.sa_mask, signal.number);
    }
    action.sa_flags = SA_RESTART;
    for (const QuitSignal &signal : quitSignals) {
        if (!signal.handled) {
            Debugger() << "The signal " << signal.number << " stays ignored, as it was at start";
            continue;
        }
        if (::sigaction(signal.number, &action, nullptr) != 0) {
            Warner() << "The signal " << signal.number << " cannot be handled: " << strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace QuitSignals
