#include "harness.h"

#include "appInfo.h"
#include "utils.h"

#include <QDesktopServices>
#include <QQmlContext>

namespace {

// Every scheme the interface may hand to the desktop: the web, mail and the payment apps a
// checkout names. An unlisted scheme would reach the desktop's own handler.
const QStringList CapturedSchemes{
    QStringLiteral("http"),      QStringLiteral("https"),   QStringLiteral("file"),
    QStringLiteral("mailto"),    QStringLiteral("tel"),     QStringLiteral("ftp"),
    QStringLiteral("alipay"),    QStringLiteral("alipays"), QStringLiteral("weixin"),
    QStringLiteral("wechat"),    QStringLiteral("tg"),      QStringLiteral("data"),
    QStringLiteral("javascript")};

} // namespace

Harness::Harness(QObject *parent) : QObject(parent)
{
    for (const QString &scheme : CapturedSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "captureUrl");
}

Harness::~Harness()
{
    for (const QString &scheme : CapturedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

QString Harness::settingsFilePath() const
{
    return AppSettings::filePath();
}

void Harness::reset()
{
    for (const auto &[name, fake] : fakes())
        fake->reset();
    QSettings settings = AppSettings::create();
    settings.clear();
    settings.sync();
    if (!m_openedUrls.isEmpty()) {
        m_openedUrls.clear();
        emit openedUrlsChanged();
    }
}

QVariant Harness::readSetting(const QString &key) const
{
    return AppSettings::create().value(key);
}

void Harness::writeSetting(const QString &key, const QVariant &value)
{
    QSettings settings = AppSettings::create();
    settings.setValue(key, value);
    settings.sync();
}

void Harness::publish(QQmlContext *context)
{
    for (const auto &[name, fake] : fakes())
        context->setContextProperty(name, fake);
    context->setContextProperty(QStringLiteral("appInfo"), AppInfo::build());
    context->setContextProperty(QStringLiteral("harness"), this);
}

QList<std::pair<QString, FakeObject *>> Harness::fakes() const
{
    auto *self = const_cast<Harness *>(this);
    return {{QStringLiteral("auth"), &self->m_auth},
            {QStringLiteral("service"), &self->m_service},
            {QStringLiteral("subscription"), &self->m_subscription},
            {QStringLiteral("subscribeHandler"), &self->m_subscribeHandler},
            {QStringLiteral("store"), &self->m_store},
            {QStringLiteral("ticket"), &self->m_ticket},
            {QStringLiteral("announcement"), &self->m_announcement},
            {QStringLiteral("versionChecker"), &self->m_versionChecker},
            {QStringLiteral("qrCode"), &self->m_qrCode},
            {QStringLiteral("trayHandler"), &self->m_trayHandler}};
}

void Harness::captureUrl(const QUrl &url)
{
    m_openedUrls.append(url.toString());
    emit openedUrlsChanged();
}
