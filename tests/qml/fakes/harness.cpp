/*
 * Connects an interface test with the fakes and with the parts of the program it uses for real:
 * settings file, clipboard and desktop opener. publish() puts them into the QML context, and
 * reset() brings them back between tests. Faults such as a read-only folder, a file size limit or
 * a slow clock are held as owned objects, so dropping the object ends the fault. The slow clock's
 * driver is implemented here as well.
 */
#include "harness.h"

#include "appContext.h"
#include "appInfo.h"
#include "clipboard.h"
#include "desktopOpener.h"
#include "settingsFile.h"
#include "settingsWrites.h"
#include "utils.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlContext>
#include <QTimerEvent>
#include <QUrl>

Harness::Harness(QObject *parent) : QObject(parent)
{
    connect(&m_openedUrls, &OpenedUrlRecorder::urlsChanged, this, &Harness::openedUrlsChanged);
}

QString Harness::settingsFilePath() const
{
    return AppSettings::filePath();
}

// Faults are lifted before the settings are cleared, since a read-only folder or a size limit
// could keep the empty file from being written. The last step reads the pipe's flag only to clear
// it.
void Harness::reset()
{
    for (const auto &[name, fake] : fakes())
        fake->reset();
    setSettingsFolderReadOnly(false);
    setFileSizeLimit(0);
    SettingsWrites::getInstance()->documentsRemovalLanded();
    SettingsWrites::getInstance()->settingsResetTold();
    QSettings settings = AppSettings::create();
    settings.clear();
    settings.sync();
    // Read before clear(), which turns it back to true; the signal is then emitted only if the
    // value really changed.
    const bool opened = m_openedUrls.desktopOpens();
    m_openedUrls.clear();
    if (!opened)
        emit desktopOpensChanged();
    slowAnimationClock(1);
    (void)fifoProbeOpened();
}

// A pipe that could not be made gives a warning, and the address is returned all the same.
QString Harness::fifoProbeAddress()
{
    if (!m_fifoProbe)
        m_fifoProbe = std::make_unique<FifoProbe>(m_files.filePath(QStringLiteral("probe.fifo")));
    if (!m_fifoProbe->valid())
        qWarning("Harness: no named pipe could be made in %s", qPrintable(m_files.path()));
    return QUrl::fromLocalFile(m_fifoProbe->path()).toString();
}

bool Harness::fifoProbeOpened()
{
    return m_fifoProbe && m_fifoProbe->opened();
}

void Harness::setSettingsFolderReadOnly(bool readOnly)
{
    // Dropped first, so the old guard has restored the folder before a new one is made; calling
    // this twice with true does not stack.
    m_readOnlySettings.reset();
    if (readOnly)
        m_readOnlySettings =
            std::make_unique<ReadOnlyFolder>(QFileInfo(AppSettings::filePath()).absolutePath());
}

void Harness::setFileSizeLimit(int bytes)
{
    m_fileSizeLimit.reset();
    // Only positive values get here: rlim_t is unsigned, so a negative one would turn into a huge
    // limit.
    if (bytes > 0)
        m_fileSizeLimit = std::make_unique<FileSizeLimit>(rlim_t(bytes));
}

void Harness::oweStoredDocumentsRemoval(const QString &cause)
{
    SettingsWrites::getInstance()->oweDocumentsRemoval(cause);
}

void Harness::recordSettingsReset(const QString &copy)
{
    // Written to the file first, so the record is there when settingsWrites recalls it.
    writeSetting(SettingsWrites::SettingsResetCopy, copy);
    SettingsWrites::getInstance()->recallSettingsReset();
}

void Harness::slowAnimationClock(int factor)
{
    // The old driver is uninstalled before it is destroyed, and before another is installed.
    if (m_slowClock) {
        m_slowClock->uninstall();
        m_slowClock.reset();
    }
    // Factors of 1 or less leave the normal clock, which also keeps zero out of the division in
    // elapsed().
    if (factor <= 1)
        return;
    m_slowClock = std::make_unique<SlowAnimationDriver>(factor);
    m_slowClock->install();
}

SlowAnimationDriver::SlowAnimationDriver(int factor) : m_factor(factor)
{
    m_clock.start();
}

// Whole milliseconds, rounded down: with factor 4, 160 ms on the wall count as 40, and 163 also as
// 40.
qint64 SlowAnimationDriver::elapsed() const
{
    return m_clock.elapsed() / m_factor;
}

// QAnimationDriver does not advance by itself, so a timer calls advance() about every 16 ms; with
// factor 4 each tick moves animations by some 4 ms.
void SlowAnimationDriver::start()
{
    QAnimationDriver::start();
    m_ticks.start(16, this);
}

void SlowAnimationDriver::stop()
{
    m_ticks.stop();
    QAnimationDriver::stop();
}

void SlowAnimationDriver::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_ticks.timerId())
        advance();
}

void Harness::setDesktopOpens(bool opens)
{
    if (opens == m_openedUrls.desktopOpens())
        return;
    m_openedUrls.setDesktopOpens(opens);
    emit desktopOpensChanged();
}

QString Harness::clipboardText() const
{
    return QGuiApplication::clipboard()->text();
}

QVariant Harness::readSetting(const QString &key) const
{
    return SettingsFile::valueOnDisk(key);
}

void Harness::writeSetting(const QString &key, const QVariant &value)
{
    // sync() writes the value out before returning, so readSetting() finds it on disk.
    QSettings settings = AppSettings::create();
    settings.setValue(key, value);
    settings.sync();
}

// The context does not take ownership of these objects, so the harness has to outlive the QML that
// uses them.
void Harness::publish(QQmlContext *context)
{
    for (const auto &[name, fake] : fakes())
        context->setContextProperty(name, fake);
    context->setContextProperty(QStringLiteral("appInfo"), AppInfo::build());
    context->setContextProperty(QStringLiteral("desktopOpener"), DesktopOpener::getInstance());
    context->setContextProperty(QStringLiteral("clipboard"), Clipboard::getInstance());
    context->setContextProperty(QStringLiteral("settingsWrites"), SettingsWrites::getInstance());
    context->setContextProperty(QStringLiteral("harness"), this);
    AppContext::setUpEngine(context->engine());
}

// Both reset() and publish() walk this list, so a new fake has to be added here to be seen and
// reset. The pointers lead to members and last as long as the harness; the cast lets a const
// method hand them out for changing.
QList<std::pair<QString, FakeObject *>> Harness::fakes() const
{
    auto *self = const_cast<Harness *>(this);
    return {{QStringLiteral("auth"), &self->m_auth},
            {QStringLiteral("service"), &self->m_service},
            {QStringLiteral("subscription"), &self->m_subscription},
            {QStringLiteral("subscribeHandler"), &self->m_subscribeHandler},
            {QStringLiteral("store"), &self->m_store},
            {QStringLiteral("ticket"), &self->m_ticket},
            {QStringLiteral("announcement"), &self->m_announcement},
            {QStringLiteral("versionChecker"), &self->m_versionChecker},
            {QStringLiteral("qrCode"), &self->m_qrCode},
            {QStringLiteral("trayHandler"), &self->m_trayHandler}};
}
