#include "e2eDriver.h"

#include "appContext.h"
#include "authHandler.h"
#include "bundledFonts.h"
#include "coreStandIns.h"
#include "databaseHandler.h"
#include "qmlLoader.h"
#include "service.h"
#include "subscription.h"
#include "trayHandler.h"

#include <QApplication>
#include <QIcon>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

E2eDriver::E2eDriver()
    : m_backend(std::make_unique<FakeBackend>())
    , m_demo(std::make_unique<DemoBackend>(*m_backend))
{
    m_backend->exportAsApiBaseUrl();
    qputenv("BRELVIX_VERSION_URL", m_demo->versionUrl().toUtf8());
    qputenv("BRELVIX_CORE", standInCorePath().toUtf8());
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
}

E2eDriver::~E2eDriver()
{
    // The interface goes before the objects it is bound to.
    const QList<QObject *> roots = m_engine.rootObjects();
    for (QObject *root : roots)
        delete root;
    if (m_service)
        m_service->forceDisconnect();
}

bool E2eDriver::start()
{
    BundledFonts::registerBundledFonts();
    const QIcon windowIcon(QStringLiteral(":/branding/logo.svg"));
    QApplication::setWindowIcon(windowIcon);
    m_trayHandler = std::make_unique<TrayHandler>(windowIcon);
    m_service = new service(qApp);
    QmlLoader::forwardWarnings(m_engine);
    QmlLoader::addModuleImportPath(m_engine);
    AppContext::publish(m_engine.rootContext(), m_service, m_trayHandler.get());

    AuthHandler::getInstance()->ensureRegistrationMethodsLoaded();
    DatabaseHandler::getInstance()->initializeDatabase();
    SubscriptionHandler::getInstance()->loadFromDatabase();

    m_engine.load(QmlLoader::mainUrl());
    QQuickWindow *root = window();
    return root && QTest::qWaitForWindowExposed(root);
}

QQuickWindow *E2eDriver::window() const
{
    const QList<QObject *> roots = m_engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

namespace {

void collectItems(QQuickItem *item, const QString &objectName, QList<QQuickItem *> &found)
{
    if (item->objectName() == objectName)
        found.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collectItems(child, objectName, found);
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

bool E2eDriver::click(const QString &objectName)
{
    QQuickItem *item = visibleItem(objectName);
    if (!item || !item->isEnabled())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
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
    // QTest has no keyClicks for a QWindow; one click a character carries any text.
    for (const QChar character : text) {
        const Qt::Key key = character.unicode() < 128
            ? Qt::Key(QTest::asciiToKey(char(character.unicode())))
            : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, item->window(), key, QString(character), Qt::NoModifier);
    }
    return true;
}

bool E2eDriver::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QList<RecordedRequest> E2eDriver::requestsTo(const QString &path) const
{
    return m_backend->requestsTo(path);
}
