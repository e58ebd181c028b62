#pragma once

#include "controlServer.h"

#include <QString>

#include <memory>

// The stand-in sing-box core: start() checks the document and opens the control API, stop() closes
// it. Tests steer it through the environment, read at each call:
//   BRELVIX_STANDIN_FAIL_START=text     start() fails with this text
//   BRELVIX_STANDIN_FAIL_STOP=text      stop() fails with this text and the core keeps running
//   BRELVIX_STANDIN_HANG_STOP=1         stop() never returns, as a core stuck on its way down
//   BRELVIX_STANDIN_STOP_GATE=path      stop() returns only once a file is at path
//   BRELVIX_STANDIN_START_DELAY_MS=n    start() takes n ms before it returns
//   BRELVIX_STANDIN_API_DELAY_MS=n      the control API refuses connections for n ms after start
//   BRELVIX_STANDIN_API_GATE=path       the control API refuses connections until a file is at path
//   BRELVIX_STANDIN_REFUSE_SELECT=n     the first n selector updates after start are refused (400)
//   BRELVIX_STANDIN_SELECT_DELAY_MS=n   each selector update is answered n ms after it arrives,
//                                       unless its client hangs up first; a stop lets the answers
//                                       under way finish first
//   BRELVIX_STANDIN_LOG=path            every start, stop and control-API request is appended
//                                       there, and "running pid=<pid>" once a start has taken its
//                                       document and opened its control API (which may listen
//                                       later)
class StandInCore
{
public:
    StandInCore() = default;
    ~StandInCore();
    StandInCore(const StandInCore &) = delete;
    StandInCore &operator=(const StandInCore &) = delete;

    // Empty when started, else the error text.
    [[nodiscard]] QString start(const QString &configPath);
    // Empty when stopped (or not running), else the error text.
    [[nodiscard]] QString stop();

private:
    std::unique_ptr<ControlServer> m_server;
};
