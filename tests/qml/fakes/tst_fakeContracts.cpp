// The fakes of the interface tests against the real context objects: the same context names and
// QML-visible members (the test-only API the fakes inherit from FakeObject is left out), outcome
// tables that name real members only, and the test-only API behaving as documented.

#include "announcementHandler.h"
#include "appContext.h"
#include "authHandler.h"
#include "handledAnswers.h"
#include "harness.h"
#include "metaDescription.h"
#include "qrCodeHandler.h"
#include "service.h"
#include "storeHandler.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "testMain.h"
#include "ticketHandler.h"
#include "trayHandler.h"
#include "versionChecker.h"

#include <QMetaProperty>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What QML sees of the members a class declares itself.
QSet<QString> contract(const QMetaObject &meta)
{
    // Held as a set, so the order in which the two classes declare their members doesn't count,
    // and two contracts can be subtracted from each other.
    const QStringList lines = describeMembers(meta);
    return QSet<QString>(lines.cbegin(), lines.cend());
}

// A QSet iterates in no fixed order; sorting keeps a failure text the same from run to run.
QStringList sorted(const QSet<QString> &lines)
{
    QStringList list(lines.cbegin(), lines.cend());
    list.sort();
    return list;
}

// Counting starts at the class's own offsets, so what it inherits, such as objectName or
// deleteLater, is left out. Methods include signals and slots, and overloads fall together into
// one name.
QSet<QByteArray> memberNames(const QMetaObject &meta)
{
    QSet<QByteArray> names;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        names.insert(meta.property(i).name());
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        names.insert(meta.method(i).name());
    return names;
}

// The real class behind each context name the fakes stand in for.
QList<std::pair<QString, const QMetaObject *>> realClasses()
{
    // The order counts: harnessPublishesTheProgramsContextNames compares these names as a list
    // with those of the fakes and of the program's context objects, and uses a position among the
    // names as an index in here. The meta-objects are static, so the pointers stay valid in the
    // test rows.
    return {{QStringLiteral("auth"), &AuthHandler::staticMetaObject},
            {QStringLiteral("service"), &service::staticMetaObject},
            {QStringLiteral("subscription"), &SubscriptionHandler::staticMetaObject},
            {QStringLiteral("subscribeHandler"), &SubscribeHandler::staticMetaObject},
            {QStringLiteral("store"), &StoreHandler::staticMetaObject},
            {QStringLiteral("ticket"), &TicketHandler::staticMetaObject},
            {QStringLiteral("announcement"), &AnnouncementHandler::staticMetaObject},
            {QStringLiteral("versionChecker"), &VersionChecker::staticMetaObject},
            {QStringLiteral("qrCode"), &QrCodeHandler::staticMetaObject},
            {QStringLiteral("trayHandler"), &TrayHandler::staticMetaObject}};
}

void addRowPerRealClass()
{
    // A row's values follow the order of the columns, the meta-object before the name, and each
    // QFETCH has to ask for the same name and type.
    QTest::addColumn<const QMetaObject *>("real");
    QTest::addColumn<QString>("contextName");
    for (const auto &[name, meta] : realClasses())
        QTest::newRow(name.toUtf8().constData()) << meta << name;
}

// A signal the class declares itself.
QMetaMethod ownSignal(const QMetaObject &meta, const QString &name)
{
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // The method type is checked as well as the name, since a slot or invokable method of that
        // name is no signal.
        if (method.name() == name.toUtf8() && method.methodType() == QMetaMethod::Signal)
            return method;
    }
    // A default-constructed QMetaMethod is invalid, which the callers test with isValid().
    return {};
}

