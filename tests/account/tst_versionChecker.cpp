/*
 * Runs the minimum version check against a fake HTTP backend and compares what the checker
 * publishes afterwards. The backend's address goes into an environment variable once, then each
 * network test registers a reply, creates a checker, starts it and lets the event loop run until
 * the check ends. The backend is shared and reset before each test and data row, so replies and
 * recorded requests don't carry over. Parsing and comparing are tested directly, without the
 * network. Throughout, a check that fails must leave the app blocked.
 */
#include "failureTexts.h"
#include "fakeBackend.h"
#include "signalRecorder.h"
#include "testMain.h"
#include "versionChecker.h"

#include <QSignalSpy>

namespace {

// Used both for the address given to the checker and for registering replies; the two must agree
// or no reply is found.
const QString DocumentPath = QStringLiteral("/app/version.json");

// Takes JSON values instead of strings so that rows can pass a number or null. The "notes" field
// stands for extra content that must not disturb the reading.
FakeReply versionDocument(const QJsonValue &minVersion, const QJsonValue &updateUrl)
{
    return FakeReply::json(QJsonDocument(
        QJsonObject{{"min_version", minVersion}, {"update_url", updateUrl}, {"notes", "x"}}));
}

// Runs one check to its end.
// True once a check that started has ended.
[[nodiscard]] bool check(VersionChecker &checker)
{
    checker.checkMinimumSupportedVersion();
    // The flag is read straight after the call, so a check that never started gives false instead
    // of passing for one that has ended.
    return checker.isChecking() && QTest::qWaitFor([&] { return !checker.isChecking(); });
}

} // namespace

class TestVersionChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void parseVersion_data();
    void parseVersion();
    void compareVersions_data();
    void compareVersions();

    void documents_data();
    void documents();
    void requestShape();
    void timeoutFailsClosed();
    void secondCheckWhileRunningDoesNothing();
    void canUseAppChangesOnlyWhenItChanges();

private:
    // Lives as long as the test object, so the address set in initTestCase() stays valid for all
    // tests.
    FakeBackend m_backend;
};

void TestVersionChecker::initTestCase()
{
    qputenv("BRELVIX_VERSION_URL", m_backend.url(DocumentPath).toString().toUtf8());
}

void TestVersionChecker::init()
{
    // The tests that expect exactly one recorded request depend on this.
    m_backend.reset();
}

void TestVersionChecker::parseVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("parts");

    QTest::newRow("1.3.3") << "1.3.3" << true << QList<int>{1, 3, 3};
    // Everything from the "-" or "+" on is dropped, so the ".2" of "beta.2" does not become a
    // fourth part.
    QTest::newRow("pre-release") << "1.3.3-beta.2" << true << QList<int>{1, 3, 3};
    QTest::newRow("build") << "1.3.3+45" << true << QList<int>{1, 3, 3};
    // Spaces around the text are trimmed, but one inside it, as in "1. 3", makes it invalid.
    QTest::newRow("single") << " 2 " << true << QList<int>{2};
    QTest::newRow("leading zeros") << "01.003" << true << QList<int>{1, 3};
    QTest::newRow("empty piece") << "1..3" << false << QList<int>();
    QTest::newRow("trailing dot") << "1.3." << false << QList<int>();
    QTest::newRow("letter") << "1.x" << false << QList<int>();
    QTest::newRow("negative") << "-1.0" << false << QList<int>();
    QTest::newRow("empty") << "" << false << QList<int>();
    QTest::newRow("prefixed") << "v1.3" << false << QList<int>();
    QTest::newRow("inner space") << "1. 3" << false << QList<int>();
    // 2147483648 is one more than a 32-bit int can hold; it must be refused, not wrapped to a
    // negative number.
    QTest::newRow("too large") << "1.2147483648" << false << QList<int>();
}

void TestVersionChecker::parseVersion()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QList<int>, parts);

    // Starts with leftovers so that a parser that appended without clearing would give 9, 9, 1, 3,
    // 3 and fail.
    QList<int> parsed{9, 9};
    QCOMPARE(VersionChecker::parseVersion(text, parsed), ok);
    // After a failure the content of the list is left open, so callers must go by the return
    // value.
    if (ok)
        QCOMPARE(parsed, parts);
}

