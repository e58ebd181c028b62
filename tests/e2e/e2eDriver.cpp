#include "e2eDriver.h"

#include "coreLibrary.h"
#include "coreStandIns.h"
#include "demoBackend.h"
#include "dnsFlush.h"
#include "programStart.h"
#include "qmlLoader.h"
#include "service.h"
#include "singleInstance.h"
#include "trayHandler.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLocalServer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

E2eDriver::E2eDriver()
    : m_backend(std::make_unique<FakeBackend>())
    , m_demo(std::make_unique<DemoBackend>(*m_backend))
{
    m_backend->exportAsApiBaseUrl();
    qputenv("BRELVIX_VERSION_URL", m_demo->versionUrl().toUtf8());
    qputenv("BRELVIX_CORE", standInCorePath().toUtf8());
    qputenv("BRELVIX_STANDIN_LOG", QFile::encodeName(coreLog()));
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    // A test never flushes this machine's resolver cache; it counts the flushes instead.
    DnsFlush::setFlushFunction([this] { ++m_dnsFlushes; });
}

E2eDriver::~E2eDriver()
{
    // The interface goes before the objects it is bound to.
    const QList<QObject *> roots = m_engine.rootObjects();
    for (QObject *root : roots)
        delete root;
    if (m_service)
        m_service->forceDisconnect();
    DnsFlush::setFlushFunction({});
}

bool E2eDriver::start()
{
    if (!m_coreLogDir.isValid())
        return false;
    // An address of its own, as the program's is its user's.
    m_instanceName = SingleInstance::serverName(
        QStringLiteral("brelvix-e2e-%1").arg(QCoreApplication::applicationPid()));
    m_instanceServer.reset(SingleInstance::listen(m_instanceName));
    const QIcon windowIcon = ProgramStart::prepareApplication(m_instanceServer != nullptr);
    m_trayHandler = m_trayAvailable ? std::make_unique<TrayHandler>(windowIcon, true)
                                    : std::make_unique<TrayHandler>(windowIcon);
    // A port of its own: the control API's usual port may be taken on a shared machine.
    ServiceSetup setup;
    setup.clashApiAddress = QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort());
    m_service = new service(std::move(setup), qApp);
    ProgramStart::wire(m_engine, m_service, m_trayHandler.get(), m_instanceServer.get());

    m_engine.load(QmlLoader::mainUrl());
    QQuickWindow *root = window();
    return root && QTest::qWaitForWindowExposed(root, PatienceMs);
}

bool E2eDriver::startSignedIn()
{
    if (!start()
        || !waitFor([this] { return read(QStringLiteral("menuButton"), "visible").toBool(); }))
        return false;
    QObject *auth = contextObject(QStringLiteral("auth"));
    return QMetaObject::invokeMethod(auth, "login", Q_ARG(QString, DemoData::Email),
                                     Q_ARG(QString, DemoData::Password))
        && waitFor([auth] { return auth->property("isLoggedIn").toBool(); });
}

void E2eDriver::runCoreAsChildProcess()
{
    qputenv("BRELVIX_CORE", QFile::encodeName(standInSingBoxPath()));
}

QString E2eDriver::coreLog() const
{
    return m_coreLogDir.filePath(QStringLiteral("core.log"));
}

