/*
 * Checks a QR code handler from its text to the published PNG and on to the saved file. Each test
 * builds its own handler, sets a text and reads back the data URL, the PNG bytes and the signals,
 * which SignalLog joins into one list so that their order can be compared. The save tests replace
 * the dialog by a chooser function that returns a path in a temporary folder, or an empty path for
 * a cancelled dialog. A failed save must leave both the folder listing and an older image as they
 * were.
 */
#include "qrCodeHandler.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qrcodegen.hpp>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kSite = QStringLiteral("https://www.example.com/download?from=desktop&lang=zh-Hant");
const QLatin1StringView kDataUrlPrefix("data:image/png;base64,");

// The order of the change and failure signals of one handler, as one list.
class SignalLog
{
public:
    // The connections capture this and have no context object, so they last as long as the
    // handler. The log must stay at its address and be alive whenever the handler emits.
    explicit SignalLog(QrCodeHandler &handler)
    {
        QObject::connect(&handler, &QrCodeHandler::textChanged, [this] { events << "text"; });
        QObject::connect(&handler, &QrCodeHandler::imageChanged, [this] { events << "image"; });
        QObject::connect(&handler, &QrCodeHandler::operationFailed,
                         [this](const QString &error) { events << "failed: " + error; });
        QObject::connect(&handler, &QrCodeHandler::qrCodeSaved,
                         [this](const QString &path) { events << "saved: " + path; });
    }
    QStringList events;
};

// Gives a null image when the prefix is missing or the bytes are no PNG, so a caller tests
// isNull() before it trusts the size or a pixel.
QImage decodeDataUrl(const QString &dataUrl)
{
    if (!dataUrl.startsWith(kDataUrlPrefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(dataUrl.mid(kDataUrlPrefix.size()).toLatin1()),
                            "PNG");
}

// The first pixel that differs from the symbol drawn at 12 pixels per module inside a 4-module
// white border, as "x,y"; empty when the image matches.
QString firstWrongPixel(const QImage &image, const qrcodegen::QrCode &symbol)
{
    for (int py = 0; py < image.height(); ++py) {
        for (int px = 0; px < image.width(); ++px) {
            // Maps a pixel to its module. Pixels 0 to 47 give 0..3 minus 4, so -4..-1, the border;
            // pixel 48 gives module 0. For a symbol of 21 modules, pixel 300 gives 21, which is
            // border again.
            const int mx = px / 12 - 4;
            const int my = py / 12 - 4;
            const bool inside =
                mx >= 0 && my >= 0 && mx < symbol.getSize() && my < symbol.getSize();
            // The comparison includes the alpha channel: qRgb() gives opaque colours, so a
            // transparent pixel would count as wrong too.
            const QRgb expected =
                inside && symbol.getModule(mx, my) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            if (image.pixel(px, py) != expected)
                return QStringLiteral("%1,%2").arg(px).arg(py);
        }
    }
    return {};
}

// Lets no file of this process grow beyond a few bytes, as a full disk would, while it lives.
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN); // a failed write instead of a killed process
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Lowers just the soft limit and keeps the hard one, since a process without privileges
        // can raise its soft limit again up to the hard limit but cannot raise the hard one.
        rlimit tight = m_old;
        tight.rlim_cur = 64;
        m_active = setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler does. In the other order a write between
        // the two calls could still hit the limit and end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    [[nodiscard]] bool isActive() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_active = false;
};

} // namespace

class TestQrCodeHandler : public QObject
{
    Q_OBJECT

private slots:
    void rendersEveryModule_data();
    void rendersEveryModule();
    void settingTextSignalsOnlyChanges();
    void textTooLongForAnySymbol();
    void savesWithPngSuffix_data();
    void savesWithPngSuffix();
    void saveStartsInPicturesOrHome();
    void saveReplacesExistingFileWhole();
    void saveWithoutImageOrChoice();
    void saveToUnwritableLocationFailsCleanly_data();
    void saveToUnwritableLocationFailsCleanly();
};

// Digits alone fit the compact numeric mode, the other texts need bytes. The Chinese address has
// more UTF-8 bytes than characters, and the long one has 20 + 600 = 620 characters, which forces a
// large symbol.
void TestQrCodeHandler::rendersEveryModule_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("site") << kSite;
    QTest::newRow("digits") << QStringLiteral("1234567890");
    QTest::newRow("chinese") << QStringLiteral("https://例子.测试/下载");
    QTest::newRow("long") << QStringLiteral("https://example.com/") + QString(600, u'x');
}