// A value of the property's type that differs from its initial one.
QVariant otherValue(const QMetaProperty &property, const QVariant &current)
{
    // Most cases start from current: false gives true, 10 gives 17, "x" gives "x-changed". The
    // list and the default are fixed, so they differ from the initial value only while that isn't
    // the same list, or 2.
    switch (property.metaType().id()) {
    case QMetaType::Bool:
        return !current.toBool();
    case QMetaType::Int:
        return current.toInt() + 7;
    case QMetaType::Double:
        return current.toDouble() + 2.5;
    case QMetaType::QString:
        return current.toString() + u"-changed"_s;
    case QMetaType::QStringList:
        return QStringList{QStringLiteral("a"), QStringLiteral("b")};
    default:
        // The enums of the sign-in flows.
        return 2;
    }
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data isn't a
// test: it fills the rows for the slot of the same name without the ending, which then runs once
// per row.
class FakeContractsTest : public QObject
{
    Q_OBJECT

private slots:
    void fakeHasTheRealContract_data();
    void fakeHasTheRealContract();
    void outcomesNameRealMembers_data();
    void outcomesNameRealMembers();
    void unknownNamesAreRefused();
    void testOnlyApiClashesWithNoRealName();
    void setChangesEachPropertyAndNotifiesAsTheRealOne();
    void synchronousSlotEmitsItsResultBeforeReturning();
    void asyncSlotAnswersFromTheEventLoop();
    void failNextFailsOnceWithTheErrorText();
    void scriptAppliesToMatchingArguments_data();
    void scriptAppliesToMatchingArguments();
    void scriptedSignalsAndValuesComeBeforeTheResult();
    void asyncOrdersCarryTheirNumber();
    void defaultArgumentsAreRecordedInFull();
    void resetRestoresInitialValuesAndForgetsCalls();
    void harnessPublishesTheProgramsContextNames();

private:
    [[nodiscard]] const FakeObject *fakeNamed(const QString &contextName) const;

    // Lives as long as the test object and is shared by its test functions, so a function that
    // changes it resets it afterwards. Tests of a single fake's behaviour create their own fake
    // instead.
    Harness m_harness;
};

// Returns null when the harness has no fake of that name, so callers verify the pointer before
// they use it. The harness keeps ownership.
const FakeObject *FakeContractsTest::fakeNamed(const QString &contextName) const
{
    for (const auto &[name, object] : m_harness.fakes()) {
        if (name == contextName)
            return object;
    }
    return nullptr;
}

void FakeContractsTest::fakeHasTheRealContract_data()
{
    addRowPerRealClass();
}

void FakeContractsTest::fakeHasTheRealContract()
{
    QFETCH(const QMetaObject *, real);
    QFETCH(QString, contextName);
    const FakeObject *fake = fakeNamed(contextName);
    QVERIFY(fake);
    // Both classes have to derive directly from the expected base. The contract covers what a
    // class declares itself, so members moved to a class in between would drop out of the
    // comparison unnoticed.
    QCOMPARE(real->superClass(), &QObject::staticMetaObject);
    QCOMPARE(fake->metaObject()->superClass(), &FakeObject::staticMetaObject);

    // The sets are subtracted both ways: a member the real class gained shows up as missing in the
    // fake, and one it lost shows up as being only in the fake. A changed signature gives one line
    // of each kind.
    const QSet<QString> expected = contract(*real);
    const QSet<QString> actual = contract(*fake->metaObject());
    QString diff;
    for (const QString &line : sorted(expected - actual))
        diff += u"\n  missing in the fake: "_s + line;
    for (const QString &line : sorted(actual - expected))
        diff += u"\n  only in the fake:    "_s + line;
    QVERIFY2(diff.isEmpty(), qPrintable(fake->metaObject()->className() + diff));
}

void FakeContractsTest::outcomesNameRealMembers_data()
{
    addRowPerRealClass();
}

// A fake emits from its outcome table by name: a renamed or misspelt name there would compile and
// leave the screens waiting for a signal the program never sends.
void FakeContractsTest::outcomesNameRealMembers()
{
    QFETCH(const QMetaObject *, real);
    QFETCH(QString, contextName);
    const FakeObject *fake = fakeNamed(contextName);
    QVERIFY(fake);
    QStringList wrong;
    // Mistakes are collected rather than verified one at a time, so a single run names all of them
    // for this class.
    const QHash<QString, FakeObject::Outcome> &outcomes = fake->outcomes();
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
        const QString &method = it.key();
        // The names are looked up in the real class, not in the fake, so a fake that is wrong in
        // both its table and its declarations is still caught.
        if (!FakeObject::declaresCall(*real, method))
            wrong << u"no method "_s + method;
        for (const QString &signal : it->success) {
            if (!ownSignal(*real, signal).isValid())
                wrong << method + u": no signal "_s + signal;
        }
        // An empty failure name means that the outcome has no failure signal, so there is nothing
        // to look up.
        if (!it->failure.isEmpty() && !ownSignal(*real, it->failure).isValid())
            wrong << method + u": no signal "_s + it->failure;
        for (auto set = it->set.cbegin(); set != it->set.cend(); ++set) {
            // One comparison covers two mistakes: an unknown name gives -1, and an inherited
            // property has an index below the offset. For a direct child of QObject the offset is
            // 1, so objectName at index 0 is refused too.
            if (real->indexOfProperty(set.key().toUtf8().constData()) < real->propertyOffset())
                wrong << method + u": no property "_s + set.key();
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; "_s)));
}

// Each of these is a mistake in a test; the fake refuses it with a warning, which fails that test.
void FakeContractsTest::unknownNamesAreRefused()
{
    FakeStoreHandler store;
    // Each entry pairs the end of the expected warning with the call that has to cause it. The
    // functions capture the local store by reference, so they are run within this test.
    const QList<std::pair<QString, std::function<void()>>> mistakes{
        {u"has no property isLoadng"_s,
         [&] {
             store.set(u"isLoadng"_s, true);
         }},
        {u"has no method createOrdr"_s,
         [&] {
             store.script(u"createOrdr"_s, {});
         }},
        {u"has no method createOrdr"_s,
         [&] {
             store.failNext(u"createOrdr"_s);
         }},
        {u"has no method createOrdr"_s,
         [&] {
             // A query with an unknown name warns as well and gives an empty answer. A QCOMPARE
             // that fails in here leaves only the lambda, but the failure still counts for the
             // test.
             QCOMPARE(store.callCount(u"createOrdr"_s), 0);
         }},
        {u"has no method createOrdr"_s,
         [&] {
             QVERIFY(store.lastArgs(u"createOrdr"_s).isEmpty());
         }},
        {u"has no signal orderCreatd"_s,
         [&] {
             // The method exists, but the signal in the script doesn't. No order is created inside
             // the loop, so the warning has to come when the script is handed over, not when it
             // would be played.
             store.scriptNext(u"createOrder"_s, {{u"emit"_s, QVariantList{u"orderCreatd"_s}}});
         }},
        {u"has no property isLoadng"_s,
         [&] {
             store.script(u"createOrder"_s, {{u"set"_s, QVariantMap{{u"isLoadng"_s, true}}}});
         }},
    };
    for (const auto &[warning, mistake] : mistakes) {
        // The expectation has to be set before the mistake is made. Qt Test fails the function if
        // the message doesn't come. The pattern is anchored at its end, so the fake may put other
        // text in front.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(warning) + u'$'));
        mistake();
    }
    // None of the refused scripts applies: the call has its default outcome.
    QSignalSpy created(&store, &FakeStoreHandler::orderCreated);
    // createOrder was the target of two of the scripts above, so a leftover of either would show
    // in this call's result or signals.
    QVERIFY(store.createOrder(1, 1, 2));
    QCOMPARE(created.count(), 1);
    QVERIFY(!store.isLoading());
}

void FakeContractsTest::testOnlyApiClashesWithNoRealName()
{
    const QSet<QByteArray> testOnly = memberNames(FakeObject::staticMetaObject);
    // Guards the loop below: if the test-only names were empty, no clash could be found and the
    // test would pass without checking anything.
    QVERIFY(testOnly.contains("failNext"));
    for (const auto &[name, fake] : m_harness.fakes()) {
        // The intersection is taken on bare names, so a fake's method clashes even when its
        // parameters differ from the test-only one.
        const QSet<QByteArray> clashes = memberNames(*fake->metaObject()) & testOnly;
        QVERIFY2(clashes.isEmpty(),
                 qPrintable(name + u" declares test-only names: "_s
                            + QStringList(clashes.cbegin(), clashes.cend()).join(u", "_s)));
    }
}

void FakeContractsTest::setChangesEachPropertyAndNotifiesAsTheRealOne()
{
    for (const auto &[name, fake] : m_harness.fakes()) {
        const QMetaObject *meta = fake->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            const QString where = name + u'.' + QString::fromUtf8(property.name());
            // Taken from the value the property has now, before set() runs; a fixed value could
            // equal the initial one, and then no change would be announced.
            const QVariant value = otherValue(property, property.read(fake));
            // A property without a notify signal leaves the spy null; its value is still checked,
            // but the counts are skipped.
            std::unique_ptr<QSignalSpy> spy;
            if (property.hasNotifySignal())
                spy = std::make_unique<QSignalSpy>(fake, property.notifySignal());
            fake->set(QString::fromUtf8(property.name()), value);
            const QVariant read = property.read(fake);
            // An enum property reads back as its own type while the value put in is the plain
            // number 2, so those two are compared as integers.
            QVERIFY2(property.isEnumType() ? read.toInt() == value.toInt()
                                           : read.toString() == value.toString(),
                     qPrintable(where));
            if (spy)
                QVERIFY2(spy->count() == 1, qPrintable(where));
            // The same value again changes nothing, so nothing is announced.
            fake->set(QString::fromUtf8(property.name()), value);
            // The spy has listened since before the first set(), so a count that is still 1 shows
            // that the repeat was silent.
            if (spy)
                QVERIFY2(spy->count() == 1, qPrintable(where));
        }
        // These fakes belong to the shared harness; without the reset, later tests would start
        // from the changed values.
        fake->reset();
    }
}

void FakeContractsTest::synchronousSlotEmitsItsResultBeforeReturning()
{
    FakeAuthHandler auth;
    // Starts at -1 so that a signal that never came can be told from one that came before the call
    // was recorded, which would give 0.
    int callsSeenBySignal = -1;
    connect(&auth, &FakeAuthHandler::loginSucceeded, this,
            [&] { callsSeenBySignal = auth.callCount(QStringLiteral("login")); });
    QSignalSpy failed(&auth, &FakeAuthHandler::loginFailed);
    QVERIFY(auth.login(QStringLiteral("a@b.test"), QStringLiteral("pw")));
    // The slot runs inside login(), so 1 means two things: the signal came before login()
    // returned, and the call was already recorded when it did.
    QCOMPARE(callsSeenBySignal, 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(auth.lastArgs(QStringLiteral("login")),
             (QVariantList{QStringLiteral("a@b.test"), QStringLiteral("pw")}));
}

void FakeContractsTest::asyncSlotAnswersFromTheEventLoop()
{
    FakeAuthHandler auth;
    QSignalSpy succeeded(&auth, &FakeAuthHandler::loginSucceeded);
    QSignalSpy failed(&auth, &FakeAuthHandler::verificationCodeFailed);
    // Scripted before the call, because the outcome is settled when the call is made. It names one
    // method, so loginAsync keeps its success.
    auth.failNext(QStringLiteral("sendVerificationCodeAsync"), QStringLiteral("Slow down"));
    auth.loginAsync(QStringLiteral("a@b.test"), QStringLiteral("pw"));
    auth.sendVerificationCodeAsync(QStringLiteral("a@b.test"));
    // Recorded at once, answered later, each as scripted at its call.
    QCOMPARE(auth.callCount(QStringLiteral("loginAsync")), 1);
    // Neither answer may have been given yet: the test hasn't returned to the event loop since the
    // calls. The sum below is 0 only if both signals are still out.
    QCOMPARE(auth.pendingAnswers(), 2);
    QCOMPARE(succeeded.count() + failed.count(), 0);
    // Runs the event loop until both answers are out, so the counts after it are final.
    QTRY_COMPARE(auth.pendingAnswers(), 0);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Slow down"));

    // A reset drops what is still pending: it belongs to the test before.
    auth.loginAsync(QStringLiteral("a@b.test"), QStringLiteral("pw"));
    auth.reset();
    // Gives the dropped answer the turn it would have used. Checked without this wait, the count
    // would still be 1 even if reset() had dropped nothing.
    QVERIFY2(waitForQueuedCalls(), "the turn the dropped answer was due in never came");
    QCOMPARE(succeeded.count(), 1);
}

void FakeContractsTest::failNextFailsOnceWithTheErrorText()
{
    FakeStoreHandler store;
    QSignalSpy statusFailed(&store, &FakeStoreHandler::orderStatusFailed);
    store.failNext(QStringLiteral("fetchOrderStatus"), QStringLiteral("Order not found"));
    QVERIFY(!store.fetchOrderStatus(QStringLiteral("N42")));
    QCOMPARE(statusFailed.count(), 1);
    // The signal's parameters take the call's argument of the same name and the error text.
    QCOMPARE(statusFailed.first(),
             (QVariantList{QStringLiteral("N42"), QStringLiteral("Order not found")}));
    // The same call again has its default outcome: it succeeds, and the failure count below stays
    // at 1.
    QVERIFY(store.fetchOrderStatus(QStringLiteral("N42")));
    QCOMPARE(statusFailed.count(), 1);
    // A call that was made to fail is recorded like one that succeeds.
    QCOMPARE(store.callCount(QStringLiteral("fetchOrderStatus")), 2);
}

void FakeContractsTest::scriptAppliesToMatchingArguments_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << 0 << QStringLiteral("Premium");
    QTest::newRow("second") << 1 << QStringLiteral("Free");
    // Index 2 matches neither script, so the default result is used, which gives an empty name.
    QTest::newRow("unscripted") << 2 << QString();
}

void FakeContractsTest::scriptAppliesToMatchingArguments()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    FakeSubscribeHandler handler;
    const auto subscription = [](const char *text) {
        return QVariantMap{{QStringLiteral("result"),
                            QVariantMap{{QStringLiteral("name"), QString::fromUtf8(text)}}}};
    };
    QVariantMap first = subscription("Premium");
    // "when" lists the arguments a call has to have for the script to apply. Here the script is
    // meant for index 0.
    first.insert(QStringLiteral("when"), QVariantList{0});
    QVariantMap second = subscription("Free");
    second.insert(QStringLiteral("when"), QVariantList{1.0}); // a number as QML passes it
    // Both scripts stay in force side by side. A call with index 1 passes over the first, whose
    // argument is 0, and takes the second, whose 1.0 has to match the integer 1.
    handler.script(QStringLiteral("getSubscription"), first);
    handler.script(QStringLiteral("getSubscription"), second);
    QCOMPARE(handler.getSubscription(index).value(QStringLiteral("name")).toString(), name);
}