QQuickWindow *E2eDriver::window() const
{
    const QList<QObject *> roots = m_engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

namespace {

// QTest has no keyClicks for a QWindow; one click a character carries any text.
void sendKeys(QQuickWindow *window, const QString &text)
{
    for (const QChar character : text) {
        const Qt::Key key = character.unicode() < 128
            ? Qt::Key(QTest::asciiToKey(char(character.unicode())))
            : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, window, key, QString(character), Qt::NoModifier);
    }
}

void collectItems(QQuickItem *item, const QString &objectName, QList<QQuickItem *> &found)
{
    if (item->objectName() == objectName)
        found.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collectItems(child, objectName, found);
}

// The children of item in the order a press is offered to them: the topmost first.
QList<QQuickItem *> topmostFirst(const QQuickItem *item)
{
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    std::reverse(children.begin(), children.end());
    return children;
}

bool isPopupLayer(const QQuickItem *item)
{
    return qstrcmp(item->metaObject()->className(), "QQuickOverlay") == 0;
}

// The pop-up layer's dimmer, there while a modal pop-up is open, holds back every press outside
// that pop-up.
bool isModalDimmer(const QQuickItem *item)
{
    return item->parentItem() && isPopupLayer(item->parentItem())
        && qstrcmp(item->metaObject()->className(), "QQuickPopupItem") != 0;
}

enum class Hit { Nothing, Target, Covered };

// Walks the items under scenePoint from the top, as the window offers them a press: Target when
// target is reached first, Covered when another item (a loading veil, a pop-up) would take it.
Hit hitAt(QQuickItem *item, const QQuickItem *target, QPointF scenePoint)
{
    if (!item->isVisible())
        return Hit::Nothing;
    if (item == target)
        return Hit::Target;
    const bool inside = item->contains(item->mapFromScene(scenePoint));
    if (item->clip() && !inside)
        return Hit::Nothing;
    const QList<QQuickItem *> children = topmostFirst(item);
    for (QQuickItem *child : children) {
        if (const Hit hit = hitAt(child, target, scenePoint); hit != Hit::Nothing)
            return hit;
    }
    if (!inside)
        return Hit::Nothing;
    if (isModalDimmer(item))
        return Hit::Covered;
    const bool takesPress =
        item->isEnabled() && (item->acceptedMouseButtons() & Qt::LeftButton) && !isPopupLayer(item);
    return takesPress ? Hit::Covered : Hit::Nothing;
}

} // namespace

