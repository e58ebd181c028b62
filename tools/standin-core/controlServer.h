#pragma once

#include "coreDocument.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <thread>

// Appends one line to the file named by BRELVIX_STANDIN_LOG (if set), so a test can see what the
// stand-in core was asked to do. Secrets never reach it.
void appendCoreEvent(const QString &line);

// The Clash-compatible control API of the stand-in core, answered the way the real core answers
// the calls the program makes. It runs on a thread of its own, since the host's GUI thread may be
// blocked inside start() or stop() or waiting in a nested event loop while it is asked.
class ControlServer
{
public:
    struct Options
    {
        int listenDelayMs = 0; // connections are refused until then
        int refusedSelections = 0; // the first n selector updates are refused
        QString listenGate; // connections are refused until a file is there, if named
    };

    ControlServer(CoreDocument document, Options options);
    ~ControlServer();
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    // Binds the document's controller address; the error text when that fails.
    [[nodiscard]] QString bind();
    // Starts answering on its own thread.
    void start();
    // Ends the thread and closes every socket; the port is free again afterwards.
    void stop();

private:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    [[nodiscard]] bool listensLate() const;
    // Listens once its delay has passed and its gate is open; false when stopped meanwhile.
    [[nodiscard]] bool listenWhenDue() const;
    void run();
    [[nodiscard]] bool waitUntilReadable(int fd, int timeoutMs) const;
    [[nodiscard]] bool readRequest(int fd, Request &request) const;
    [[nodiscard]] Response answer(const Request &request, int client);
    [[nodiscard]] Response answerProxy(const Request &request, const QString &name, int client);
    [[nodiscard]] static bool clientWaits(int client, int delayMs);
    [[nodiscard]] static Response notFound();
    static void writeResponse(int fd, const Response &response);

    CoreDocument m_document;
    QHash<QString, QString> m_now; // selector tag -> member in use
    Options m_options;
    int m_selectionsRefused = 0;
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
};
