/*
 * Runs one control server at a time, held in m_server, which is both the running flag and the
 * owner. A start goes through the injected failure and delay, then reads the document, binds and
 * serves; a stop passes its own switches before dropping the server.
 */
#include "standInCore.h"

#include <QFileInfo>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

int environmentNumber(const char *name)
{
    // Unset or non-numeric text gives 0 and so does a negative, so "-5" means no delay.
    return qMax(0, qEnvironmentVariableIntValue(name));
}

} // namespace

StandInCore::~StandInCore()
{
    m_server.reset();
}

QString StandInCore::start(const QString &configPath)
{
    appendCoreEvent(QStringLiteral("start pid=%1 config=%2").arg(::getpid()).arg(configPath));
    if (m_server)
        return QStringLiteral("the core is already running");
    if (const QString failure = qEnvironmentVariable("BRELVIX_STANDIN_FAIL_START");
        !failure.isEmpty())
        return failure;
    if (const int delayMs = environmentNumber("BRELVIX_STANDIN_START_DELAY_MS"); delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

    // Read after the delay, so an edit made to the file during it still counts.
    CoreDocument document = readCoreDocument(configPath);
    if (!document.accepted())
        return document.error;
    const ControlServer::Options options{environmentNumber("BRELVIX_STANDIN_API_DELAY_MS"),
                                         environmentNumber("BRELVIX_STANDIN_REFUSE_SELECT"),
                                         qEnvironmentVariable("BRELVIX_STANDIN_API_GATE")};
    auto server = std::make_unique<ControlServer>(std::move(document), options);
    // The server stays local until bound; a failed bind destroys it and leaves m_server null, so
    // start() can be called again.
    if (const QString error = server->bind(); !error.isEmpty())
        return error;
    server->start();
    m_server = std::move(server);
    appendCoreEvent(QStringLiteral("running pid=%1").arg(::getpid()));
    return {};
}

QString StandInCore::stop()
{
    appendCoreEvent(QStringLiteral("stop"));
    if (const QString failure = qEnvironmentVariable("BRELVIX_STANDIN_FAIL_STOP");
        !failure.isEmpty())
        return failure;
    if (qEnvironmentVariableIntValue("BRELVIX_STANDIN_HANG_STOP") == 1) {
        for (;;)
            ::pause();
    }
    if (const QString gate = qEnvironmentVariable("BRELVIX_STANDIN_STOP_GATE"); !gate.isEmpty()) {
        while (!QFileInfo::exists(gate))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Does nothing when no server is held, so a repeated stop succeeds.
    m_server.reset();
    return {};
}