// The published PNG, read back, is the symbol qrcodegen computes at medium error correction.
void TestQrCodeHandler::rendersEveryModule()
{
    QFETCH(QString, text);
    QrCodeHandler handler;
    handler.setText(text);

    const QImage image = decodeDataUrl(handler.imageDataUrl());
    QVERIFY2(!image.isNull(), qPrintable(handler.imageDataUrl().left(40)));
    const qrcodegen::QrCode symbol =
        qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    // Four border modules on both sides add 8. The smallest QR symbol has 21 modules, so the
    // narrowest image is 12 * 29 = 348 pixels.
    QCOMPARE(image.width(), 12 * (symbol.getSize() + 8));
    QCOMPARE(image.height(), image.width());
    QVERIFY(image.width() >= 12 * (21 + 8));
    QCOMPARE(firstWrongPixel(image, symbol), QString());
    // Images of different pixel formats compare as unequal, so the decoded PNG is brought to RGB32
    // first.
    QCOMPARE(handler.renderQrCode(text), image.convertToFormat(QImage::Format_RGB32));
}

void TestQrCodeHandler::settingTextSignalsOnlyChanges()
{
    QrCodeHandler handler;
    SignalLog log(handler);

    handler.setText(QStringLiteral("   "));
    QCOMPARE(log.events, QStringList());

    // The text is trimmed before it is compared with the current one, so the padded and the plain
    // form together give one pair of signals.
    handler.setText(QStringLiteral("  ") + kSite + QStringLiteral("\n"));
    handler.setText(kSite);
    QCOMPARE(log.events, (QStringList{"text", "image"}));
    QCOMPARE(handler.text(), kSite);
    const QString firstUrl = handler.imageDataUrl();
    QVERIFY(firstUrl.startsWith(kDataUrlPrefix));

    handler.setText(kSite + QStringLiteral("/other"));
    QVERIFY(handler.imageDataUrl().startsWith(kDataUrlPrefix));
    QVERIFY(handler.imageDataUrl() != firstUrl);

    log.events.clear();
    // Blank text clears a code that was shown: text, data URL and PNG bytes all become empty, and
    // both signals tell it.
    handler.setText(QStringLiteral(" \t"));
    QCOMPARE(log.events, (QStringList{"text", "image"}));
    QCOMPARE(handler.text(), QString());
    QCOMPARE(handler.imageDataUrl(), QString());
    QVERIFY(handler.pngData().isEmpty());
}

void TestQrCodeHandler::textTooLongForAnySymbol()
{
    QrCodeHandler handler;
    handler.setText(kSite);
    SignalLog log(handler);

    // Byte mode at medium correction holds at most 2331 bytes.
    const QString tooLong(2400, u'x');
    // The failure comes first, then the usual two change signals. The text is kept although it has
    // no image; "failed: " is 8 characters long, so a size above 8 proves that a reason follows.
    handler.setText(tooLong);
    QCOMPARE(log.events.size(), 3);
    QVERIFY2(log.events[0].startsWith("failed: ") && log.events[0].size() > 8,
             qPrintable(log.events[0]));
    QCOMPARE(log.events.mid(1), (QStringList{"text", "image"}));
    QCOMPARE(handler.text(), tooLong);
    QCOMPARE(handler.imageDataUrl(), QString());

    log.events.clear();
    QVERIFY(!handler.saveQrCode());
    QCOMPARE(log.events, QStringList{"failed: QR code is unavailable"});
}

// The suffix is recognised in either letter case and left as typed. Another suffix is not
// replaced: ".png" is added behind it, so "code.jpg" becomes "code.jpg.png".
void TestQrCodeHandler::savesWithPngSuffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");

    QTest::newRow("upper suffix") << "code.PNG"
                                  << "code.PNG";
    QTest::newRow("no suffix") << "code"
                               << "code.png";
    QTest::newRow("other suffix") << "code.jpg"
                                  << "code.jpg.png";
    QTest::newRow("blank name") << "Brelvix VPN.png"
                                << "Brelvix VPN.png";
}

void TestQrCodeHandler::savesWithPngSuffix()
{
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    QrCodeHandler handler;
    handler.setText(kSite);
    QString proposed;
    // Plays the dialog: it keeps the path it was offered for the check at the end and answers with
    // the row's name inside the temporary folder.
    handler.setSavePathChooser([&](const QString &proposedPath) {
        proposed = proposedPath;
        return dir.filePath(chosen);
    });
    SignalLog log(handler);

    QVERIFY(handler.saveQrCode());
    const QString path = dir.filePath(saved);
    QCOMPARE(log.events, QStringList{"saved: " + path});
    // A listing with exactly one name also shows that no temporary file of the save stayed behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{saved});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), handler.pngData());

    QCOMPARE(proposed, QrCodeHandler::proposedSavePath());
}

