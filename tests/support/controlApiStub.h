#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// A plain HTTP listener on 127.0.0.1:port, on a thread of its own so that it answers while the
// test's thread is held (a core start waits on it). It starts to listen once mayListen() holds,
// closes its first `unanswered` connections without a word, as a core still setting up would,
// then answers every request with `status` and an empty body.
class ControlApiStub
{
public:
    ControlApiStub(quint16 port, std::function<bool()> mayListen, int unanswered = 0,
                   int status = 200);
    ~ControlApiStub();
    ControlApiStub(const ControlApiStub &) = delete;
    ControlApiStub &operator=(const ControlApiStub &) = delete;

    [[nodiscard]] bool listening() const { return m_listening; }
    // When it started to listen (the clock's epoch until then).
    [[nodiscard]] std::chrono::steady_clock::time_point listeningSince() const
    {
        return m_listeningSince.load();
    }

private:
    void serve(quint16 port, const std::function<bool()> &mayListen, int unanswered, int status);

    std::atomic<bool> m_done = false;
    std::atomic<bool> m_listening = false;
    std::atomic<std::chrono::steady_clock::time_point> m_listeningSince{};
    std::thread m_thread;
};
