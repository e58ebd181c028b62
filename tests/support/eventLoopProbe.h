#pragma once

#include <functional>

// Whether the event loop ran while call ran: a nested loop inside it, which an Async form must
// never spin and a waiting plain form does.
[[nodiscard]] bool eventLoopRanInside(const std::function<void()> &call);
