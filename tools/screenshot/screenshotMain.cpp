// Renders scenes of the interface to PNG files: each scene in dark and light, English,
// Simplified and Traditional Chinese, against the fakes of the context objects. tools/screenshot.sh
// runs it under Xvfb.
//
//   brelvix-screenshot --scenes <dir> --output <dir> [--size <width>x<height>] <scene>...
//
// --size renders every scene in a window of that size instead of the scene's own, to files named
// <scene>-<theme>-<language>-<width>x<height>.png.

#include "appInfo.h"
#include "bundledFonts.h"
#include "harness.h"
#include "testMain.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>

#include <memory>

namespace {

struct Look
{
    QString theme; // "dark" or "light"
    QString language; // "en", "zh" or "zh-Hant"
};

const QList<Look> Looks{{QStringLiteral("dark"), QStringLiteral("en")},
                        {QStringLiteral("dark"), QStringLiteral("zh")},
                        {QStringLiteral("dark"), QStringLiteral("zh-Hant")},
                        {QStringLiteral("light"), QStringLiteral("en")},
                        {QStringLiteral("light"), QStringLiteral("zh")},
                        {QStringLiteral("light"), QStringLiteral("zh-Hant")}};

constexpr int SettleTimeoutMs = 5000;
constexpr int QuietMs = 300;

void report(const QQmlComponent &component)
{
    for (const QQmlError &error : component.errors())
        qWarning().noquote() << "[Screenshot]" << error.toString();
}

// Sets one singleton's property through QML, so a module without that singleton (yet) only
// costs a warning.
void setSingleton(QQmlEngine &engine, const QString &singleton, const QString &assignment)
{
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport appclient\n"
                                     "QtObject { Component.onCompleted: %1.%2 }")
                          .arg(singleton, assignment)
                          .toUtf8(),
                      QUrl(QStringLiteral("screenshot-look.qml")));
    std::unique_ptr<QObject> setter(component.create());
    if (!setter)
        report(component);
}

void applyLook(QQmlEngine &engine, const Look &look)
{
    setSingleton(engine, QStringLiteral("Theme"),
                 QStringLiteral("darkMode = %1")
                     .arg(look.theme == QStringLiteral("dark") ? "true" : "false"));
    setSingleton(engine, QStringLiteral("Translations"),
                 QStringLiteral("currentLanguage = \"%1\"").arg(look.language));
}

bool imagesLoading(const QQuickItem *item)
{
    constexpr int Loading = 2; // Image.Loading
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == Loading)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), imagesLoading);
}

// Waits, within a bound, until the window is shown, its images have loaded and its animations
// have ended (no frame drawn for a while); a scene that never settles is written as it is.
void waitUntilSettled(QQuickWindow &window)
{
    QElapsedTimer clock;
    clock.start();
    while (!window.isExposed() || imagesLoading(window.contentItem())) {
        if (clock.elapsed() > SettleTimeoutMs)
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    const QMetaObject::Connection frames = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&sinceFrame] { sinceFrame.restart(); });
    while (sinceFrame.elapsed() < QuietMs && clock.elapsed() < SettleTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(frames);
}

// The window's picture once its state has settled. A quiet window is not enough: the basic render
// loop advances animations and QML timers only while it draws, so a change that started just
// before the window fell quiet (a button's fill fading to its enabled colour) waits there. The
// window draws on until two pictures a moment apart are the same.
QImage settledPicture(QQuickWindow &window)
{
    QElapsedTimer clock;
    clock.start();
    QImage last = window.grabWindow();
    while (clock.elapsed() < SettleTimeoutMs) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < QuietMs) {
            window.requestUpdate();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QImage next = window.grabWindow();
        if (next == last)
            return next;
        last = std::move(next);
    }
    qWarning().noquote() << "[Screenshot] the window kept changing; written as it was last drawn";
    return last;
}

class SceneRenderer
{
public:
    SceneRenderer(Harness &harness, QDir scenes, QDir output, QSize size)
        : m_harness(harness)
        , m_scenes(std::move(scenes))
        , m_output(std::move(output))
        , m_size(size)
    { }

