// Under X a Qt Quick window shows its own colour from the moment it is mapped, before it has
// drawn a frame: the first picture of the program is never the server's black.
#include "answerWait.h"
#include "firstFrameBackground.h"
#include "testMain.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// A connection of its own, so the server is asked while the program's event loop stands still
// and the window can draw nothing.
class Server
{
public:
    Server() : m_connection(xcb_connect(nullptr, nullptr)) { }
    ~Server() { xcb_disconnect(m_connection); }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool isMapped(xcb_window_t window) const
    {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> reply(
            xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
            &free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The colour shown at that point of the window, 0xRRGGBB; -1 when it cannot be read.
    qint64 pixel(xcb_window_t window, QPoint at) const
    {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> reply(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                              qint16(at.x()), qint16(at.y()), 1, 1, ~0U),
                                nullptr),
            &free);
        if (!reply || xcb_get_image_data_length(reply.get()) < 4)
            return -1;
        const uint8_t *data = xcb_get_image_data(reply.get());
        return qint64(data[2]) << 16 | qint64(data[1]) << 8 | data[0];
    }

private:
    xcb_connection_t *m_connection;
};

} // namespace

class TestFirstFrameBackground : public QObject
{
    Q_OBJECT

private slots:
    void mappedWindowShowsItsColourBeforeItsFirstFrame()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
        FirstFrameBackground::install(*qGuiApp);
        Server server;

        QQuickWindow window;
        window.setColor(QColor(0xee, 0xf2, 0xf8));
        window.resize(120, 80);
        window.show();
        xcb_flush(x11->connection());

        const auto id = xcb_window_t(window.winId());
        QDeadlineTimer deadline(AnswerWaitMs);
        while (!server.isMapped(id) && !deadline.hasExpired())
            QTest::qSleep(5);
        QVERIFY(server.isMapped(id));
        QCOMPARE(server.pixel(id, {60, 40}), 0xeef2f8);

        // A new colour (another theme) is the background from then on.
        window.setColor(QColor(0x18, 0x18, 0x18));
        window.hide();
        xcb_flush(x11->connection());
        window.show();
        xcb_flush(x11->connection());
        deadline.setRemainingTime(AnswerWaitMs);
        while (!server.isMapped(id) && !deadline.hasExpired())
            QTest::qSleep(5);
        QVERIFY2(server.isMapped(id), "the window was never mapped again");
        QCOMPARE(server.pixel(id, {60, 40}), 0x181818);
    }
};

BRELVIX_TEST_MAIN_WITH(QGuiApplication, TestFirstFrameBackground)

#include "tst_firstFrameBackground.moc"
