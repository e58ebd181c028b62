#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// Facts about the running client that the backend requests carry: the display language, a local
// IPv4 address and the User-Agent text.
class Platform
{
public:
    // "en", "zh" or "zh-Hant": the language the user chose, else the system locale's.
    [[nodiscard]] static QString displayLanguage();
    // The first IPv4 address of an up and running non-loopback interface, else "127.0.0.1".
    [[nodiscard]] static QString publicIpAddress();
    // "Brelvix VPN/1.3.3 (windows)".
    [[nodiscard]] static QString userAgent();
};

// The rules behind Platform, free of settings and network interfaces.
namespace PlatformRules {

[[nodiscard]] QString displayLanguage(const QString &storedLanguage, bool preferenceSaved,
                                      const QString &systemLocaleName);

struct InterfaceFacts
{
    bool up = false;
    bool running = false;
    bool loopback = false;
    QList<QHostAddress> addresses;
};

[[nodiscard]] QString firstIPv4Address(const QList<InterfaceFacts> &interfaces);

} // namespace PlatformRules