    // The PNG file written, or an empty string when the scene could not be created.
    QString render(const QString &scene, const Look &look)
    {
        m_harness.reset();
        QQmlEngine engine;
        // The module "appclient" lies under the resource prefix "/" (Qt 6.4 does not look there).
        engine.addImportPath(QStringLiteral("qrc:/"));
        m_harness.publish(engine.rootContext());
        applyLook(engine, look);

        QQmlComponent sceneComponent(
            &engine, QUrl::fromLocalFile(m_scenes.filePath(scene + QStringLiteral(".qml"))));
        std::unique_ptr<QObject> description(sceneComponent.create());
        if (!description) {
            report(sceneComponent);
            return {};
        }
        if (description->metaObject()->indexOfMethod("setUp()") >= 0)
            QMetaObject::invokeMethod(description.get(), "setUp");
        auto *screen = description->property("screen").value<QQmlComponent *>();
        if (!screen) {
            qWarning().noquote() << "[Screenshot]" << scene << "declares no screen component";
            return {};
        }
        std::unique_ptr<QObject> content(screen->create());
        if (!content) {
            report(*screen);
            return {};
        }
        std::unique_ptr<QQuickWindow> ownWindow;
        QQuickWindow *window = qobject_cast<QQuickWindow *>(content.get());
        if (!window) {
            auto *item = qobject_cast<QQuickItem *>(content.get());
            if (!item) {
                qWarning().noquote() << "[Screenshot]" << scene << "shows neither item nor window";
                return {};
            }
            ownWindow = std::make_unique<QQuickWindow>();
            item->setParentItem(ownWindow->contentItem());
            window = ownWindow.get();
            window->resize(int(item->width() > 0 ? item->width() : item->implicitWidth()),
                           int(item->height() > 0 ? item->height() : item->implicitHeight()));
        }
        const QSize preferred = m_size.isValid()
            ? m_size
            : QSize(description->property("preferredWidth").toInt(),
                    description->property("preferredHeight").toInt());
        if (preferred.width() > 0 && preferred.height() > 0)
            window->resize(preferred);
        if (ownWindow) {
            auto *item = qobject_cast<QQuickItem *>(content.get());
            item->setSize(window->size());
        }
        window->show();
        waitUntilSettled(*window);
        const QImage image = settledPicture(*window);
        QString name = QStringLiteral("%1-%2-%3").arg(scene, look.theme, look.language);
        if (m_size.isValid())
            name += QStringLiteral("-%1x%2").arg(m_size.width()).arg(m_size.height());
        const QString path = m_output.filePath(name + QStringLiteral(".png"));
        if (image.isNull() || !image.save(path)) {
            qWarning().noquote() << "[Screenshot] could not write" << path;
            return {};
        }
        window->close();
        return path;
    }

private:
    Harness &m_harness;
    QDir m_scenes;
    QDir m_output;
    QSize m_size; // invalid: each scene's own size
};

// "<width>x<height>", e.g. "360x560"; an invalid size when text is not one.
QSize parseSize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    bool widthRead = false;
    bool heightRead = false;
    const QSize size(parts.at(0).toInt(&widthRead), parts.at(1).toInt(&heightRead));
    return widthRead && heightRead && size.width() > 0 && size.height() > 0 ? size : QSize();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    // Animations and QML timers run on the render loop's clock, which under Xvfb can stop between
    // frames halfway through a transition (a button's fill), so a quiet window would not be a
    // settled one: the windows draw on this thread, their animations on a clock of wall time.
    qputenv("QSG_RENDER_LOOP", "basic");
    TestProfile profile; // settings and the stored theme stay out of the user's own profile
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromUtf8(AppInfo::Organization));
    QCoreApplication::setApplicationName(QString::fromUtf8(AppInfo::ApplicationName));

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("scenes"), QStringLiteral("Folder of the scene files."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("output"), QStringLiteral("Folder for the PNG files."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("size"),
                      QStringLiteral("Window size for every scene instead of its own."),
                      QStringLiteral("<width>x<height>")});
    parser.addPositionalArgument(QStringLiteral("scene"), QStringLiteral("Scene names."));
    parser.addHelpOption();
    parser.process(app);
    if (parser.positionalArguments().isEmpty() || !parser.isSet(QStringLiteral("scenes"))
        || !parser.isSet(QStringLiteral("output")))
        parser.showHelp(2);
    QSize size;
    if (parser.isSet(QStringLiteral("size"))) {
        size = parseSize(parser.value(QStringLiteral("size")));
        if (!size.isValid()) {
            qWarning().noquote() << "[Screenshot] --size takes <width>x<height>, e.g. 360x560";
            return 2;
        }
    }

    SlowAnimationDriver wallClock(1);
    wallClock.install();
    BundledFonts::registerBundledFonts();
    QDir output(parser.value(QStringLiteral("output")));
    output.mkpath(QStringLiteral("."));
    Harness harness;
    SceneRenderer renderer(harness, QDir(parser.value(QStringLiteral("scenes"))), output, size);

    QTextStream out(stdout);
    int failures = 0;
    for (const QString &scene : parser.positionalArguments()) {
        for (const Look &look : Looks) {
            const QString path = renderer.render(scene, look);
            if (path.isEmpty())
                ++failures;
            else
                out << path << Qt::endl;
        }
    }
    return failures == 0 ? 0 : 1;
}
