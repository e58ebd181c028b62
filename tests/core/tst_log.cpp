/*
 * Exercises the logging streams, the log file behind them, and helpers that cut long lines, redact
 * URLs and open the settings. Logger lines are read back from log.txt in the app data directory,
 * while lines sent through Qt's message system are caught with MessageCapture. The tests share
 * that directory and file, and Qt Test runs the slots in the order they are declared. A later test
 * therefore finds lines of earlier ones and looks at the last line, or counts from what was there
 * before.
 */
#include "log.h"
#include "messageCapture.h"
#include "testMain.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Asking for the path has a side effect: ensureAppDataDir() creates the directory on first use,
// and throws if it cannot.
QString logFilePath()
{
    return QDir(ensureAppDataDir()).filePath(QStringLiteral("log.txt"));
}

// A log that cannot be opened gives an empty list, the same as one without lines. Empty parts are
// skipped because the newline at the end would otherwise yield a last empty entry, and constLast()
// would return that one.
QStringList logLines()
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    // Has to stay the first slot: it requires that the directory does not exist yet, and a call of
    // logFilePath() in an earlier test would create it.
    void appDataDirectoryIsCreatedOnFirstUse();
    void unavailableDirectoryThrowsAndLogLinesAreDropped();
    void loggerLineCarriesCallSite();
    void logFileIsAppendedAndOwnerOnly();
    void fullLogFileIsRotatedOnce();
    void embeddedNulEndsTheText();
    void streamsWriteUnquotedLineAtTheirLevel_data();
    void streamsWriteUnquotedLineAtTheirLevel();
    void streamWithoutLocation();
    void longLinesAreCut_data();
    void longLinesAreCut();
    void programLinesAreCut();
    void everyMessageIsCutOnceTheLimitIsInstalled();
    void redactsTokenQueryItems_data();
    void redactsTokenQueryItems();
    void settingsObjectsShareOnePrivateFile();
};

void TestLog::appDataDirectoryIsCreatedOnFirstUse()
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(!QFileInfo::exists(expected));
    QCOMPARE(ensureAppDataDir(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(ensureAppDataDir(), expected);
}

void TestLog::unavailableDirectoryThrowsAndLogLinesAreDropped()
{
    // Kept so that the usual location can be put back below. QStandardPaths reads the variable at
    // each call, so both changes take effect at once.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // A regular file where a parent directory should be: no one can create the directory.
    const QString blocker = QDir::home().filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(blocker).filePath(QStringLiteral("data"))));
    // The handler only stores the text, and the checks wait until the environment is restored. A
    // failing QCOMPARE returns from the function at once, which would leave the blocked path in
    // force for the tests that follow.
    QString thrown;
    try {
        (void)ensureAppDataDir();
    } catch (const std::runtime_error &error) {
        thrown = QString::fromUtf8(error.what());
    }
    // Logged while the directory is still blocked: this must not throw, and the line must not turn
    // up in the usual log afterwards.
    Logger() << "dropped";
    qputenv("XDG_DATA_HOME", dataHome);
    QCOMPARE(thrown, QStringLiteral("Failed to create app data directory"));
    QVERIFY(logLines().filter(QStringLiteral("]: dropped")).isEmpty());
}

// Both streams stamp the caller, with its file relative to the source tree.
void TestLog::loggerLineCarriesCallSite()
{
    // Has to stay exactly one line above the logging statement, as the expected text uses
    // here.line() + 1. The function name is taken from here too, because its spelling differs
    // between compilers.
    const auto here = std::source_location::current();
    Logger() << "value " << 42 << ' ' << true << ' ' << QStringLiteral("grüße");
    const QString expected = QStringLiteral("[tests/core/tst_log.cpp:%1] [%2]: value 42 1 grüße")
                                 .arg(here.line() + 1)
                                 .arg(QString::fromUtf8(here.function_name()));
    QCOMPARE(logLines().constLast(), expected);
}

