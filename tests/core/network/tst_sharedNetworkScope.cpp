#include "fakeBackend.h"
#include "networkError.h"
#include "networkHandler.h"
#include "testMain.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// What became of the shared access manager that still carried a request when the program ended.
// The network objects must end before the application object: a manager's thread that outlives
// it may still deliver to it.
struct ExitOrder
{
    bool requestLeftInFlight = false;
    bool managerDestroyed = false;
    bool applicationLived = false;
    bool callbackRan = false;

    // Constructed before main, so destroyed after main has returned and after every
    // function-local static, the shared handlers among them.
    ~ExitOrder()
    {
        if (!requestLeftInFlight)
            return;
        const char *fault = nullptr;
        if (!managerDestroyed)
            fault = "the shared access manager was never destroyed";
        else if (!applicationLived)
            fault = "the shared access manager was destroyed after the application object";
        else if (callbackRan)
            fault = "a request ended at exit still ran its callback";
        if (!fault)
            return;
        std::fprintf(stderr, "FAIL!  : tst_sharedNetworkScope at exit: %s\n", fault);
        std::fflush(stderr);
        std::_Exit(1);
    }
};

ExitOrder exitOrder;

} // namespace

class TestSharedNetworkScope : public QObject
{
    Q_OBJECT

private slots:
    void requestInFlightAtExit();

private:
    FakeBackend m_backend;
};

// Leaves a request waiting on the backend; the check runs once the program has ended.
void TestSharedNetworkScope::requestInFlightAtExit()
{
    m_backend.on("GET", QStringLiteral("/held"), FakeReply::noAnswer());
    NetworkHandler *handler = NetworkHandler::getDirectInstance();
    QObject::connect(handler->networkManager(), &QObject::destroyed, [] {
        exitOrder.managerDestroyed = true;
        exitOrder.applicationLived = QCoreApplication::instance() != nullptr;
    });
    handler->request()
        .url(m_backend.url(QStringLiteral("/held")))
        .getAsync(
            nullptr, [](const QJsonDocument &) { exitOrder.callbackRan = true; },
            [](const NetworkError &) { exitOrder.callbackRan = true; });
    QVERIFY(m_backend.waitForRequests(1));
    exitOrder.requestLeftInFlight = true;
}

BRELVIX_TEST_MAIN(TestSharedNetworkScope)
#include "tst_sharedNetworkScope.moc"
