// bench_startIdle: start-up and idle cost of the real program under X (Xvfb) against the demo
// backend, with Qt Quick's default (OpenGL) renderer and with the software one. Everything is read
// from outside the program (its window's pixels, /proc), so it measures any build of it:
//   bench_startIdle [--program PATH] [--demo PATH] [--rounds N] [--idle-seconds S] [--frames DIR]
// Per renderer, the median (min-max) over the rounds of: process start to first frame, to the
// first usable screen (the start-up veil gone), the CPU share of one core over the idle time on
// the connection page and on the language page (nothing moves there), resident memory, and the
// hand-over: a second start, which finds the first running, from its start to its end.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int PollMs = 15;
// Nothing but the veil changes in the header once the window is drawn, so the veil is gone when
// the header reaches its full contrast (the veil leaves well under half of it).
constexpr double UsableContrastShare = 0.85;
constexpr qint64 SettledAfterMs = 2000;
constexpr qint64 StartLimitMs = 30000;
// Window coordinates of the default 400 x 900 window: the menu button, and the language row of the
// open menu (signed out).
constexpr QPoint MenuButton{32, 32};
constexpr QPoint LanguageRow{100, 420};

struct Window
{
    xcb_window_t id = 0;
    QRect geometry; // on the root window
};

// The X server the program draws on: finds its window and reads its pixels.
class Display
{
public:
    Display() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_pidAtom = atom("_NET_WM_PID");
    }
    ~Display() { xcb_disconnect(m_connection); }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    [[nodiscard]] bool isOpen() const { return m_pidAtom != 0; }

    // The largest mapped window of the process, if it has one yet. A window manager that
    // reparents puts it inside a frame of its own, so the whole tree is searched.
    std::optional<Window> mappedWindowOf(qint64 pid) const
    {
        std::optional<Window> best;
        QList<xcb_window_t> pending{m_root};
        while (!pending.isEmpty()) {
            const xcb_window_t window = pending.takeLast();
            if (window != m_root && pidOf(window) == pid && isMapped(window)) {
                const QRect geometry = geometryOnRoot(window);
                if (!best
                    || geometry.width() * geometry.height()
                        > best->geometry.width() * best->geometry.height())
                    best = Window{window, geometry};
                continue;
            }
            pending.append(childrenOf(window));
        }
        return best;
    }

    QImage grab(const Window &window) const
    {
        const QSize size = window.geometry.size();
        std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> reply(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, 0,
                                              0, quint16(size.width()), quint16(size.height()),
                                              ~0U),
                                nullptr),
            &free);
        if (!reply || xcb_get_image_data_length(reply.get()) < size.width() * size.height() * 4)
            return {};
        return QImage(xcb_get_image_data(reply.get()), size.width(), size.height(),
                      QImage::Format_RGB32)
            .copy();
    }

private:
    xcb_atom_t atom(const char *name) const
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, quint16(strlen(name)), name),
                                  nullptr),
            &free);
        return reply ? reply->atom : 0;
    }

    qint64 pidOf(xcb_window_t window) const
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &free);
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return -1;
        return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    }

    bool isMapped(xcb_window_t window) const
    {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> reply(
            xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
            &free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QList<xcb_window_t> childrenOf(xcb_window_t window) const
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr),
            &free);
        if (!tree)
            return {};
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        return QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
    }

    // Its size, and its place on the screen however deep it lies.
    QRect geometryOnRoot(xcb_window_t window) const
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr),
            &free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> onRoot(
            xcb_translate_coordinates_reply(
                m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0),
                nullptr),
            &free);
        if (!geometry || !onRoot)
            return {};
        return QRect(onRoot->dst_x, onRoot->dst_y, geometry->width, geometry->height);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
};

// Until the program draws, Xvfb shows its window black.
bool isDrawn(const QImage &frame)
{
    for (int y = 0; y < frame.height(); y += 8) {
        const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); x += 8) {
            if ((line[x] & 0xffffff) != 0)
                return true;
        }
    }
    return false;
}

