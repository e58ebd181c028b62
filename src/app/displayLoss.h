#pragma once

// When the X server goes away under the program (a session that dies, a dropped forwarded
// display), Qt's platform plugin ends the process with exit(1) from the GUI thread's event
// processing, and the scene's render thread, inside Xlib, would end it too, at the same time.
// exit() would then run the static destructors of the objects the interface shows while the
// engine still evaluates bindings on them. Instead the program ends once, on the GUI thread: it
// writes what any quit writes (the application's aboutToQuit: the core stopped, the settings
// written) and leaves with status 1 at once, so nothing the interface shows is destroyed under
// it. The render thread waits meanwhile; the window is not torn down, since its renderer belongs
// to that thread, held in the dead connection. Where the GUI thread is itself held waiting for a
// frame, the render thread ends the process with status 1 after a bound, without those writes.
namespace DisplayLoss {

// While it lives (the program's event loop), a display that goes ends the program so. Does
// nothing on a platform other than X11.
class Watch
{
public:
    Watch();
    ~Watch();
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

private:
    bool m_watching = false;
};

} // namespace DisplayLoss
