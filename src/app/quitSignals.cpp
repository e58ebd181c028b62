#include "quitSignals.h"

#include "log.h"

#include <QObject>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array QuitSignalNumbers{SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 until install() made one.
int signalWriteEnd = -1;

// Only async-signal-safe calls: the signal's number goes to the event loop as one byte.
void writeSignal(int number)
{
    const int savedErrno = errno;
    const char byte = char(number);
    (void)!::write(signalWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

namespace QuitSignals {

bool install(QObject *context, std::function<void()> quit)
{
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
    action.sa_flags = SA_RESTART;
    for (const int number : QuitSignalNumbers) {
        if (::sigaction(number, &action, nullptr) != 0) {
            Warner() << "The signal " << number << " cannot be handled: " << strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace QuitSignals