// Luminance range of the header row (the menu button and the page's title).
int headerContrast(const QImage &frame)
{
    int low = 255;
    int high = 0;
    for (int y = 12; y < std::min(52, frame.height()); ++y) {
        for (int x = 12; x < frame.width() - 12; ++x) {
            const int grey = qGray(frame.pixel(x, y));
            low = std::min(low, grey);
            high = std::max(high, grey);
        }
    }
    return std::max(0, high - low);
}

qint64 cpuTicksOf(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces, start after its ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

double residentMegabytesOf(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

struct Run
{
    double firstFrameMs = -1;
    double usableMs = -1;
    double connectionCpu = -1; // share of one core, in percent
    double languageCpu = -1;
    double residentMb = -1;
    double handOverMs = -1;
};

struct Options
{
    QString program;
    QProcessEnvironment backend;
    int idleSeconds = 10;
    QString framesDir;
};

class ProgramRun
{
public:
    ProgramRun(const Options &options, const Display &display, bool software, int round)
        : m_options(options)
        , m_display(display)
        , m_tag(u"%1-%2"_s.arg(software ? u"software"_s : u"opengl"_s).arg(round))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(options.backend);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.remove(u"QT_QUICK_BACKEND"_s);
        if (software)
            environment.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
        // A fresh profile: signed out, default window size, nothing remembered.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString path = m_profile.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            environment.insert(QString::fromLatin1(name), path);
        }
        // Its own runtime and temporary folders, as a session of its own has: nothing another
        // copy of the program on this machine keeps there is read.
        for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString path = m_profile.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QString::fromLatin1(name), path);
        }
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_profile.filePath(u"program.log"_s));
    }

    ~ProgramRun()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    std::optional<Run> measure()
    {
        m_clock.start();
        m_process.start(m_options.program, {});
        if (!m_process.waitForStarted(10000)) {
            std::fprintf(stderr, "bench_startIdle: cannot start %s\n",
                         qPrintable(m_options.program));
            return std::nullopt;
        }
        Run run;
        if (!watchStart(run))
            return std::nullopt;
        run.connectionCpu = idleCpuShare();
        run.residentMb = residentMegabytesOf(m_process.processId());
        save(u"connection"_s);
        if (showLanguagePage()) {
            run.languageCpu = idleCpuShare();
            save(u"language"_s);
        }
        // Last: the first program then shows its window again.
        run.handOverMs = handOver();
        return run;
    }

