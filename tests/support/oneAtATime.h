#pragma once

#include <functional>

// An operation that runs one at a time, as a test drives it. The backend answers its request
// after a delay (the test's fake backend), so a second start meets the first still waiting.
struct GatedOperation
{
    // Starts it as the program does (the form the screens call); never waits.
    std::function<void()> start;
    // Its requests the backend has received so far.
    std::function<int()> requests;
    // Its outcomes reported so far (a result or a failure); a refused start reports none.
    std::function<int()> outcomes;
    // Starts another operation of its kind while it waits (start when empty).
    std::function<void()> startAgain;
};

// Starts the operation, starts it again at once and again once its request has reached the
// backend: one request goes out and one outcome is reported. Once it has ended, however it
// ended (an answer, a refusal, an unreachable server), the next start goes through. Fails the
// running test otherwise.
void expectOneAtATime(const GatedOperation &operation);
