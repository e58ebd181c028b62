#include "messageCapture.h"

namespace {
MessageCapture *activeCapture = nullptr;
}

MessageCapture::MessageCapture() : m_previous(qInstallMessageHandler(handle))
{
    activeCapture = this;
}

MessageCapture::~MessageCapture()
{
    activeCapture = nullptr;
    qInstallMessageHandler(m_previous);
}

QStringList MessageCapture::containing(const QString &text) const
{
    return m_all.filter(text);
}

void MessageCapture::handle(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (!activeCapture)
        return;
    activeCapture->m_all.append(message);
    if (type == QtWarningMsg)
        activeCapture->m_warnings.append(message);
}
