#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// One message as it was written, with the milliseconds since its capture began.
struct CapturedMessage
{
    QtMsgType type = QtDebugMsg;
    QString text;
    qint64 atMs = 0;
};

// Collects the messages written through Qt's message handler while it lives, from any thread, and
// still hands each one on to the handler that was there before (the test log, where
// QTest::ignoreMessage and failOnWarning see it). Captures may nest: each one alive collects.
class MessageCapture
{
public:
    // Called with each message as it is written: on the writer's thread, before the write
    // returns, outside any lock (it may write messages itself). It is called on a copy, so
    // whatever it keeps between calls lives outside it.
    using Written = std::function<void(const CapturedMessage &)>;

    explicit MessageCapture(Written written = {});
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    [[nodiscard]] QList<CapturedMessage> messages() const;
    [[nodiscard]] QStringList warnings() const;
    [[nodiscard]] QStringList all() const;
    // Messages of any level that contain text.
    [[nodiscard]] QStringList containing(const QString &text) const;
    // When the messages that contain text were written.
    [[nodiscard]] QList<qint64> timesOf(const QString &text) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QElapsedTimer m_clock;
    Written m_written;
    QList<CapturedMessage> m_messages;
};
