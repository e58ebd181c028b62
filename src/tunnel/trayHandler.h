// The tray icon with its menu, and what closing the main window does.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;

// The program's icon in the system tray with its small menu, and the user's close behaviour
// ("ask", "tray" or "exit": what closing the main window does), kept in the settings file.
// Without a system tray it still keeps the close behaviour, and minimizing to the tray exits.
class TrayHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(
        QString closeBehavior READ closeBehavior WRITE setCloseBehavior NOTIFY closeBehaviorChanged)
    Q_PROPERTY(bool exitRequested READ exitRequested NOTIFY exitRequestedChanged)

public:
    explicit TrayHandler(const QIcon &icon, QObject *parent = nullptr);
    // With the presence of a tray given rather than asked of the platform.
    TrayHandler(const QIcon &icon, bool trayAvailable, QObject *parent = nullptr);
    ~TrayHandler() override;

    [[nodiscard]] bool available() const { return m_available; }
    [[nodiscard]] QString closeBehavior() const { return m_closeBehavior; }
    [[nodiscard]] bool exitRequested() const { return m_exitRequested; }

    // "exit" or "tray" whatever the case and surrounding blanks; anything else is "ask".
    [[nodiscard]] static QString normalizeCloseBehavior(const QString &value);
    [[nodiscard]] static QString loadCloseBehavior();

    Q_INVOKABLE void setCloseBehavior(const QString &behavior);
    // The menu texts by key ("open_app", "close_behavior", "ask_every_time", "minimize_to_tray",
    // "exit_application"); a missing or blank text keeps the English one.
    Q_INVOKABLE void setMenuTranslations(const QVariantMap &translations);
    Q_INVOKABLE void minimizeToTray();
    Q_INVOKABLE void requestShowWindow();
    Q_INVOKABLE void exitApplication();

signals:
    void closeBehaviorChanged();
    void exitRequestedChanged();
    void showWindowRequested();

private:
    void createTray(const QIcon &icon);
    void saveCloseBehavior() const;
    [[nodiscard]] QString translatedText(const QString &key, const QString &fallback) const;
    void updateMenuLabels();
    void updateMenuState();

    bool m_available = false;
    bool m_exitRequested = false;
    QString m_closeBehavior;
    QVariantMap m_menuTranslations;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_contextMenu = nullptr;
    QMenu *m_closeBehaviorMenu = nullptr;
    QActionGroup *m_closeBehaviorGroup = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_askAction = nullptr;
    QAction *m_trayChoiceAction = nullptr;
    QAction *m_exitChoiceAction = nullptr;
    QAction *m_exitAction = nullptr;
};
