#include "announcementHandler.h"
#include "qmlUses.h"
#include "qrCodeHandler.h"
#include "service.h"
#include "storeHandler.h"
#include "subscribeHandler.h"
#include "testMain.h"
#include "ticketHandler.h"
#include "trayHandler.h"

using namespace Qt::StringLiterals;

// The screens are written against these names: a rename here breaks them without a compile error,
// and the screens' own tests run against stand-ins that keep the old name. What the screens use of
// each object, read from the QML module, must be there in the form they use it.
class TestServiceInterfaces : public QObject
{
    Q_OBJECT

private slots:
    void screensFindWhatTheyUse_data();
    void screensFindWhatTheyUse();
    void readerSeesEveryKindOfUse();
};

void TestServiceInterfaces::screensFindWhatTheyUse_data()
{
    QTest::addColumn<QString>("contextName");
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::newRow("service") << u"service"_s << &service::staticMetaObject;
    QTest::newRow("subscribeHandler")
        << u"subscribeHandler"_s << &SubscribeHandler::staticMetaObject;
    QTest::newRow("store") << u"store"_s << &StoreHandler::staticMetaObject;
    QTest::newRow("ticket") << u"ticket"_s << &TicketHandler::staticMetaObject;
    QTest::newRow("announcement") << u"announcement"_s << &AnnouncementHandler::staticMetaObject;
    QTest::newRow("qrCode") << u"qrCode"_s << &QrCodeHandler::staticMetaObject;
    QTest::newRow("trayHandler") << u"trayHandler"_s << &TrayHandler::staticMetaObject;
}

void TestServiceInterfaces::screensFindWhatTheyUse()
{
    QFETCH(QString, contextName);
    QFETCH(const QMetaObject *, meta);
    const QStringList unmet =
        unmetScreenUses(QStringLiteral(BRELVIX_SOURCE_DIR "/qml"), contextName, *meta);
    QVERIFY2(unmet.isEmpty(), qPrintable(unmet.join(u'\n')));
}

// The reader the check above stands on: each kind of use is seen, with its line, and held to the
// class; what comments, texts and regular expressions say is not a use, nor is a name the file
// gives a meaning of its own.
void TestServiceInterfaces::readerSeesEveryKindOfUse()
{
    const QString screen =
        QStringList{
            u"Item {"_s,
            u"  // qrCode.commented()"_s,
            u"  property string label: \"qrCode.quoted('x')\""_s,
            u"  property bool shown: qrCode.imageDataUrl && /[\"'qrCode.]/.test(label)"_s,
            u"  function save(path) {"_s,
            u"    qrCode.text = label; qrCode.imageDataUrl = qrCode.missing"_s,
            u"    return qrCode.saveQrCode() || qrCode.saveQrCode(path, f(1, [2, 3]))"_s,
            u"  }"_s,
            u"  Connections {"_s,
            u"    target: qrCode"_s,
            u"    function onQrCodeSaved(location) { }"_s,
            u"    function onOperationFailed(error, more) { }"_s,
            u"    function onSaved() { }"_s,
            u"  }"_s,
            u"  Connections { target: other; function onElsewhere(a, b, c) { } }"_s,
            u"}"_s,
        }
            .join(u'\n');
    const QList<QmlUse> uses = qmlUsesIn(screen, u"qrCode"_s, u"Screen.qml"_s);
    QStringList seen;
    for (const QmlUse &use : uses) {
        seen << u"%1 %2 %3 %4"_s.arg(use.where, QString::number(int(use.kind)), use.member,
                                     QString::number(use.arguments));
    }
    QCOMPARE(seen,
             (QStringList{"Screen.qml:4 0 imageDataUrl 0", "Screen.qml:6 2 text 0",
                          "Screen.qml:6 2 imageDataUrl 0", "Screen.qml:6 0 missing 0",
                          "Screen.qml:7 1 saveQrCode 0", "Screen.qml:7 1 saveQrCode 2",
                          "Screen.qml:11 3 qrCodeSaved 1", "Screen.qml:12 3 operationFailed 2",
                          "Screen.qml:13 3 saved 0"}));
    QCOMPARE(unmetQmlUses(uses, QrCodeHandler::staticMetaObject),
             (QStringList{
                 "Screen.qml:6: assigns imageDataUrl, which cannot be written",
                 "Screen.qml:6: reads missing, which it does not have",
                 "Screen.qml:7: calls saveQrCode with 2 arguments, which it does not offer",
                 "Screen.qml:12: handles operationFailed with 2 parameters, which it does not send",
                 "Screen.qml:13: handles saved with 0 parameters, which it does not send"}));

    const QString ownMeaning = u"function describe(qrCode) { return qrCode.text + qrCode.size }"_s;
    QVERIFY(qmlUsesIn(ownMeaning, u"qrCode"_s, u"rules.js"_s).isEmpty());
}

BRELVIX_TEST_MAIN(TestServiceInterfaces)
#include "tst_serviceInterfaces.moc"