private:
    // Polls the window until the header has kept its contrast for a while after the first frame.
    bool watchStart(Run &run)
    {
        struct Sample
        {
            qint64 ms;
            int contrast;
        };
        QList<Sample> samples;
        int highest = 0;
        qint64 steadySince = -1;
        QImage usableCandidate;
        while (m_clock.elapsed() < StartLimitMs) {
            if (m_process.waitForFinished(PollMs) || m_process.state() != QProcess::Running) {
                std::fprintf(stderr, "bench_startIdle: the program ended during start (%s)\n",
                             qPrintable(m_profile.filePath(u"program.log"_s)));
                return false;
            }
            // Mapped once, the window may still take another size.
            if (const std::optional<Window> window =
                    m_display.mappedWindowOf(m_process.processId()))
                m_window = window;
            if (!m_window)
                continue;
            const qint64 now = m_clock.elapsed();
            const QImage frame = m_display.grab(*m_window);
            if (run.firstFrameMs < 0) {
                if (!isDrawn(frame))
                    continue;
                run.firstFrameMs = double(now);
                saveFrame(frame, u"first"_s);
            }
            const int contrast = headerContrast(frame);
            samples.append({now, contrast});
            if (contrast > highest) {
                highest = contrast;
                steadySince = now;
                usableCandidate = frame;
            }
            if (highest > 0 && now - steadySince >= SettledAfterMs)
                break;
        }
        if (highest == 0) {
            std::fprintf(stderr, "bench_startIdle: no window was drawn in %lld ms\n", StartLimitMs);
            return false;
        }
        for (const Sample &sample : samples) {
            if (sample.contrast >= highest * UsableContrastShare) {
                run.usableMs = double(sample.ms);
                break;
            }
        }
        saveFrame(usableCandidate, u"usable"_s);
        return true;
    }

    double idleCpuShare()
    {
        const qint64 pid = m_process.processId();
        const qint64 before = cpuTicksOf(pid);
        QElapsedTimer idle;
        idle.start();
        QThread::sleep(m_options.idleSeconds);
        const qint64 after = cpuTicksOf(pid);
        if (before < 0 || after < 0)
            return -1;
        return 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK))
            / (double(idle.elapsed()) / 1000.0);
    }

    // Menu button, then the language row; true when the page's title changed.
    bool showLanguagePage()
    {
        const QImage before = m_display.grab(*m_window);
        click(MenuButton);
        QThread::msleep(800);
        click(LanguageRow);
        QThread::msleep(1200);
        // The pointer leaves the window, so no hover keeps anything drawing.
        xdotool({u"mousemove"_s, u"0"_s, u"0"_s});
        QThread::msleep(300);
        const QImage after = m_display.grab(*m_window);
        const QRect header(12, 12, before.width() - 24, 40);
        if (before.copy(header) == after.copy(header)) {
            std::fprintf(stderr, "bench_startIdle: %s: the language page did not show\n",
                         qPrintable(m_tag));
            return false;
        }
        return true;
    }

    void click(QPoint inWindow)
    {
        const QPoint onScreen = m_window->geometry.topLeft() + inWindow;
        xdotool({u"mousemove"_s, QString::number(onScreen.x()), QString::number(onScreen.y()),
                 u"click"_s, u"1"_s});
    }

    // A second start in the same profile asks the running program to show its window and ends.
    double handOver() const
    {
        QProcess second;
        second.setProcessEnvironment(m_process.processEnvironment());
        second.setStandardOutputFile(QProcess::nullDevice());
        second.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        second.start(m_options.program, {});
        if (!second.waitForFinished(int(StartLimitMs))) {
            second.kill();
            second.waitForFinished(5000);
            std::fprintf(stderr, "bench_startIdle: a second start did not hand over and end\n");
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0
            ? double(clock.elapsed())
            : -1;
    }

    static void xdotool(const QStringList &arguments)
    {
        QProcess::execute(u"xdotool"_s, arguments);
    }

    void save(const QString &what) { saveFrame(m_display.grab(*m_window), what); }

    void saveFrame(const QImage &frame, const QString &what) const
    {
        if (!m_options.framesDir.isEmpty())
            frame.save(QDir(m_options.framesDir).filePath(u"%1-%2.png"_s.arg(m_tag, what)));
    }

    const Options &m_options;
    const Display &m_display;
    const QString m_tag;
    QTemporaryDir m_profile;
    QProcess m_process;
    QElapsedTimer m_clock;
    std::optional<Window> m_window;
};

// The demo backend for all runs; its environment names it to the program.
std::optional<QProcessEnvironment> startDemo(QProcess &demo, const QString &path)
{
    demo.setStandardErrorFile(QProcess::nullDevice());
    demo.start(path, {u"--quiet"_s});
    QProcessEnvironment environment;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && !environment.contains(u"BRELVIX_VERSION_URL"_s)) {
        if (!demo.canReadLine() && !demo.waitForReadyRead(200))
            continue;
        const QString line = QString::fromUtf8(demo.readLine()).trimmed();
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            environment.insert(line.left(equals), line.mid(equals + 1));
    }
    if (!environment.contains(u"BRELVIX_VERSION_URL"_s))
        return std::nullopt;
    return environment;
}

