/*
 * Ties a one-shot, queued reaction to the gate's signal, with the connection as its context.
 */
#include "tunResumeHook.h"

#include "service.h"
#include "versionChecker.h"

#include <memory>

void installTunResumeHook(VersionChecker *gate, service *connection)
{
    // Shared, as the lambda outlives this call and could not change a plain copy.
    auto fired = std::make_shared<bool>(false);
    QObject::connect(
        gate, &VersionChecker::canUseAppChanged, connection,
        [gate, connection, fired] {
            if (*fired || !gate->canUseApp())
                return;
            *fired = true;
            connection->setTunEnabled(true);
            connection->resumePendingConnection();
        },
        Qt::QueuedConnection);
}
