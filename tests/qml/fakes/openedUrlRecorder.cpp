#include "openedUrlRecorder.h"

#include "desktopOpener.h"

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
    DesktopOpener::getInstance()->setLauncher(
        [this](const QUrl &url, const std::function<void(bool)> &done) {
            record(url);
            done(m_desktopOpens);
        });
}

OpenedUrlRecorder::~OpenedUrlRecorder()
{
    for (const QString &scheme : RecordedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
    DesktopOpener::getInstance()->setLauncher({});
}

void OpenedUrlRecorder::clear()
{
    m_desktopOpens = true;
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