void FakeContractsTest::scriptedSignalsAndValuesComeBeforeTheResult()
{
    FakeStoreHandler store;
    QSignalSpy created(&store, &FakeStoreHandler::orderCreated);
    QSignalSpy checkout(&store, &FakeStoreHandler::checkoutReady);
    bool loadingSeen = false;
    connect(&store, &FakeStoreHandler::orderCreated, this,
            [&] { loadingSeen = store.isLoading(); });
    // The parts are applied as set, emit, result. The slot above sees isLoading already true when
    // orderCreated arrives, and the caller gets false although the signal was sent.
    store.scriptNext(QStringLiteral("createOrder"),
                     {{QStringLiteral("set"), QVariantMap{{QStringLiteral("isLoading"), true}}},
                      {QStringLiteral("emit"),
                       QVariantList{QStringLiteral("orderCreated"), QStringLiteral("N1")}},
                      {QStringLiteral("result"), false}});
    QVERIFY(!store.createOrder(1, 1, 2));
    QVERIFY(loadingSeen);
    QCOMPARE(created.count(), 1);
    QCOMPARE(created.first().first().toString(), QStringLiteral("N1"));

    // Several signals, and the next call back to the default outcome.
    store.scriptNext(
        QStringLiteral("checkoutOrder"),
        {{QStringLiteral("emit"),
          QVariantList{
              QVariantList{QStringLiteral("orderCreated"), QStringLiteral("N2")},
              QVariantList{QStringLiteral("balanceCheckoutCompleted"), QStringLiteral("N2")}}}});
    // A list of lists emits several signals, each inner list being a signal name and its
    // arguments. The script replaces the default signals, so checkoutReady stays at 0 until the
    // next, unscripted call.
    QVERIFY(store.checkoutOrder(QStringLiteral("N2")));
    QCOMPARE(created.count(), 2);
    QCOMPARE(checkout.count(), 0);
    QVERIFY(store.checkoutOrder(QStringLiteral("N2")));
    QCOMPARE(checkout.count(), 1);
}