void TestVersionChecker::compareVersions_data()
{
    QTest::addColumn<QString>("lhs");
    QTest::addColumn<QString>("rhs");
    QTest::addColumn<int>("expected");

    QTest::newRow("equal") << "1.3.3"
                           << "1.3.3" << 0;
    QTest::newRow("padded") << "1.3"
                            << "1.3.0" << 0;
    QTest::newRow("patch below") << "1.3.3"
                                 << "1.3.4" << -1;
    QTest::newRow("minor below") << "1.3.3"
                                 << "1.4" << -1;
    QTest::newRow("above") << "1.3.3"
                           << "1.2.9" << 1;
    // Parts compare as numbers: 10 is above 9, although as text "1.10" sorts before "1.9".
    QTest::newRow("numeric, not text") << "1.10"
                                       << "1.9" << 1;
    QTest::newRow("suffix ignored") << "1.3.3"
                                    << "1.3.3-rc1" << 0;
    QTest::newRow("longer above") << "1.3.3.1"
                                  << "1.3.3" << 1;
    // Unreadable text raises no error: on the right it gives 0, on the left -1. A 0 therefore
    // doesn't prove that both versions were readable.
    QTest::newRow("bad rhs") << "1.3.3"
                             << "abc" << 0;
    QTest::newRow("bad lhs") << "abc"
                             << "1.0" << -1;
}

void TestVersionChecker::compareVersions()
{
    QFETCH(QString, lhs);
    QFETCH(QString, rhs);
    QFETCH(int, expected);
    QCOMPARE(VersionChecker::compareVersions(lhs, rhs), expected);
}

void TestVersionChecker::documents_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("updateRequired");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("updateUrl"); // published only after a successful read

    const QString site = "https://brelvix.example/download";
    // The running version is 1.3.3, so a minimum up to that leaves the app usable.
    QTest::newRow("equal") << versionDocument("1.3.3", site) << false << "" << site;
    QTest::newRow("older minimum") << versionDocument("1.2.9", site) << false << "" << site;
    QTest::newRow("short minimum") << versionDocument("1.3", site) << false << "" << site;
    QTest::newRow("pre-release minimum")
        << versionDocument("1.3.3-rc1", site) << false << "" << site;
    QTest::newRow("newer patch") << versionDocument("1.3.4", site) << true << "" << site;
    // Spaces around the minimum are ignored and plain http is accepted. The error stays empty,
    // which tells a real update from a failed check.
    QTest::newRow("newer minor") << versionDocument(" 1.4 ", "http://brelvix.example") << true << ""
                                 << "http://brelvix.example";
    QTest::newRow("url with spaces")
        << versionDocument("1.0", "  " + site + "\t") << false << "" << site;
    // A JSON number is not converted to text; it is reported as if the field were missing.
    QTest::newRow("min as number")
        << versionDocument(1.4, site) << true << "Version response is missing min_version"
        << "";
    QTest::newRow("min missing") << FakeReply::json(
        QJsonDocument(QJsonObject{{"update_url", site}}))
                                 << true << "Version response is missing min_version"
                                 << "";
    // An unreadable minimum has to be caught before comparing, since compareVersions() would
    // return 0 for it and let the app through.
    QTest::newRow("min invalid") << versionDocument("v1.4", site) << true
                                 << "Version response has an invalid min_version"
                                 << "";
    // From here the minimum of 1.0 would allow the app, yet a bad address alone is enough to block
    // it.
    QTest::newRow("url missing") << versionDocument("1.0", QJsonValue()) << true
                                 << "Version response has an invalid update_url"
                                 << "";
    QTest::newRow("url without scheme") << versionDocument("1.0", "brelvix.example/download")
                                        << true << "Version response has an invalid update_url"
                                        << "";
    QTest::newRow("url without host") << versionDocument("1.0", "https://") << true
                                      << "Version response has an invalid update_url"
                                      << "";
    // Well-formed addresses with a scheme other than http or https are refused too.
    QTest::newRow("ftp url") << versionDocument("1.0", "ftp://brelvix.example/app") << true
                             << "Version response has an invalid update_url"
                             << "";
    QTest::newRow("javascript url") << versionDocument("1.0", "javascript:alert(1)") << true
                                    << "Version response has an invalid update_url"
                                    << "";
    QTest::newRow("file url") << versionDocument("1.0", "file:///etc/passwd") << true
                              << "Version response has an invalid update_url"
                              << "";
    // Status 200 is not enough: the body must be a JSON object, so the valid array in the next row
    // fails as well.
    QTest::newRow("html") << FakeReply::raw("<html>Not here</html>", 200, "text/html") << true
                          << "Invalid version response"
                          << "";
    QTest::newRow("array") << FakeReply::raw("[1,2]", 200, "application/json") << true
                           << "Invalid version response"
                           << "";
    QTest::newRow("empty body") << FakeReply::raw("") << true << "Invalid version response"
                                << "";
    // HTTP failures carry the shared failure texts instead of a message about the version
    // document.
    QTest::newRow("503") << FakeReply::raw("maintenance", 503) << true << FailureText::ServerError
                         << "";
    QTest::newRow("404 plain") << FakeReply::raw("no such file", 404) << true
                               << FailureText::UnreadableAnswer << "";
}