QString figure(QList<double> values, int decimals)
{
    values.removeIf([](double value) { return value < 0; });
    if (values.isEmpty())
        return u"-"_s;
    std::sort(values.begin(), values.end());
    const auto text = [decimals](double value) {
        return QString::number(value, 'f', decimals);
    };
    return u"%1 (%2-%3)"_s.arg(text(values[values.size() / 2]), text(values.first()),
                               text(values.last()));
}

void report(const QString &renderer, const QList<Run> &runs)
{
    const auto column = [&runs](double Run::*member) {
        QList<double> values;
        for (const Run &run : runs)
            values.append(run.*member);
        return values;
    };
    std::printf("%-9s %-18s %-18s %-16s %-16s %-16s %-16s\n", qPrintable(renderer),
                qPrintable(figure(column(&Run::firstFrameMs), 0)),
                qPrintable(figure(column(&Run::usableMs), 0)),
                qPrintable(figure(column(&Run::connectionCpu), 1)),
                qPrintable(figure(column(&Run::languageCpu), 1)),
                qPrintable(figure(column(&Run::residentMb), 0)),
                qPrintable(figure(column(&Run::handOverMs), 0)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Start-up and idle cost of the program under Xvfb."_s);
    parser.addHelpOption();
    const QCommandLineOption programOption(u"program"_s, u"The program to measure."_s, u"path"_s,
                                           QStringLiteral(BRELVIX_PROGRAM));
    const QCommandLineOption demoOption(u"demo"_s, u"The demo backend."_s, u"path"_s,
                                        QStringLiteral(BRELVIX_DEMO_BACKEND));
    const QCommandLineOption roundsOption(u"rounds"_s, u"Starts per renderer."_s, u"n"_s, u"3"_s);
    const QCommandLineOption idleOption(u"idle-seconds"_s, u"Idle time measured per page."_s,
                                        u"s"_s, u"10"_s);
    const QCommandLineOption framesOption(
        u"frames"_s, u"Save the first, usable and idle frames as PNG files here."_s, u"dir"_s);
    parser.addOptions({programOption, demoOption, roundsOption, idleOption, framesOption});
    parser.process(app);

    Options options;
    options.program = parser.value(programOption);
    options.idleSeconds = std::max(1, parser.value(idleOption).toInt());
    options.framesDir = parser.value(framesOption);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    if (!options.framesDir.isEmpty())
        QDir().mkpath(options.framesDir);

    const Display display;
    if (!display.isOpen()) {
        std::fprintf(stderr, "bench_startIdle: no X display (run it under brelvix-xvfb-run)\n");
        return 2;
    }
    QProcess demo;
    const std::optional<QProcessEnvironment> backend = startDemo(demo, parser.value(demoOption));
    if (!backend) {
        std::fprintf(stderr, "bench_startIdle: the demo backend did not start\n");
        return 1;
    }
    options.backend = *backend;

    std::printf("%s, %d round(s), %d s idle per page, load average %s\n",
                qPrintable(options.program), rounds, options.idleSeconds,
                qPrintable(QString::fromLatin1([] {
                               QFile file(u"/proc/loadavg"_s);
                               return file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                     : QByteArray();
                           }())
                               .trimmed()));
    std::printf("%-9s %-18s %-18s %-16s %-16s %-16s %-16s\n", "renderer", "first frame (ms)",
                "usable (ms)", "CPU connect. (%)", "CPU language (%)", "resident (MB)",
                "hand-over (ms)");
    int failures = 0;
    for (const bool software : {false, true}) {
        QList<Run> runs;
        for (int round = 1; round <= rounds; ++round) {
            ProgramRun programRun(options, display, software, round);
            if (const std::optional<Run> run = programRun.measure())
                runs.append(*run);
            else
                ++failures;
        }
        report(software ? u"software"_s : u"opengl"_s, runs);
    }
    demo.terminate();
    demo.waitForFinished(5000);
    return failures == 0 ? 0 : 1;
}