// An order or checkout asked for by its Async form is numbered as the real store numbers it: the
// number is the request under way until its answer, whose signals carry it.
void FakeContractsTest::asyncOrdersCarryTheirNumber()
{
    FakeStoreHandler store;
    QSignalSpy created(&store, &FakeStoreHandler::orderCreated);
    QSignalSpy failed(&store, &FakeStoreHandler::operationFailed);
    // Filled from within orderCreated, so it holds the running number as a slot sees it, not as it
    // is once everything has settled.
    QList<int> runningAtAnswer;
    connect(&store, &FakeStoreHandler::orderCreated, this,
            [&] { runningAtAnswer.append(store.runningOrderRequest()); });
    // The script gives the order name alone; the fake adds the request number as the signal's last
    // argument.
    store.script(u"createOrderAsync"_s, {{u"emit"_s, QVariantList{u"orderCreated"_s, u"N1"_s}}});
    const int order = store.createOrderAsync(1, 1, 2);
    // Numbers are above zero because 0 means that no request is running.
    QVERIFY(order > 0);
    QCOMPARE(store.runningOrderRequest(), order);
    QTRY_COMPARE(created.count(), 1);
    QCOMPARE(created.first(), QVariantList({u"N1"_s, order}));
    // The request is over before its signal goes out: a slot that looks at the running number
    // already reads 0.
    QCOMPARE(runningAtAnswer, QList<int>{0});

    store.failNext(u"checkoutOrderAsync"_s, u"boom"_s);
    const int checkout = store.checkoutOrderAsync(u"N1"_s);
    // Orders and checkouts need different numbers, or a screen couldn't tell whose failure it
    // receives; both report through operationFailed.
    QVERIFY(checkout != order);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.first(), QVariantList({u"boom"_s, checkout}));
    QCOMPARE(store.runningOrderRequest(), 0);
}

