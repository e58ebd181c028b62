/*
 * Installs one process-wide Qt message handler for however many captures are alive and hands each
 * message to all of them. The first capture swaps the handler in and the last one puts the former
 * handler back. One mutex guards the capture list, the saved handler and the collected messages;
 * hooks and forwarding run after it is released.
 */
#include "messageCapture.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace {

// Messages come from the core's and the network's threads too.
QMutex &captureLock()
{
    static QMutex lock;
    return lock;
}

QList<MessageCapture *> activeCaptures;
QtMessageHandler handlerBefore = nullptr;

} // namespace

MessageCapture::MessageCapture(Written written) : m_written(std::move(written))
{
    m_clock.start();
    QMutexLocker locker(&captureLock());
    // A nested capture must not install again: it would save handle() itself as the former
    // handler, and forwarding would then call itself without end.
    if (activeCaptures.isEmpty())
        handlerBefore = qInstallMessageHandler(handle);
    activeCaptures.append(this);
}

MessageCapture::~MessageCapture()
{
    QMutexLocker locker(&captureLock());
    activeCaptures.removeOne(this);
    if (activeCaptures.isEmpty())
        qInstallMessageHandler(handlerBefore);
}

QList<CapturedMessage> MessageCapture::messages() const
{
    QMutexLocker locker(&captureLock());
    return m_messages;
}

QStringList MessageCapture::warnings() const
{
    QStringList texts;
    // messages() returns a copy taken under the lock, so this loop runs unlocked while other
    // threads may append.
    for (const CapturedMessage &message : messages()) {
        if (message.type == QtWarningMsg)
            texts.append(message.text);
    }
    return texts;
}

QStringList MessageCapture::all() const
{
    QStringList texts;
    for (const CapturedMessage &message : messages())
        texts.append(message.text);
    return texts;
}

QStringList MessageCapture::containing(const QString &text) const
{
    return all().filter(text);
}

QList<qint64> MessageCapture::timesOf(const QString &text) const
{
    QList<qint64> times;
    for (const CapturedMessage &message : messages()) {
        if (message.text.contains(text))
            times.append(message.atMs);
    }
    return times;
}

void MessageCapture::handle(QtMsgType type, const QMessageLogContext &context,
                            const QString &message)
{
    QtMessageHandler forwardTo = nullptr;
    // Hooks are copied out because the mutex is not recursive: one that wrote a message with it
    // held would deadlock.
    QList<std::pair<Written, CapturedMessage>> hooks;
    {
        QMutexLocker locker(&captureLock());
        for (MessageCapture *capture : std::as_const(activeCaptures)) {
            const CapturedMessage captured{type, message, capture->m_clock.elapsed()};
            capture->m_messages.append(captured);
            if (capture->m_written)
                hooks.append({capture->m_written, captured});
        }
        forwardTo = handlerBefore;
    }
    for (const auto &[written, captured] : std::as_const(hooks))
        written(captured);
    if (forwardTo)
        forwardTo(type, context, message);
}
