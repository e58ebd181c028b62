#pragma once

#include <functional>

// Flushes the system's DNS resolver cache (systemd-resolved over D-Bus), waiting at most 3000 ms
// and never prompting. Where no resolver cache service runs, one warning line is written once.
namespace DnsFlush {

void flushSystemDnsCache();

// Replaces the flush, e.g. by a counter in tests; an empty function restores the real one.
void setFlushFunction(std::function<void()> flush);

} // namespace DnsFlush
