#pragma once

#include <functional>

// Runs `act` inside the application's event loop and tells whether it asked the application to
// quit. The probe ends the loop itself right after, so the answer comes from the request, not from
// which of two exit codes won a race on a loaded machine.
bool asksToQuit(const std::function<void()> &act);
