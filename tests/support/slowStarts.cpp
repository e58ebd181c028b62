// Preloaded (LD_PRELOAD): every program that loads it, and every program those start, begins
// 400 ms late, as on a machine too busy to run a new process at once.

#include <ctime>

namespace {

[[gnu::constructor]] void startLate()
{
    timespec late{0, 400L * 1000 * 1000};
    while (::nanosleep(&late, &late) != 0) { }
}

} // namespace
