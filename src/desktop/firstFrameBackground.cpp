#include "firstFrameBackground.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>

#include <xcb/xcb.h>

namespace {

void paintNativeBackground(QQuickWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window->handle())
        return;
    // A pixel value is cut to the window's depth: the alpha byte counts only in a 32-bit window.
    const uint32_t pixel = window->color().rgba();
    xcb_change_window_attributes(x11->connection(), xcb_window_t(window->winId()),
                                 XCB_CW_BACK_PIXEL, &pixel);
}

class SurfaceWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    // The native window exists from here on and is mapped only later, when it is shown.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface
            && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
                == QPlatformSurfaceEvent::SurfaceCreated) {
            if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
                paintNativeBackground(window);
                connect(window, &QQuickWindow::colorChanged, this, &SurfaceWatcher::repaintSender,
                        Qt::UniqueConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void repaintSender()
    {
        if (auto *window = qobject_cast<QQuickWindow *>(sender()))
            paintNativeBackground(window);
    }
};

} // namespace

namespace FirstFrameBackground {

void install(QGuiApplication &app)
{
    // Only windows of the X platform are X windows (the offscreen one answers as X11 too).
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return;
    app.installEventFilter(new SurfaceWatcher(&app));
}

} // namespace FirstFrameBackground
