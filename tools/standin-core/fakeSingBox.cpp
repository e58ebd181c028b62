// The stand-in core as an executable with sing-box's command line, "run -c <config>": it prints
// the start error and exits with 1, or serves the control API until SIGTERM or SIGINT.
// BRELVIX_STANDIN_IGNORE_TERM=1 makes it ignore SIGTERM, as a core that hangs on shutdown would;
// BRELVIX_STANDIN_STOP_DELAY_MS makes it take that long to end, as a core taking its routes down.
#include "standInCore.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const char *configArgument(int argc, char *argv[])
{
    if (argc != 4 || std::strcmp(argv[1], "run") != 0
        || (std::strcmp(argv[2], "-c") != 0 && std::strcmp(argv[2], "--config") != 0))
        return nullptr;
    return argv[3];
}

} // namespace

int main(int argc, char *argv[])
{
    const char *configPath = configArgument(argc, argv);
    if (!configPath) {
        std::fprintf(stderr, "usage: %s run -c <config>\n", argv[0]);
        return 2;
    }

    // Blocked before any thread exists, so only sigwait() below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    if (qEnvironmentVariableIntValue("BRELVIX_STANDIN_IGNORE_TERM") == 1)
        std::signal(SIGTERM, SIG_IGN);
    else
        sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    StandInCore core;
    if (const QString error = core.start(QString::fromLocal8Bit(configPath)); !error.isEmpty()) {
        std::fprintf(stderr, "FATAL[0000] start service: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stderr, "INFO[0000] sing-box started\n");
    std::fflush(stderr);

    int received = 0;
    sigwait(&stopSignals, &received);
    if (const int delayMs = qEnvironmentVariableIntValue("BRELVIX_STANDIN_STOP_DELAY_MS");
        delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    (void)core.stop();
    return 0;
}