void TestLog::logFileIsAppendedAndOwnerOnly()
{
    const int before = int(logLines().size());
    Logger() << "first";
    Logger() << "second";
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), before + 2);
    QVERIFY(lines.at(before).endsWith(QLatin1StringView("]: first")));
    QVERIFY(lines.at(before + 1).endsWith(QLatin1StringView("]: second")));
    // In Qt's permission flags 0x0070 is the group and 0x0007 is everyone else, so a result of
    // zero means that neither has a right to the file.
    QCOMPARE(QFileInfo(logFilePath()).permissions() & 0x0077, QFileDevice::Permissions());
}

void TestLog::fullLogFileIsRotatedOnce()
{
    const QString previous = logFilePath() + QStringLiteral(".1");
    QFile full(logFilePath());
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // MaxFileBytes - 1 letters and one newline make exactly MaxFileBytes, so a file that has just
    // reached the limit must already be rotated by the next line.
    QVERIFY(full.write(QByteArray(Logger::MaxFileBytes - 1, 'a') + '\n') == Logger::MaxFileBytes);
    full.close();
    // A leftover of 15 bytes that others may read. Rotation has to replace both its content and
    // its permissions: the checks below want MaxFileBytes as its size and no rights for group or
    // others.
    QFile stale(previous);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("older rotation\n");
    stale.close();
    QVERIFY(stale.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                 | QFileDevice::ReadOther));

    Logger() << "after rotation";
    QCOMPARE(QFileInfo(previous).size(), Logger::MaxFileBytes);
    QCOMPARE(QFileInfo(previous).permissions() & 0x0077, QFileDevice::Permissions());
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QLatin1StringView("]: after rotation")));
    QCOMPARE(QFileInfo(logFilePath()).permissions() & 0x0077, QFileDevice::Permissions());

    // Rotation depends on the size, not on each write: the new file grows to two lines, and the
    // rotated one stays as it was.
    Logger() << "below the limit";
    QCOMPARE(logLines().size(), 2);
    QCOMPARE(QFileInfo(previous).size(), Logger::MaxFileBytes);
}

void TestLog::embeddedNulEndsTheText()
{
    // The length is given because the constructor would otherwise stop at the NUL itself and the
    // stream would not see the rest: 4 letters, the NUL and 7 more make 12.
    Logger() << QByteArray("kept\0dropped", 12);
    QVERIFY(logLines().constLast().endsWith(QLatin1StringView("]: kept")));
}

void TestLog::streamsWriteUnquotedLineAtTheirLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("debug") << int(QtDebugMsg);
    QTest::newRow("warning") << int(QtWarningMsg);
    QTest::newRow("critical") << int(QtCriticalMsg);
}

void TestLog::streamsWriteUnquotedLineAtTheirLevel()
{
    QFETCH(int, level);
    const auto type = QtMsgType(level);
    // The quotes in the text matter: QDebug by default wraps a QString in quotes and escapes those
    // inside, while the expected line carries it bare.
    const QString text = QStringLiteral("quoted \"text\"");
    // The start of the message holds a line number and a function name, so the pattern is anchored
    // at the end alone. The call has to come before the message is sent.
    if (type != QtDebugMsg)
        QTest::ignoreMessage(type, QRegularExpression(QRegularExpression::escape(text) + u'$'));
    MessageCapture capture;
    // Set anew in each branch, directly above the stream, so that here.line() + 1 is right
    // whichever branch runs.
    std::source_location here;
    if (type == QtDebugMsg) {
        here = std::source_location::current();
        Debugger() << text;
    } else if (type == QtWarningMsg) {
        here = std::source_location::current();
        Warner() << text;
    } else {
        here = std::source_location::current();
        Critic() << text;
    }
    const QList<CapturedMessage> messages = capture.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().type, type);
    QCOMPARE(messages.first().text,
             QStringLiteral("[tests/core/tst_log.cpp:%1] [%2]: %3")
                 .arg(here.line() + 1)
                 .arg(QString::fromUtf8(here.function_name()), text));
}

void TestLog::streamWithoutLocation()
{
    // Without a call site the file and function are empty and the line is 0, which gives "[:0] []:
    // ".
    BaseStream stream;
    stream << "text";
    QCOMPARE(stream.formatMessage(), QStringLiteral("[:0] []: text"));
}

