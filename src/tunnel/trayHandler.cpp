// Builds the tray icon and its menu, and keeps the close behaviour in the settings.
#include "trayHandler.h"

#include "buildConfig.h"
#include "settingsWrites.h"
#include "utils.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

// The key and the three words below are what the settings file holds, so renaming one makes a
// stored choice read back as "ask".
const QString SettingsKey = QStringLiteral("Tray/closeBehavior");
const QString Ask = QStringLiteral("ask");
const QString Tray = QStringLiteral("tray");
const QString Exit = QStringLiteral("exit");

QString displayName()
{
    return QString::fromUtf8(BuildConfig::AppName);
}

// The logo may be missing from the resources; a tray icon without an image shows nothing and
// warns, so a standard icon stands in.
QIcon usableIcon(const QIcon &icon)
{
    // An icon made from a path to a missing file is not null, yet it has no picture; asking for a
    // 16-pixel pixmap tells the two apart.
    if (!icon.isNull() && !icon.pixmap(16).isNull())
        return icon;
    return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

} // namespace

TrayHandler::TrayHandler(const QIcon &icon, QObject *parent)
    : TrayHandler(icon, QSystemTrayIcon::isSystemTrayAvailable(), parent)
{ }

TrayHandler::TrayHandler(const QIcon &icon, bool trayAvailable, QObject *parent)
    : QObject(parent)
    , m_closeBehavior(loadCloseBehavior())
{
    // Without a tray the icon, menu and action pointers stay null, which is why the update methods
    // test them before use.
    if (!trayAvailable)
        return;
    m_available = true;
    createTray(icon);
}

TrayHandler::~TrayHandler()
{
    // The icon is a child of this object and outlives this body, so it is hidden and loses its
    // menu before the menu is deleted.
    if (m_trayIcon) {
        m_trayIcon->hide();
        m_trayIcon->setContextMenu(nullptr);
    }
    delete m_contextMenu;
}

void TrayHandler::createTray(const QIcon &icon)
{
    m_trayIcon = new QSystemTrayIcon(usableIcon(icon), this);
    // The menu has no parent, and QSystemTrayIcon does not take ownership of it, so the destructor
    // deletes it. The submenu, the group and the actions go with it.
    m_contextMenu = new QMenu();

    m_openAction = m_contextMenu->addAction(QString());
    connect(m_openAction, &QAction::triggered, this, &TrayHandler::showWindowRequested);

    m_closeBehaviorMenu = m_contextMenu->addMenu(QString());
    m_closeBehaviorGroup = new QActionGroup(m_closeBehaviorMenu);
    m_closeBehaviorGroup->setExclusive(true);
    // Adds one checkable entry to the exclusive group. The lambda keeps its own copy of the word,
    // since it runs long after createTray() has returned.
    const auto addChoice = [this](const QString &behavior) {
        QAction *action = m_closeBehaviorMenu->addAction(QString());
        action->setCheckable(true);
        m_closeBehaviorGroup->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, behavior] { setCloseBehavior(behavior); });
        return action;
    };
    m_askAction = addChoice(Ask);
    m_trayChoiceAction = addChoice(Tray);
    m_exitChoiceAction = addChoice(Exit);

    m_contextMenu->addSeparator();
    m_exitAction = m_contextMenu->addAction(QString());
    connect(m_exitAction, &QAction::triggered, this, &TrayHandler::exitApplication);

    updateMenuLabels();
    updateMenuState();
    m_trayIcon->setContextMenu(m_contextMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as the right click that opens the menu, do not ask for the
                // window.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    emit showWindowRequested();
            });
    m_trayIcon->show();
}

QString TrayHandler::normalizeCloseBehavior(const QString &value)
{
    const QString normalized = value.trimmed().toLower();
    return normalized == Exit || normalized == Tray ? normalized : Ask;
}

QString TrayHandler::loadCloseBehavior()
{
    // A missing key reads as "ask", and a hand-edited value such as " TRAY " is brought to "tray"
    // before it reaches m_closeBehavior.
    return normalizeCloseBehavior(AppSettings::create().value(SettingsKey, Ask).toString());
}

void TrayHandler::saveCloseBehavior() const
{
    QSettings settings = AppSettings::create();
    settings.setValue(SettingsKey, m_closeBehavior);
    SettingsWrites::sync(settings);
}

void TrayHandler::setCloseBehavior(const QString &behavior)
{
    const QString normalized = normalizeCloseBehavior(behavior);
    // Choosing the current behaviour again writes nothing and emits nothing, which also ends a
    // loop between a bound property and its change signal.
    if (normalized == m_closeBehavior)
        return;
    m_closeBehavior = normalized;
    saveCloseBehavior();
    // setChecked() emits toggled but not triggered, so bringing the marks up to date does not call
    // this method again.
    updateMenuState();
    emit closeBehaviorChanged();
}

void TrayHandler::setMenuTranslations(const QVariantMap &translations)
{
    m_menuTranslations = translations;
    updateMenuLabels();
}

QString TrayHandler::translatedText(const QString &key, const QString &fallback) const
{
    const QString text = m_menuTranslations.value(key).toString().trimmed();
    return text.isEmpty() ? fallback : text;
}

void TrayHandler::updateMenuLabels()
{
    if (m_trayIcon)
        m_trayIcon->setToolTip(displayName());
    if (m_openAction) {
        QString open = translatedText(QStringLiteral("open_app"), QStringLiteral("Open app"));
        // The first "%1" is replaced by hand because QString::arg() warns about a text without a
        // place marker, and the English fallback has none. "Open %1" takes the program name; "Open
        // app" stays as it is.
        if (const qsizetype at = open.indexOf(QLatin1StringView("%1")); at >= 0)
            open.replace(at, 2, displayName());
        m_openAction->setText(open);
    }
    if (m_closeBehaviorMenu) {
        m_closeBehaviorMenu->setTitle(
            translatedText(QStringLiteral("close_behavior"), QStringLiteral("Close behavior")));
    }
    // One text serves both the close choice and the entry that exits at once.
    const QString exitText =
        translatedText(QStringLiteral("exit_application"), QStringLiteral("Exit app"));
    if (m_askAction)
        m_askAction->setText(
            translatedText(QStringLiteral("ask_every_time"), QStringLiteral("Ask every time")));
    if (m_trayChoiceAction) {
        m_trayChoiceAction->setText(
            translatedText(QStringLiteral("minimize_to_tray"), QStringLiteral("Minimize to tray")));
    }
    if (m_exitChoiceAction)
        m_exitChoiceAction->setText(exitText);
    if (m_exitAction)
        m_exitAction->setText(exitText);
}

void TrayHandler::updateMenuState()
{
    if (!m_askAction || !m_trayChoiceAction || !m_exitChoiceAction)
        return;
    m_askAction->setChecked(m_closeBehavior == Ask);
    m_exitChoiceAction->setChecked(m_closeBehavior == Exit);
    m_trayChoiceAction->setChecked(m_closeBehavior == Tray);
}

void TrayHandler::requestShowWindow()
{
    emit showWindowRequested();
}

void TrayHandler::exitApplication()
{
    // The flag is set and announced before quit(), so a listener already sees exitRequested as
    // true. A second call quits again without a second signal.
    if (!m_exitRequested) {
        m_exitRequested = true;
        emit exitRequestedChanged();
    }
    QCoreApplication::quit();
}

void TrayHandler::minimizeToTray()
{
    // With no icon to bring the window back, a hidden window could not be reached from the tray,
    // so the program ends instead.
    if (!m_available)
        exitApplication();
}
