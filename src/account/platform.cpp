/*
 * Gathers what backend requests say about the client. Platform reads the settings, the system
 * locale and the network interfaces, then passes plain values to PlatformRules, whose functions
 * decide from their arguments alone and can run without a real machine state.
 */
#include "platform.h"

#include "buildConfig.h"
#include "utils.h"

#include <QLocale>
#include <QNetworkInterface>

using namespace Qt::Literals::StringLiterals;

namespace PlatformRules {

namespace {

// Folds case and separator first, so one set of markers matches each spelling: "zh_TW" becomes
// "zh-tw" and gives "zh-Hant", "zh_CN" gives "zh", and "de_DE" gives "en".
QString languageOfLocale(const QString &localeName)
{
    const QString name = QString(localeName).replace(u'_', u'-').toLower();
    if (!name.startsWith("zh"_L1))
        return u"en"_s;
    for (const auto marker : {"tw"_L1, "hk"_L1, "mo"_L1, "hant"_L1}) {
        if (name.contains(marker))
            return u"zh-Hant"_s;
    }
    return u"zh"_s;
}

} // namespace

QString displayLanguage(const QString &storedLanguage, bool preferenceSaved,
                        const QString &systemLocaleName)
{
    // An empty or unfamiliar stored value is not known, so it falls through to the system locale
    // just as an unsaved "en" does.
    const bool known =
        storedLanguage == "zh"_L1 || storedLanguage == "en"_L1 || storedLanguage == "zh-Hant"_L1;
    // An "en" that the user never chose is only the old default, so the system decides.
    if (known && (storedLanguage != "en"_L1 || preferenceSaved))
        return storedLanguage;
    return languageOfLocale(systemLocaleName);
}

QString firstIPv4Address(const QList<InterfaceFacts> &interfaces)
{
    // List order decides: the first IPv4 address of the first usable interface wins, and an
    // interface with only IPv6 addresses is passed over.
    for (const InterfaceFacts &facts : interfaces) {
        if (!facts.up || !facts.running || facts.loopback)
            continue;
        for (const QHostAddress &address : facts.addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                return address.toString();
        }
    }
    return u"127.0.0.1"_s;
}

} // namespace PlatformRules

QString Platform::displayLanguage()
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(u"Language"_s);
    // With no stored entry this is an empty string, which the rule treats as no choice made.
    const QString stored = settings.value(u"language"_s).toString();
    const bool preferenceSaved = settings.value(u"languagePreferenceSaved"_s, false).toBool();
    settings.endGroup();
    return PlatformRules::displayLanguage(stored, preferenceSaved, QLocale::system().name());
}

QString Platform::publicIpAddress()
{
    QList<PlatformRules::InterfaceFacts> interfaces;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        PlatformRules::InterfaceFacts facts;
        facts.up = flags.testFlag(QNetworkInterface::IsUp);
        facts.running = flags.testFlag(QNetworkInterface::IsRunning);
        facts.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            facts.addresses.append(entry.ip());
        interfaces.append(facts);
    }
    return PlatformRules::firstIPv4Address(interfaces);
}

QString Platform::userAgent()
{
    // The backend knows this client by the platform word of the product it was first built for.
    return QStringLiteral("%1/%2 (windows)")
        .arg(QString::fromUtf8(BuildConfig::AppName), QString::fromUtf8(BuildConfig::Version));
}
