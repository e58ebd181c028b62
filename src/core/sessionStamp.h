#pragma once

#include <QtGlobal>

// The sign-in a request was sent under. Its answer, arriving after a sign-in change, belongs to
// another user (or to none) and is dropped by every client of the backend.
class SessionStamp
{
public:
    SessionStamp() : m_generation(currentGeneration()) { }
    [[nodiscard]] bool isCurrent() const { return m_generation == currentGeneration(); }

    // Raised by the session at every sign-in change (sign-in, sign-out, expiry); a renewed token
    // keeps it.
    [[nodiscard]] static quint64 currentGeneration();
    static void advance();

private:
    quint64 m_generation;
};
