#include "displayLoss.h"

#include "log.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>
#include <pthread.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace DisplayLoss {

namespace {

// The GUI thread may itself be waiting for the render thread (to draw a frame) and so never
// hear of the break: past this, the render thread ends the process itself.
constexpr std::chrono::seconds GuiThreadBound{5};

std::atomic<bool> watching{false};
// Set by whichever thread ends the process.
std::atomic<bool> ending{false};
xcb_connection_t *watchedConnection = nullptr;
pthread_t guiThread;
XIOErrorHandler handlerBefore = nullptr;

bool onGuiThread()
{
    return pthread_equal(pthread_self(), guiThread) != 0;
}

// Runs once; a display error met by the end's own work ends the process at once.
[[noreturn]] void endOnce()
{
    if (ending.exchange(true))
        std::_Exit(1);
    Warner() << "The display is gone: the program ends";
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    std::fflush(nullptr);
    std::_Exit(1);
}

// Another thread than the GUI thread (the scene's render thread) leaves the end to the GUI
// thread, which hears of the break from its own connection too, and waits while it ends the
// program. A GUI thread that has not begun the end within the bound waits for this one, which
// then ends the process itself.
[[noreturn]] void waitForTheGuiThreadsEnd()
{
    const auto bound = std::chrono::steady_clock::now() + GuiThreadBound;
    while (!ending.load() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ending.exchange(true)) {
        Warner() << "The display is gone and the interface does not answer: the program ends";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    for (;;)
        ::pause();
}

// Xlib calls this on whichever thread found the connection broken, and ends the process when it
// returns.
int onDisplayError(Display *)
{
    if (onGuiThread())
        endOnce();
    waitForTheGuiThreadsEnd();
}

// Qt's platform plugin ends the process with exit(1) from the GUI thread once it finds the
// connection broken. Registered after the objects the interface shows exist, this runs before
// their destructors.
void onExit()
{
    if (watching.load() && onGuiThread() && xcb_connection_has_error(watchedConnection) != 0)
        endOnce();
}

} // namespace

Watch::Watch()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    static const bool exitHooked = std::atexit(onExit) == 0;
    if (!exitHooked)
        Warner() << "The end for a display that goes cannot be set up";
    guiThread = pthread_self();
    watchedConnection = x11->connection();
    handlerBefore = XSetIOErrorHandler(onDisplayError);
    watching = true;
    m_watching = true;
}

Watch::~Watch()
{
    if (!m_watching)
        return;
    watching = false;
    XSetIOErrorHandler(handlerBefore);
}

} // namespace DisplayLoss
