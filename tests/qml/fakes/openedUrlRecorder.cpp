#include "openedUrlRecorder.h"

#include <QDesktopServices>

namespace {

// Every scheme the interface may hand to the desktop: the web, mail and the payment apps a
// checkout names. An unlisted scheme would reach the desktop's own handler.
const QStringList RecordedSchemes{
    QStringLiteral("http"),      QStringLiteral("https"),   QStringLiteral("file"),
    QStringLiteral("mailto"),    QStringLiteral("tel"),     QStringLiteral("ftp"),
    QStringLiteral("alipay"),    QStringLiteral("alipays"), QStringLiteral("weixin"),
    QStringLiteral("wechat"),    QStringLiteral("tg"),      QStringLiteral("data"),
    QStringLiteral("javascript")};

} // namespace

OpenedUrlRecorder::OpenedUrlRecorder(QObject *parent) : QObject(parent)
{
    for (const QString &scheme : RecordedSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "record");
}

OpenedUrlRecorder::~OpenedUrlRecorder()
{
    for (const QString &scheme : RecordedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void OpenedUrlRecorder::clear()
{
    if (m_urls.isEmpty())
        return;
    m_urls.clear();
    emit urlsChanged();
}

void OpenedUrlRecorder::record(const QUrl &url)
{
    m_urls.append(url.toString());
    emit urlsChanged();
}