void TestLog::longLinesAreCut_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("tail");
    QTest::newRow("short") << qsizetype(10) << QString();
    QTest::newRow("at the limit") << LongestLogLine << QString();
    // The limit is inclusive: a line of LongestLogLine characters stays whole, and one more loses
    // a single character and gains the note. The result is then longer than the input, as the
    // limit counts the kept text without its note.
    QTest::newRow("one past") << LongestLogLine + 1 << u"... [1 characters cut]"_s;
    QTest::newRow("a 9 MB id") << qsizetype(9'000'000)
                               << u"... [%1 characters cut]"_s.arg(9'000'000 - LongestLogLine);
}

void TestLog::longLinesAreCut()
{
    QFETCH(qsizetype, length);
    QFETCH(QString, tail);
    const QString line(length, u'x');
    const QString kept = line.left(LongestLogLine);
    QCOMPARE(shortenedLogLine(line), tail.isEmpty() ? line : kept + tail);
}

// The program's own lines, in the log file and on the debug output.
void TestLog::programLinesAreCut()
{
    const QString body(9'000'000, u'x');
    MessageCapture capture;
    Logger() << body;
    Debugger() << body;
    for (const QString &line : {logLines().constLast(), capture.all().constLast()}) {
        // The note takes 28 characters here: 5 for "... [", 7 digits and 16 for " characters
        // cut]". A margin of 40 covers it.
        QVERIFY(line.size() < LongestLogLine + 40);
        QVERIFY(line.endsWith(u"characters cut]"_s));
    }
}

// Qt's own warnings too: the test's gate sees the message only as the limit leaves it.
void TestLog::everyMessageIsCutOnceTheLimitIsInstalled()
{
    installLogLineLimit();
    const QString id(100'000, u'q');
    const QString warning = u"QML Image: Failed to get image from provider: image://qr/"_s + id;
    // This is the check itself: Qt Test fails the function if no warning with exactly this text
    // arrives. It has to be announced before the warning is sent.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(shortenedLogLine(warning)));
    qWarning().noquote() << warning;
}

void TestLog::redactsTokenQueryItems_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no query") << "https://h/api"
                              << "https://h/api";
    QTest::newRow("token") << "https://h/api/subscribe?token=abc123"
                           << "https://h/api/subscribe?token=***";
    // The name is matched without regard to case but keeps its spelling, and the items around it
    // stay in place.
    QTest::newRow("among others") << "https://h/x?a=1&Token=s3cr3t&b=2"
                                  << "https://h/x?a=1&Token=***&b=2";
    // %65 is the letter e, so the name has to be decoded before it is compared. It is also written
    // back decoded.
    QTest::newRow("encoded name") << "https://h/x?tok%65n=s3cr3t"
                                  << "https://h/x?token=***";
    // A password in front of the host is dropped even when the query holds no token; the user name
    // stays.
    QTest::newRow("password") << "https://u:pw@h/x?page=2"
                              << "https://u@h/x?page=2";
}

void TestLog::redactsTokenQueryItems()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(redactedUrl(QUrl(url)), expected);
}

void TestLog::settingsObjectsShareOnePrivateFile()
{
    QSettings writer = AppSettings::create();
    QSettings reader = AppSettings::create();
    QCOMPARE(writer.fileName(), AppSettings::filePath());
    QVERIFY(writer.fileName().startsWith(QDir::homePath()));
    writer.setValue(QStringLiteral("Service/clashSecret"), QStringLiteral("value"));
    // Writes the value to disk, so the file exists by the time its permissions are read. The
    // reader's sync() then picks the value up.
    writer.sync();
    reader.sync();
    QCOMPARE(reader.value(QStringLiteral("Service/clashSecret")).toString(),
             QStringLiteral("value"));
    QCOMPARE(QFileInfo(writer.fileName()).permissions() & 0x0077, QFileDevice::Permissions());
}

BRELVIX_TEST_MAIN(TestLog)
#include "tst_log.moc"
