#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QProcess;

// Opens web addresses outside the program and tells when the desktop could not: on Linux
// QDesktopServices and xdg-open report success even where no browser exists, so the launch is
// judged by how the launcher ends. Published to QML as `desktopOpener`; the main window shows the
// address with a copy button whenever openFailed arrives, unless the caller shows it itself.
class DesktopOpener : public QObject
{
    Q_OBJECT

public:
    // Hands url to the desktop and calls done once: true when it opened, false when it could not.
    using Launcher = std::function<void(const QUrl &url, std::function<void(bool opened)> done)>;

    // A launcher still running this long after the start is taken as a browser that opened in
    // its foreground (xdg-open on a desktop it does not know).
    static constexpr int DefaultWatchMs = 10000;

    explicit DesktopOpener(QObject *parent = nullptr);
    ~DesktopOpener() override;

    [[nodiscard]] static DesktopOpener *getInstance();

    // Replaces how addresses reach the desktop (tests record them instead); an empty launcher
    // restores the desktop's own.
    void setLauncher(Launcher launcher);

    // Runs program with the address as its one argument and judges the launch by its exit code;
    // with an empty program, xdg-open from PATH, or Qt's own opener where there is none.
    [[nodiscard]] Launcher processLauncher(const QString &program = QString(),
                                           int watchMs = DefaultWatchMs);

    // Opens address when it is a web address (http or https with a host) and returns true;
    // anything else counts as absent: nothing is opened and false is returned. A launch that
    // fails later is reported by openFailed; a caller that tells the user itself (the payment
    // overlay) passes callerShowsFailure, which the report carries.
    Q_INVOKABLE bool open(const QString &address, bool callerShowsFailure = false);

signals:
    void openFailed(const QString &address, bool shownByCaller);

private:
    void launchProcess(const QString &program, int watchMs, const QUrl &url,
                       const std::function<void(bool)> &done);

    Launcher m_launcher;
};
