// A program that uses the backend the way the real program does, for tests that need a process of
// their own. Commands (each prints one line):
//   privileges            "elevated" or "not elevated"
//   core-quit <config>    starts the core BRELVIX_CORE names, then quits the event loop while
//                         the core runs, without destroying the core object
//   core-hold <config>    starts the core and runs until it is killed
//   elevated-profile      starts as an instance pkexec ran does (switching to PKEXEC_UID), writes
//                         the settings file and creates the database, then prints
//                         "uid=<uid> ambient=<CapAmb> settings=<QSettings status>"
// Run under the name "pkexec" with BRELVIX_FAKE_PKEXEC_PID naming a file, it stands in for pkexec:
// it writes its pid there; with BRELVIX_FAKE_PKEXEC_ANSWER naming a file it waits (at most ten
// seconds) for that file to appear, as pkexec waits for its prompt to be answered; then it ends
// with BRELVIX_FAKE_PKEXEC_EXIT if that is set, or else replaces itself with its arguments as
// pkexec does after authentication, and waits to be killed instead of running them.
#include "appInfo.h"
#include "coreLibrary.h"
#include "databaseHandler.h"
#include "privilege.h"
#include "utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void actAsPkexec(char *argv[])
{
    const QByteArray pidFile = qgetenv("BRELVIX_FAKE_PKEXEC_PID");
    if (pidFile.isEmpty())
        return;
    if (QFileInfo(QFile::decodeName(argv[0])).fileName() != QLatin1StringView("pkexec")) {
        ::pause();
        std::exit(0);
    }
    QFile file(QFile::decodeName(pidFile));
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::number(::getpid()));
    file.close();
    const QString answer = qEnvironmentVariable("BRELVIX_FAKE_PKEXEC_ANSWER");
    for (int waited = 0; !answer.isEmpty() && !QFile::exists(answer) && waited < 10000;
         waited += 10)
        ::usleep(10000);
    if (qEnvironmentVariableIsSet("BRELVIX_FAKE_PKEXEC_EXIT"))
        std::exit(qEnvironmentVariableIntValue("BRELVIX_FAKE_PKEXEC_EXIT"));
    ::execv("/proc/self/exe", argv + 1);
    std::exit(127);
}

void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString ambientCapabilities()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("CapAmb:"))
            return QString::fromLatin1(line.mid(7).trimmed());
    }
    return {};
}

int writeProfile()
{
    QCoreApplication::setOrganizationName(QString::fromUtf8(AppInfo::Organization));
    QCoreApplication::setApplicationName(QString::fromUtf8(AppInfo::ApplicationName));
    QSettings settings = AppSettings::create();
    settings.setValue(QStringLiteral("probe"), QStringLiteral("written"));
    settings.sync();
    DatabaseHandler::getInstance()->initializeDatabase();
    say(QStringLiteral("uid=%1 ambient=%2 settings=%3")
            .arg(::getuid())
            .arg(ambientCapabilities())
            .arg(int(settings.status())));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    actAsPkexec(argv);
    const bool elevatedProfile = argc > 1 && qstrcmp(argv[1], "elevated-profile") == 0;
    if (elevatedProfile && !Privilege::dropToInvokingUser())
        return 3;
    QCoreApplication app(argc, argv);
    if (elevatedProfile)
        return writeProfile();
    const QStringList arguments = QCoreApplication::arguments();
    const QString command = arguments.value(1);

    if (command == QLatin1StringView("privileges")) {
        say(Privilege::hasElevatedPrivileges() ? QStringLiteral("elevated")
                                               : QStringLiteral("not elevated"));
        return 0;
    }
    if (command != QLatin1StringView("core-quit") && command != QLatin1StringView("core-hold"))
        return 2;

    // Left undestroyed on purpose: the core must end with the program all the same.
    CoreLibrary *core = CoreLibrary::resolve().release();
    const QString error = core->start(arguments.value(2));
    say(error.isEmpty() ? QStringLiteral("started") : error);
    if (!error.isEmpty())
        return 1;
    if (command == QLatin1StringView("core-quit"))
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
