// A connection failure built as a value of its kind, and its kind's name for the interface.
#include "connectionFailure.h"

#include <QMetaEnum>

ConnectionFailure ConnectionFailure::general(const QString &text)
{
    return {Kind::General, text};
}

ConnectionFailure ConnectionFailure::portHeld(const QString &host, quint16 port)
{
    ConnectionFailure failure(
        Kind::PortHeld,
        QStringLiteral("Port %1 on %2 is in use by another program").arg(port).arg(host));
    failure.m_port = port;
    return failure;
}

ConnectionFailure ConnectionFailure::portUnchecked(const QString &host, quint16 port,
                                                   const QString &reason)
{
    // Host and reason go in through one two-argument call, which fills %2 and %3 in a single pass:
    // a percent sign followed by a digit inside the host is not taken for the place of the reason.
    ConnectionFailure failure(
        Kind::PortUnchecked,
        QStringLiteral("Could not check who holds port %1 on %2: %3").arg(port).arg(host, reason));
    failure.m_port = port;
    failure.m_reason = reason;
    return failure;
}

ConnectionFailure ConnectionFailure::lastCoreRunning()
{
    return {Kind::LastCoreRunning,
            QStringLiteral("The VPN of the last connection could not be stopped")};
}

ConnectionFailure ConnectionFailure::coreMissing(const QString &text)
{
    return {Kind::CoreMissing, text};
}

ConnectionFailure ConnectionFailure::coreSilent(const QString &text)
{
    return {Kind::CoreSilent, text};
}

ConnectionFailure ConnectionFailure::outOfResources(const QString &text)
{
    return {Kind::OutOfResources, text};
}

QVariantMap ConnectionFailure::record() const
{
    // The kind goes out as its enumerator's name, PortHeld as "PortHeld", so renaming an
    // enumerator changes what the interface receives.
    QVariantMap record{{QStringLiteral("kind"),
                        QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(int(m_kind)))}};
    // Zero stands for no port: just portHeld() and portUnchecked() set one.
    if (m_port != 0)
        record.insert(QStringLiteral("port"), int(m_port));
    // Chosen by kind, not by content, so the key is there even when the reason is empty.
    if (m_kind == Kind::PortUnchecked)
        record.insert(QStringLiteral("reason"), m_reason);
    return record;
}
