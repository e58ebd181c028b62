// The two entry points of the core library: start(configPath) and stop(), each returning an empty
// text on success or an error text that stays valid until the next call of the same function.
#include "standInCore.h"

#include <string>

namespace {

StandInCore &core()
{
    // Destroyed when the library is unloaded or the process exits, which ends the control API.
    static StandInCore instance;
    return instance;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char *start(const char *configPath)
{
    static std::string result;
    result = core().start(QString::fromUtf8(configPath ? configPath : "")).toStdString();
    return result.c_str();
}

__attribute__((visibility("default"))) const char *stop(void)
{
    static std::string result;
    result = core().stop().toStdString();
    return result.c_str();
}

} // extern "C"
