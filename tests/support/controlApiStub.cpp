/*
 * Speaks just enough HTTP over bare POSIX sockets to be probed. The constructor starts serve() on
 * its own thread, which polls its go-ahead, binds, then takes connections one at a time until the
 * destructor sets m_done and joins. The atomics are all the two threads share afterwards.
 */
#include "controlApiStub.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// m_thread is declared last in the class, so the atomics that serve() touches exist before the
// thread starts.
ControlApiStub::ControlApiStub(quint16 port, std::function<bool()> mayListen, int unanswered,
                               int status)
    : m_thread([=, this] { serve(port, mayListen, unanswered, status); })
{ }

ControlApiStub::~ControlApiStub()
{
    m_done = true;
    m_thread.join();
}

void ControlApiStub::serve(quint16 port, const std::function<bool()> &mayListen, int unanswered,
                           int status)
{
    while (!mayListen() && !m_done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    // Stored before m_listening, so whoever sees listening() true also finds the time set.
    m_listeningSince = std::chrono::steady_clock::now();
    m_listening = true;
    const QByteArray reply =
        "HTTP/1.1 " + QByteArray::number(status) + " Whatever\r\nContent-Length: 0\r\n\r\n";
    for (int accepted = 0; !m_done;) {
        pollfd ready{fd, POLLIN, 0};
        // The 20 ms timeout lets the loop notice m_done; a blocking accept would hang the
        // destructor's join.
        if (::poll(&ready, 1, 20) != 1)
            continue;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // With unanswered = 2, the first two connections are just closed and the third gets the
        // reply.
        if (accepted++ >= unanswered) {
            char request[1024];
            (void)::recv(client, request, sizeof request, 0);
            (void)::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        }
        ::close(client);
    }
    ::close(fd);
}
