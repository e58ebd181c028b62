#pragma once

// How long a test waits for an answer from a peer on loopback (the fake backend, the stand-in
// core): ample for a sanitized build on a busy machine. A wait that succeeds returns at once.
constexpr int AnswerWaitMs = 30000;
