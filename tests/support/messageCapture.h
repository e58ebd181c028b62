#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the messages written through Qt's message handler while it lives.
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    [[nodiscard]] QStringList warnings() const { return m_warnings; }
    [[nodiscard]] QStringList all() const { return m_all; }
    // Messages of any level that contain text.
    [[nodiscard]] QStringList containing(const QString &text) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous;
    QStringList m_warnings;
    QStringList m_all;
};
