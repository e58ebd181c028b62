// Switches the running core's node through its control API.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The core's Clash-compatible control API on loopback, through which the running core's selector
// takes the node the user chose, and the secret that guards it.
namespace ControlApi {

// Where the program has the core's control API listen ("host:port").
inline constexpr QLatin1StringView DefaultAddress{"127.0.0.1:9090"};

// Where the control API listens and which selector it switches; secret goes as the bearer token.
struct Endpoint
{
    QString address;
    QString selectorTag;
    QString secret;
};

// How the core took a node choice; Refused when it answered and turned the choice down.
enum class Selection { Applied, Refused, Failed };

// The secret stored in the settings, made and stored first when there is none.
[[nodiscard]] QString storedOrNewSecret();

// Asks the selector to use tag; answered from the event loop in every case, while context lives.
// The request ends with context, unanswered.
void select(const Endpoint &endpoint, const QString &tag, QObject *context,
            std::function<void(Selection)> answered);

} // namespace ControlApi