void FakeContractsTest::defaultArgumentsAreRecordedInFull()
{
    FakeTicketHandler ticket;
    // QML calls the shorter overload that a default argument makes.
    QVERIFY(QMetaObject::invokeMethod(&ticket, "fetchTickets", Q_ARG(int, 3)));
    // One argument was passed, yet three are recorded: the 3 given and the defaults 10 and -1. A
    // test can therefore compare the full list however QML made the call.
    QCOMPARE(ticket.lastArgs(QStringLiteral("fetchTickets")), (QVariantList{3, 10, -1}));
    QVERIFY(!ticket.hasFetchedTickets());
    // A query is recorded like any other call, even when it only reports a state.
    QCOMPARE(ticket.callCount(QStringLiteral("hasFetchedTickets")), 1);
}

void FakeContractsTest::resetRestoresInitialValuesAndForgetsCalls()
{
    FakeTicketHandler ticket;
    QSignalSpy changed(&ticket, &FakeTicketHandler::ticketsChanged);
    ticket.set(QStringLiteral("pageSize"), 20);
    // Left unused on purpose until after the reset, where closeTicket has to succeed again.
    ticket.failNext(QStringLiteral("closeTicket"), QStringLiteral("no"));
    ticket.invalidateCache();
    ticket.reset();
    QCOMPARE(ticket.pageSize(), 10);
    // The spy covers everything from the first set() to the end of the reset, so a step that
    // announces once too often, or not at all, changes this number.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(ticket.calls().size(), 0);
    QVERIFY(ticket.closeTicket(4));
}