QQuickItem *E2eDriver::visibleItem(const QString &objectName) const
{
    // The visual tree holds what pop-ups and dialogs show (under the window's overlay) as well.
    QList<QQuickItem *> items;
    const QList<QObject *> roots = m_engine.rootObjects();
    for (QObject *root : roots) {
        if (auto *rootWindow = qobject_cast<QQuickWindow *>(root))
            collectItems(rootWindow->contentItem(), objectName, items);
    }
    for (QQuickItem *item : items) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

QObject *E2eDriver::find(const QString &objectName) const
{
    if (QQuickItem *item = visibleItem(objectName))
        return item;
    const QList<QObject *> roots = m_engine.rootObjects();
    for (QObject *root : roots) {
        if (root->objectName() == objectName)
            return root;
        if (QObject *child = root->findChild<QObject *>(objectName))
            return child;
    }
    return nullptr;
}

QVariant E2eDriver::read(const QString &objectName, const char *property) const
{
    const QObject *object = find(objectName);
    return object ? object->property(property) : QVariant();
}

QObject *E2eDriver::contextObject(const QString &name) const
{
    return m_engine.rootContext()->contextProperty(name).value<QObject *>();
}

bool E2eDriver::visible(const QString &objectName) const
{
    return read(objectName, "visible").toBool();
}

bool E2eDriver::connectInProgress() const
{
    return read(QStringLiteral("subscriptionCard"), "connectInProgress").toBool();
}

bool E2eDriver::connectedAndSettled() const
{
    return m_service && m_service->property("isConnected").toBool()
        && !m_service->property("switchingRoute").toBool() && !connectInProgress();
}

bool E2eDriver::click(const QString &objectName, int timeoutMs)
{
    // A user waits until the item is drawn in place with nothing over it (a loading veil, a
    // pop-up); a click before that would go to whatever lies there.
    QQuickItem *item = nullptr;
    QPointF centre;
    const bool reachable = waitFor(
        [&] {
            item = visibleItem(objectName);
            if (!item || !item->isEnabled())
                return false;
            centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            // A drawer still sliding in can hold its rows partly beyond the window's edge.
            const QRectF windowArea(QPointF(0, 0), item->window()->size());
            return windowArea.contains(centre)
                && hitAt(item->window()->contentItem(), item, centre) == Hit::Target;
        },
        timeoutMs);
    if (!reachable)
        return false;
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

namespace {

QQuickItem *scrollingAncestor(QQuickItem *item)
{
    for (QQuickItem *node = item->parentItem(); node; node = node->parentItem()) {
        if (node->inherits("QQuickFlickable"))
            return node;
    }
    return nullptr;
}

// One notch of a mouse wheel over the middle of area; towards the top when up.
void turnWheel(QQuickItem *area, bool up)
{
    const QPointF centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
    const QPoint global = area->window()->mapToGlobal(centre.toPoint());
    QWheelEvent event(centre, global, QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Stamped like QTest's own input: the area judges the wheel's speed by the time between events.
    QTest::lastMouseTimestamp += 100;
    event.setTimestamp(ulong(QTest::lastMouseTimestamp));
    QCoreApplication::sendEvent(area->window(), &event);
}

} // namespace

bool E2eDriver::scrollTo(const QString &objectName)
{
    QQuickItem *item = visibleItem(objectName);
    QQuickItem *area = item ? scrollingAncestor(item) : nullptr;
    if (!area)
        return false;
    for (;;) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (hitAt(item->window()->contentItem(), item, centre) == Hit::Target)
            return true;
        const qreal before = area->property("contentY").toReal();
        turnWheel(area, area->mapFromScene(centre).y() < 0);
        if (!waitFor([area] { return !area->property("moving").toBool(); }))
            return false;
        if (area->property("contentY").toReal() == before)
            return false;
    }
}

bool E2eDriver::typeText(const QString &objectName, const QString &text)
{
    QQuickItem *item = visibleItem(objectName);
    if (!item)
        return false;
    item->window()->requestActivate();
    item->forceActiveFocus();
    if (!waitFor([item] { return item->hasActiveFocus(); }))
        return false;
    sendKeys(item->window(), text);
    return true;
}

bool E2eDriver::typeKeys(const QString &text)
{
    QQuickWindow *shown = window();
    if (!shown)
        return false;
    sendKeys(shown, text);
    return true;
}

bool E2eDriver::pressKey(Qt::Key key)
{
    QQuickWindow *shown = window();
    if (!shown)
        return false;
    QTest::keyClick(shown, key);
    return true;
}

bool E2eDriver::keyboardIsIn(const QString &objectName) const
{
    const QQuickWindow *shown = window();
    for (const QQuickItem *item = shown ? shown->activeFocusItem() : nullptr; item;
         item = item->parentItem()) {
        if (item->objectName() == objectName)
            return true;
    }
    return false;
}

bool E2eDriver::tabTo(const QString &objectName)
{
    const auto veilHoldsTheKeyboard = [this] {
        const QQuickItem *holder = window()->activeFocusItem();
        return holder && holder->property("isLoadingOverlayLayer").toBool();
    };
    for (int step = 0; step < 40 && !keyboardIsIn(objectName); ++step) {
        if (!waitFor([&] { return !veilHoldsTheKeyboard(); }) || !pressKey(Qt::Key_Tab))
            return false;
    }
    return keyboardIsIn(objectName);
}

bool E2eDriver::ringShown() const
{
    const QQuickWindow *shown = window();
    const QQuickItem *control = shown ? shown->activeFocusItem() : nullptr;
    if (!control || !control->property("visualFocus").toBool())
        return false;
    const auto *ring = control->findChild<QQuickItem *>(QStringLiteral("focusRing"));
    return ring && ring->isVisible();
}

bool E2eDriver::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

bool E2eDriver::waitForFrames(int frames, int timeoutMs)
{
    QQuickWindow *shown = window();
    if (!shown)
        return false;
    int drawn = 0;
    QObject counter;
    // A window with nothing changing draws nothing: each frame asks for the next.
    QObject::connect(shown, &QQuickWindow::frameSwapped, &counter, [shown, &drawn] {
        ++drawn;
        shown->update();
    });
    shown->update();
    return waitFor([&drawn, frames] { return drawn >= frames; }, timeoutMs);
}

bool E2eDriver::dismissAnnouncement()
{
    const QString dialog = QStringLiteral("announcementDialog");
    if (!read(dialog, "visible").toBool())
        return true;
    return click(QStringLiteral("announcementCloseX"))
        && waitFor([this, &dialog] { return !read(dialog, "visible").toBool(); });
}

QList<RecordedRequest> E2eDriver::requestsTo(const QString &path) const
{
    return m_backend->requestsTo(path);
}