// The save dialog opens in Pictures, else in the home folder; never in the folder the program was
// started from because Pictures does not exist.
void TestQrCodeHandler::saveStartsInPicturesOrHome()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The slash matters: it rejects a sibling folder whose name merely begins like the home
    // folder, and the home folder itself, which the next step would otherwise delete.
    QVERIFY2(pictures.startsWith(QDir::homePath() + u'/'), qPrintable(pictures));
    // Deletes the real Pictures folder with its content, so the test needs a home folder that may
    // lose it.
    QVERIFY(QDir(pictures).removeRecursively());
    QCOMPARE(QrCodeHandler::proposedSavePath(), QDir::home().filePath("Brelvix VPN.png"));
    QVERIFY(QDir().mkpath(pictures));
    QCOMPARE(QrCodeHandler::proposedSavePath(), QDir(pictures).filePath("Brelvix VPN.png"));
}

void TestQrCodeHandler::saveReplacesExistingFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("code.png");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // One megabyte of old content. A save that wrote over the start without shortening the file
    // would leave a tail of z bytes, and the comparison below would fail.
    old.write(QByteArray(1 << 20, 'z'));
    old.close();

    QrCodeHandler handler;
    handler.setText(kSite);
    handler.setSavePathChooser([&](const QString &) { return path; });
    QVERIFY(handler.saveQrCode());

    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), handler.pngData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"code.png"});
}

void TestQrCodeHandler::saveWithoutImageOrChoice()
{
    QrCodeHandler handler;
    int dialogs = 0;
    handler.setSavePathChooser([&](const QString &) {
        ++dialogs;
        return QString();
    });
    SignalLog log(handler);

    // Without an image the refusal comes before the chooser is asked, so the user gets no dialog
    // for nothing.
    QVERIFY(!handler.saveQrCode());
    QCOMPARE(log.events, QStringList{"failed: QR code is unavailable"});
    QCOMPARE(dialogs, 0);

    handler.setText(kSite);
    log.events.clear();
    QVERIFY(!handler.saveQrCode()); // cancelled: no signal
    QCOMPARE(dialogs, 1);
    QCOMPARE(log.events, QStringList());
}

void TestQrCodeHandler::saveToUnwritableLocationFailsCleanly_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<bool>("writeFails");

    QTest::newRow("folder is a file") << "notes.txt/code.png" << false << false;
    QTest::newRow("missing folder") << "missing/code.png" << false << false;
    QTest::newRow("read-only folder") << "locked/code.png" << true << false;
    // Replacing an image fails half-way: the older image stays whole.
    QTest::newRow("write fails") << "locked/code.png" << false << true;
}

void TestQrCodeHandler::saveToUnwritableLocationFailsCleanly()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, readOnlyFolder);
    QFETCH(bool, writeFails);
    // Root ignores the missing write permission, so the save would succeed and the row would prove
    // nothing.
    if (readOnlyFolder && ::geteuid() == 0)
        QSKIP("root writes into read-only folders");

    QTemporaryDir dir;
    QFile notes(dir.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    const QByteArray oldContent("an older image");
    const QString locked = dir.filePath("locked");
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    // The older image exists in every row, but just the two rows with "locked/code.png" aim at it.
    QFile existing(QDir(locked).filePath("code.png"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write(oldContent);
    existing.close();
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    // Gives the folder its write permission back on every way out, a failed check included. Being
    // declared after dir, the guard runs first, so the temporary folder can then be removed.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    QrCodeHandler handler;
    handler.setText(kSite);
    handler.setSavePathChooser([&](const QString &) { return dir.filePath(relativePath); });
    SignalLog log(handler);

    bool saved = true;
    if (writeFails) {
        // The limit ends with this block, before the checks below write their results.
        const FileSizeLimit limit;
        QVERIFY(limit.isActive());
        saved = handler.saveQrCode();
    } else {
        saved = handler.saveQrCode();
    }
    QVERIFY(!saved);
    QCOMPARE(log.events, QStringList{"failed: Failed to save QR code"});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"notes.txt"});
    QCOMPARE(QDir(locked).entryList(QDir::Files), QStringList{"code.png"});
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), oldContent);
}

BRELVIX_TEST_GUI_MAIN(TestQrCodeHandler)
#include "tst_qrCodeHandler.moc"
