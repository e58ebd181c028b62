// Why a connection could not start or did not last, passed to the interface by kind.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// A failure the tunnel raises: the kind the interface words its notice by, the values that notice
// names, and the English text for the log. The interface never reads the text, so its wording
// may change freely; the core's own words come as the General kind.
class ConnectionFailure
{
    Q_GADGET

public:
    enum class Kind {
        General, // nothing the user can act on beyond connecting again
        PortHeld, // another program listens on port
        PortUnchecked, // who holds port could not be checked, for reason
        LastCoreRunning, // the core of the last connection could not be stopped
        CoreMissing, // no core was found, or the one found cannot be loaded or run
        CoreSilent, // the core ran but never answered its control API
        OutOfResources, // the system had no process or memory left to run the core: may pass
    };
    Q_ENUM(Kind)

    [[nodiscard]] static ConnectionFailure general(const QString &text);
    [[nodiscard]] static ConnectionFailure portHeld(const QString &host, quint16 port);
    [[nodiscard]] static ConnectionFailure portUnchecked(const QString &host, quint16 port,
                                                         const QString &reason);
    [[nodiscard]] static ConnectionFailure lastCoreRunning();
    [[nodiscard]] static ConnectionFailure coreMissing(const QString &text);
    [[nodiscard]] static ConnectionFailure coreSilent(const QString &text);
    [[nodiscard]] static ConnectionFailure outOfResources(const QString &text);

    [[nodiscard]] const QString &text() const { return m_text; }
    // What the interface reads: "kind" by its name, and "port" and "reason" where the kind has
    // them.
    [[nodiscard]] QVariantMap record() const;

private:
    ConnectionFailure(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) { }

    Kind m_kind;
    QString m_text;
    quint16 m_port = 0;
    QString m_reason;
};
