/*
 * Checks which redirects the network code follows, which it refuses, and whether a followed one
 * turns into a GET or leaves the origin. A table of cases feeds one test that passes current
 * address, target, status, credentials flag and body flag to RedirectRule::decide(). The resulting
 * decision is flattened into a short string and compared with the expected one. No request is
 * sent: the rule works on plain values.
 */
#include "redirectRule.h"
#include "testMain.h"

#include <QTest>

namespace {

// These three carry the "refused: " prefix that outcome() adds; the rest must equal the rule's
// refusal text exactly, so rewording a refusal there means changing it here.
const QString Scheme =
    QStringLiteral("refused: Redirect to an address other than http or https refused");
const QString Insecure = QStringLiteral("refused: Redirect to an insecure address refused");
const QString OtherServer = QStringLiteral("refused: Redirect to another server refused");

// The decision in a few words: "follow", "follow as GET", "... elsewhere", or the refusal.
QString outcome(const RedirectRule::Decision &decision)
{
    // A refusal hides the other two flags, so the table says nothing about their values in a
    // refused decision.
    if (!decision.follows())
        return QStringLiteral("refused: ") + decision.refusal;
    QString text = QStringLiteral("follow");
    // The order of the two additions is fixed by the expected strings: both flags set give "follow
    // as GET elsewhere".
    if (decision.becomesGet)
        text += QStringLiteral(" as GET");
    if (decision.leavesOrigin)
        text += QStringLiteral(" elsewhere");
    return text;
}

} // namespace

class TestRedirectRule : public QObject
{
    Q_OBJECT

private slots:
    // Each row streams its values in column order, and the column names and types must match the
    // QFETCH lines in decision().
    void decision_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<bool>("body");
        QTest::addColumn<QString>("expected");

        const QString home = QStringLiteral("https://api.test/a");
        const QString plain = QStringLiteral("http://api.test/a");
        // The address schemes a request may go to.
        QTest::newRow("https to http")
            << home << "http://api.test/b" << 302 << false << false << Insecure;
        // Port 8443 on both sides leaves the scheme as the only difference, so the refusal cannot
        // come from a changed port.
        QTest::newRow("https to http, same port")
            << "https://api.test:8443/a"
            << "http://api.test:8443/b" << 307 << false << false << Insecure;
        // An upgrade to https is allowed, yet it counts as leaving the origin because the scheme
        // differs.
        QTest::newRow("http to https, no credentials")
            << plain << "https://api.test/b" << 301 << false << false << "follow as GET elsewhere";
        QTest::newRow("file target")
            << plain << "file:///home/user/token.json" << 302 << false << false << Scheme;
        QTest::newRow("data target") << home << "data:application/json,{\"msg\":\"success\"}" << 302
                                     << false << false << Scheme;
        QTest::newRow("ftp target")
            << plain << "ftp://api.test/b" << 307 << false << false << Scheme;
        QTest::newRow("file target from a local request")
            << "http://127.0.0.1:8080/a"
            << "file:///dev/zero" << 301 << false << false << Scheme;

        // The origin: scheme, host and port.
        QTest::newRow("same origin, default port written")
            << home << "https://api.test:443/b" << 302 << true << false << "follow as GET";
        // This row and the next differ only in the credentials flag, which alone turns a followed
        // redirect into a refused one.
        QTest::newRow("other port with credentials")
            << home << "https://api.test:8443/b" << 302 << true << false << OtherServer;
        QTest::newRow("other port without credentials")
            << home << "https://api.test:8443/b" << 302 << false << false
            << "follow as GET elsewhere";
        QTest::newRow("other host with credentials")
            << home << "https://cdn.test/b" << 307 << true << false << OtherServer;
        QTest::newRow("other host without credentials")
            << home << "https://cdn.test/b" << 307 << false << false << "follow elsewhere";

        // Each status, with and without a body: "carries a body" is decided before a 301, 302
        // or 303 drops it.
        for (const int status : {301, 302, 303, 307, 308}) {
            const bool repeats = status == 307 || status == 308;
            const QString same =
                repeats ? QStringLiteral("follow") : QStringLiteral("follow as GET");
            QTest::addRow("%d with body, same origin", status)
                << home << "https://api.test/b" << status << false << true << same;
            // Credentials are false here, so the body alone causes the refusal, whatever the
            // status.
            QTest::addRow("%d with body, other host", status)
                << home << "https://cdn.test/b" << status << false << true << OtherServer;
            // For example, 302 expects "follow as GET elsewhere" and 308 expects "follow
            // elsewhere".
            QTest::addRow("%d without body, other host", status)
                << home << "https://cdn.test/b" << status << false << false
                << same + QStringLiteral(" elsewhere");
        }
    }

    void decision()
    {
        QFETCH(QString, current);
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(bool, credentials);
        QFETCH(bool, body);
        QFETCH(QString, expected);
        QCOMPARE(
            outcome(RedirectRule::decide(QUrl(current), QUrl(target), status, credentials, body)),
            expected);
    }
};

BRELVIX_TEST_MAIN(TestRedirectRule)
#include "tst_redirectRule.moc"
