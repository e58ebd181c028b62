#include "authHandler.h"
#include "qmlUses.h"
#include "testMain.h"
#include "versionChecker.h"

#include <QMetaEnum>

using namespace Qt::Literals::StringLiterals;

// QML reaches the account session and the version gate by name only, and the screens are tested
// against stand-ins with the same names: a renamed property, signal or slot here would compile and
// pass those tests while the real screens silently lose it. What the screens use of them, read
// from the QML module, must be there in the form they use it.

class TestSessionInterface : public QObject
{
    Q_OBJECT

private slots:
    void screensFindWhatTheyUse_data();
    void screensFindWhatTheyUse();
    void stepCounters();
};

void TestSessionInterface::screensFindWhatTheyUse_data()
{
    QTest::addColumn<QString>("contextName");
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::newRow("auth") << u"auth"_s << &AuthHandler::staticMetaObject;
    QTest::newRow("versionChecker") << u"versionChecker"_s << &VersionChecker::staticMetaObject;
}

void TestSessionInterface::screensFindWhatTheyUse()
{
    QFETCH(QString, contextName);
    QFETCH(const QMetaObject *, meta);
    const QStringList unmet =
        unmetScreenUses(QStringLiteral(BRELVIX_SOURCE_DIR "/qml"), contextName, *meta);
    QVERIFY2(unmet.isEmpty(), qPrintable(unmet.join(u'\n')));
}

// The screens compare both counters with the integers 0 to 6.
void TestSessionInterface::stepCounters()
{
    const auto keys = [](const QMetaEnum &counter) {
        QStringList names;
        for (int value = 0; value <= 6; ++value)
            names.append(QString::fromLatin1(counter.valueToKey(value)));
        return names;
    };
    QCOMPARE(keys(QMetaEnum::fromType<AuthHandler::RegistrationState>()),
             (QStringList{"Idle", "SendingCode", "CodeSent", "VerifyingCode", "CodeVerified",
                          "Registering", "Completed"}));
    QCOMPARE(keys(QMetaEnum::fromType<AuthHandler::PasswordResetState>()),
             (QStringList{"Idle", "SendingCode", "CodeSent", "VerifyingCode", "CodeVerified",
                          "Resetting", "Completed"}));
}

BRELVIX_TEST_MAIN(TestSessionInterface)
#include "tst_sessionInterface.moc"