void FakeContractsTest::harnessPublishesTheProgramsContextNames()
{
    QStringList fakeNames;
    for (const auto &[name, fake] : m_harness.fakes())
        fakeNames.append(name);
    QStringList realNames;
    for (const auto &[name, meta] : realClasses())
        realNames.append(name);
    // Compared as lists, so the fakes also have to come in the same order as the real classes.
    QCOMPARE(fakeNames, realNames);

    // The program's own appInfo, desktopOpener, clipboard and settingsWrites are published by the
    // harness as they are.
    const QList<std::pair<QString, QVariant>> published =
        AppContext::contextObjects(nullptr, nullptr);
    QStringList programNames;
    for (const auto &[name, value] : published) {
        programNames.append(name);
        // Gives null for a value that isn't a QObject pointer or holds a null one; such an entry
        // is checked by its name alone. Where there is an object, it has to be of exactly the
        // class listed above.
        const auto *object = value.value<QObject *>();
        const qsizetype index = realNames.indexOf(name);
        if (object && index >= 0)
            QCOMPARE(object->metaObject(), realClasses().at(index).second);
    }
    const QStringList programsOwn{u"appInfo"_s, u"desktopOpener"_s, u"clipboard"_s,
                                  u"settingsWrites"_s};
    QCOMPARE(programNames, realNames + programsOwn);
    QQmlEngine engine;
    m_harness.publish(engine.rootContext());
    for (const QString &name : programNames)
        QVERIFY2(engine.rootContext()->contextProperty(name).isValid(), qPrintable(name));

    // Checked before anything is written: if the settings file lay outside the temporary folder,
    // the test would stop here and leave the user's own settings alone.
    QVERIFY(QFileInfo(m_harness.settingsFilePath()).absolutePath().startsWith(QDir::tempPath()));
    m_harness.writeSetting(QStringLiteral("language"), QStringLiteral("zh"));
    QCOMPARE(m_harness.readSetting(QStringLiteral("language")).toString(), QStringLiteral("zh"));
    m_harness.reset();
    // An invalid value means that the key is gone, not that it is empty: reset() also clears what
    // was written to the settings.
    QVERIFY(!m_harness.readSetting(QStringLiteral("language")).isValid());
}

BRELVIX_TEST_GUI_MAIN(FakeContractsTest)

#include "tst_fakeContracts.moc"
