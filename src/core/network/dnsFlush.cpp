/*
 * Asks systemd-resolved over the system bus to empty its cache, or calls the replacement function
 * when one is set. The choice is made anew on each flush, and the built-in flush reports failure
 * only in the log.
 */
#include "dnsFlush.h"

#include "log.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

namespace {

constexpr int FlushTimeoutMs = 3000;

// Holds the replacement in a local static, created on first use; an empty function selects the
// real flush.
std::function<void()> &flushOverride()
{
    static std::function<void()> flush;
    return flush;
}

bool isServiceMissing(const QDBusMessage &reply)
{
    const QString name = reply.errorName();
    return name == QLatin1StringView("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1StringView("org.freedesktop.DBus.Error.NameHasNoOwner");
}

void warnUnavailableOnce()
{
    static bool warned = false;
    if (!warned) {
        warned = true;
        Warner() << "DNS resolver cache flush is unavailable";
    }
}

void flushResolvedCaches()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        warnUnavailableOnce();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.resolve1"), QStringLiteral("/org/freedesktop/resolve1"),
        QStringLiteral("org.freedesktop.resolve1.Manager"), QStringLiteral("FlushCaches"));
    // Missing authorization then comes back as an error reply instead of waiting for a user's
    // answer.
    call.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, FlushTimeoutMs);
    if (reply.type() != QDBusMessage::ErrorMessage)
        return;
    // Other errors, a time-out among them, may pass, so they are logged each time.
    if (isServiceMissing(reply))
        warnUnavailableOnce();
    else
        Warner() << "DNS resolver cache flush returned false: " << reply.errorMessage();
}

} // namespace

namespace DnsFlush {

void flushSystemDnsCache()
{
    if (const auto &flush = flushOverride())
        flush();
    else
        flushResolvedCaches();
}

void setFlushFunction(std::function<void()> flush)
{
    flushOverride() = std::move(flush);
}

} // namespace DnsFlush
