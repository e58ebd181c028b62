/*
 * Checks which reply messages count as a sign of an expired session. The data method pairs each
 * message with a verdict, and the test runs once per row, handing the text straight to the
 * predicate without sending a request.
 */
#include "backendReply.h"
#include "testMain.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestBackendReply : public QObject
{
    Q_OBJECT

private slots:
    void expiredSessionMessages_data();
    void expiredSessionMessages();
};

void TestBackendReply::expiredSessionMessages_data()
{
    QTest::addColumn<QString>("msg");
    QTest::addColumn<bool>("expired");

    QTest::newRow("invalidAccess") << u"Invalid Access Token"_s << true;
    QTest::newRow("unauthorized") << u"UNAUTHORIZED"_s << true;
    QTest::newRow("login") << u"Please LOGIN again"_s << true;
    QTest::newRow("zhLogin") << u"请先登录"_s << true;
    QTest::newRow("zhLoginVariant") << u"错误：请先登陆后再试"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("success") << u"success"_s << false;
    QTest::newRow("otherFailure") << u"Ticket not found"_s << false;
    // Contains both "invalid" and "access", as the first row does, yet must give false: the loose
    // words alone are not enough.
    QTest::newRow("invalidAlone") << u"invalid parameter access"_s << false;
}

void TestBackendReply::expiredSessionMessages()
{
    QFETCH(QString, msg);
    QFETCH(bool, expired);
    QCOMPARE(BackendReply::looksLikeAuthFailureMessage(msg), expired);
}

BRELVIX_TEST_MAIN(TestBackendReply)
#include "tst_backendReply.moc"