void TestVersionChecker::documents()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, updateRequired);
    QFETCH(QString, error);
    QFETCH(QString, updateUrl);

    m_backend.on("GET", DocumentPath, reply);
    VersionChecker checker;
    QVERIFY(check(checker));

    // True after failures as well: it says that a check ended, not that it succeeded.
    QVERIFY(checker.checked());
    QCOMPARE(checker.updateRequired(), updateRequired);
    QCOMPARE(checker.errorMessage(), error);
    QCOMPARE(checker.updateUrl(), updateUrl);
    // Minimum and address are published together or not at all. In the "url missing" row the
    // readable 1.0 is held back too.
    QCOMPARE(checker.minimumVersion().isEmpty(), updateUrl.isEmpty());
    QCOMPARE(checker.canUseApp(), !updateRequired);
    // The rows near the limit, such as "equal" and "newer patch", are chosen for this version and
    // must move with it.
    QCOMPARE(checker.currentVersion(), QString("1.3.3"));
}

void TestVersionChecker::requestShape()
{
    m_backend.on("GET", DocumentPath, versionDocument("1.0", "https://brelvix.example"));
    VersionChecker checker;
    QVERIFY(check(checker));
    QCOMPARE(m_backend.requests().size(), 1);
    const RecordedRequest request = m_backend.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    // The version check must go out without the account's credentials.
    QVERIFY(!request.hasHeader("Authorization"));
}

void TestVersionChecker::timeoutFailsClosed()
{
    m_backend.on("GET", DocumentPath, FakeReply::noAnswer());
    VersionChecker checker;
    // Far shorter than the wait inside check(), so it is the checker's own timeout that ends the
    // request.
    checker.setRequestTimeout(100);
    QVERIFY(check(checker));
    QVERIFY(checker.updateRequired());
    QCOMPARE(checker.errorMessage(), FailureText::TimedOut);
    QVERIFY(!checker.canUseApp());
}

void TestVersionChecker::secondCheckWhileRunningDoesNothing()
{
    // The delay keeps the first check running while the second call is made.
    m_backend.on("GET", DocumentPath,
                 versionDocument("1.0", "https://brelvix.example").withDelay(200));
    VersionChecker checker;
    checker.checkMinimumSupportedVersion();
    // Attached after the first call, so the signals of that start are not recorded and any entry
    // would come from the second call.
    SignalRecorder recorder(&checker);
    checker.checkMinimumSupportedVersion();
    QCOMPARE(recorder.entries(), QStringList());
    QTRY_VERIFY(checker.canUseApp());
    QCOMPARE(m_backend.requests().size(), 1);
}

void TestVersionChecker::canUseAppChangesOnlyWhenItChanges()
{
    // Queued replies are used up in order: the first check gets the good document, the second the
    // broken one.
    m_backend.enqueue("GET", DocumentPath, versionDocument("1.0", "https://brelvix.example"));
    m_backend.enqueue("GET", DocumentPath, FakeReply::raw("{broken"));
    VersionChecker checker;
    SignalRecorder recorder(&checker);
    QSignalSpy canUse(&checker, &VersionChecker::canUseAppChanged);

    QVERIFY(check(checker));
    // canUseAppChanged comes last because the app is allowed only once checking has ended. The
    // error and updateRequired keep their initial values, so they send nothing.
    QCOMPARE(recorder.entries(),
             (QStringList{"isCheckingChanged", "minimumVersionChanged", "updateUrlChanged",
                          "checkedChanged", "isCheckingChanged", "canUseAppChanged"}));

    // A new check from the allowed state falls back to "checking", and a failure clears the
    // published values.
    recorder.clear();
    QVERIFY(check(checker));
    // The old result is withdrawn before the first isCheckingChanged, which marks the start. At
    // the end canUseAppChanged is absent, because the value was already false.
    QCOMPARE(recorder.entries(),
             (QStringList{"checkedChanged", "canUseAppChanged", "minimumVersionChanged",
                          "updateUrlChanged", "isCheckingChanged", "errorMessageChanged",
                          "updateRequiredChanged", "checkedChanged", "isCheckingChanged"}));
    // Once to true after the first check, once to false when the second began.
    QCOMPARE(canUse.count(), 2);
    QCOMPARE(checker.minimumVersion(), QString());
    QCOMPARE(checker.updateUrl(), QString());
    QCOMPARE(checker.errorMessage(), QString("Invalid version response"));
}

BRELVIX_TEST_MAIN(TestVersionChecker)
#include "tst_versionChecker.moc"
