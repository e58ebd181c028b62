// brelvix-demo-backend: the project's fake backend seeded with demo data, listening on loopback
// until it is terminated. It prints the environment the program needs to use it:
//   BRELVIX_API_BASE_URL=http://127.0.0.1:PORT
//   BRELVIX_VERSION_URL=http://127.0.0.1:PORT/version.json
#include "demoBackend.h"
#include "fakeBackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

namespace {

void writeLine(FILE *stream, const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brelvix-demo-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local demo backend for Brelvix VPN: demo accounts, plans, orders, tickets "
                       "and announcements on 127.0.0.1. It carries no traffic."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (default: a free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Do not list the requests on stderr."));
    parser.addOption(portOption);
    parser.addOption(quietOption);
    parser.process(app);

    bool portIsNumber = false;
    const uint port = parser.value(portOption).toUInt(&portIsNumber);
    if (!portIsNumber || port > 65535) {
        writeLine(stderr,
                  QStringLiteral("brelvix-demo-backend: --port takes a number from 0 to "
                                 "65535"));
        return 2;
    }

    // Loopback only: the demo backend is never reachable from another machine.
    QString error;
    const std::unique_ptr<FakeBackend> backend =
        FakeBackend::listenOn(QHostAddress::LocalHost, quint16(port), &error);
    if (!backend) {
        writeLine(stderr,
                  QStringLiteral("brelvix-demo-backend: cannot listen on 127.0.0.1:%1: %2")
                      .arg(port)
                      .arg(error));
        return 1;
    }
    DemoBackend demo(*backend);

    if (!parser.isSet(quietOption)) {
        // Method and path only: queries carry subscription tokens and bodies carry passwords.
        QObject::connect(backend.get(), &FakeBackend::requestReceived,
                         [](const RecordedRequest &request) {
                             writeLine(stderr,
                                       QStringLiteral("demo backend: %1 %2")
                                           .arg(QString::fromLatin1(request.method), request.path));
                         });
    }

    writeLine(stdout, QStringLiteral("BRELVIX_API_BASE_URL=") + backend->baseUrl());
    writeLine(stdout, QStringLiteral("BRELVIX_VERSION_URL=") + demo.versionUrl());
    writeLine(stderr,
              QStringLiteral("Brelvix demo backend on %1 (no traffic is carried). Sign in "
                             "as %2 or %3 with the password %4; every verification code "
                             "is %5.")
                  .arg(backend->baseUrl(), DemoData::Email, DemoData::Telephone, DemoData::Password,
                       DemoData::VerificationCode));

    // Runs until terminated; nothing is kept, so the default end by a signal loses nothing.
    return app.exec();
}
