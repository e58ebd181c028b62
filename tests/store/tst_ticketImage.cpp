/*
 * Checks how a local image file becomes a data URL: what is refused, how the pixels are capped,
 * rotated and squeezed, and how the work runs off the calling thread. The free functions make
 * images that compress very well or hardly at all, and turn a data URL back into an image. The
 * tests put such images, or broken bytes, into one temporary directory and pass them to
 * TicketImage::prepare or prepareAsync, or hand an image straight to TicketImage::encode. A
 * successful result has an empty error; a failed one has an empty dataUrl and a fixed message.
 */
#include "handledAnswers.h"
#include "testMain.h"
#include "ticketImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Threads of this process that Qt named after the plain QThread class, as it names the
// conversion's workers (a thread pool's are named apart and outlive their work).
qsizetype plainThreadCount()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    qsizetype count = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        // The kernel ends the name with a newline, hence the trim. A thread that ends between the
        // listing and this open just fails to open and is not counted.
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "QThread")
            ++count;
    }
    return count;
}

// Random pixels hardly compress, so the encoded size stays large and follows the quality and the
// dimensions. The fixed seed gives the same image for the same size, so lengths measured in one
// call hold for the next.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | random.generate();
    }
    return image;
}

// One flat colour compresses to a tiny file even at 4000 x 3000, which keeps the tests about
// dimensions quick and far from the length limits.
QImage solid(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// The image inside a data URL, with the format its prefix names.
QImage decoded(const QString &dataUrl, QByteArray *format = nullptr)
{
    // The prefix is cut just after the comma, so the comparisons below must match it from scheme
    // to comma; the rest is the base64 payload.
    const qsizetype comma = dataUrl.indexOf(u',');
    const QString prefix = dataUrl.left(comma + 1);
    const QByteArray type = prefix.startsWith("data:image/webp;base64,"_L1) ? "webp"
        : prefix.startsWith("data:image/png;base64,"_L1)                    ? "png"
                                                                            : "";
    if (format)
        *format = type;
    return QImage::fromData(QByteArray::fromBase64(dataUrl.mid(comma + 1).toLatin1()),
                            type.constData());
}

// Computes the length a data URL would have, prefix included, so that it can serve directly as a
// budget for TicketImage::encode. The WebP prefix has 23 characters and base64 takes 4 characters
// per started group of 3 bytes: 10 bytes give 23 + 16 = 39. The callers pass "webp", which is what
// the prefix assumes.
qsizetype encodedLength(const QImage &image, const QByteArray &format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return QByteArrayLiteral("data:image/webp;base64,").size() + bytes.toBase64().size();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, after initTestCase, and calls
// a slot once per row of the _data slot that shares its name. The helpers below the slots are not
// slots, so they are not run as tests.
class TestTicketImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesWhatIsNoReadableLocalImage_data();
    void refusesWhatIsNoReadableLocalImage();
    void fileOfExactlyTheSizeLimitIsSent();
    void largeImagesAreCappedKeepingTheirShape_data();
    void largeImagesAreCappedKeepingTheirShape();
    void storedOrientationIsApplied();
    void qualityIsLoweredBeforeTheSize();
    void sizeShrinksUntilTheDataUrlFits();
    void encodingFailures_data();
    void encodingFailures();
    void backgroundPreparationReportsLater_data();
    void backgroundPreparationReportsLater();

private:
    QString write(const QString &name, const QByteArray &bytes);
    QString sparseFile(const QString &name, qint64 size);
    QString writeImage(const QString &name, const QImage &image, const QByteArray &format);
    // Shared by the whole run and removed with the object. Tests reuse some names, such as
    // notes.png, and simply overwrite the earlier file.
    QTemporaryDir m_dir;
};

void TestTicketImage::initTestCase()
{
    // A failure here stops the run before the _data slots try to create files in the directory.
    QVERIFY(m_dir.isValid());
    QVERIFY(QImageWriter::supportedImageFormats().contains("png"));
}

// Returns the path, or a null string if the file could not be opened or took fewer bytes than
// given. The file is closed on return, so the caller can reopen or resize it.
QString TestTicketImage::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QString TestTicketImage::sparseFile(const QString &name, qint64 size)
{
    // The eight bytes are the PNG signature, so a refusal of this file cannot be blamed on an
    // unknown format.
    const QString path = write(name, QByteArray("\x89PNG\r\n\x1a\n", 8));
    QFile file(path);
    // Growing the file by resizing leaves a hole that reads as zeros, so a huge file costs next to
    // no disk space or time. If the write failed, the path is empty, the resize fails too and the
    // result is null.
    return file.resize(size) ? path : QString();
}

QString TestTicketImage::writeImage(const QString &name, const QImage &image,
                                    const QByteArray &format)
{
    const QString path = m_dir.filePath(name);
    return image.save(path, format.constData()) ? path : QString();
}

void TestTicketImage::refusesWhatIsNoReadableLocalImage_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("error");

    const QString notLocal = u"Ticket image must be a local file"_s;
    QTest::newRow("https") << QUrl(u"https://example.com/a.png"_s) << notLocal;
    QTest::newRow("resource") << QUrl(u"qrc:/branding/logo.png"_s) << notLocal;
    QTest::newRow("dataUrl") << QUrl(u"data:image/png;base64,iVBORw0KGgo="_s) << notLocal;
    QTest::newRow("empty") << QUrl() << notLocal;
    QTest::newRow("missing") << QUrl::fromLocalFile(m_dir.filePath(u"missing.png"_s))
                             << u"Failed to read ticket image"_s;
    // A FIFO nobody writes to would block the read for ever.
    const QString fifo = m_dir.filePath(u"pipe.png"_s);
    // If this comparison fails, it leaves the function, and the rows from here on are not added.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTest::newRow("fifo") << QUrl::fromLocalFile(fifo) << u"Failed to read ticket image"_s;
    QTest::newRow("directory") << QUrl::fromLocalFile(m_dir.path())
                               << u"Failed to read ticket image"_s;
    // The name ends in .png but the content is plain text, so this row shows that the content
    // decides, not the suffix.
    QTest::newRow("text") << QUrl::fromLocalFile(write(u"notes.png"_s, "just some words\n"))
                          << u"Unsupported ticket image format"_s;
    // With just the signature the format is recognised but no image follows, so the message is
    // about reading, unlike that of the text row.
    QTest::newRow("truncated") << QUrl::fromLocalFile(
        write(u"cut.png"_s, QByteArray("\x89PNG\r\n\x1a\n", 8)))
                               << u"Failed to read ticket image"_s;
    // A header that promises 10000 x 10000 pixels is refused before anything is decoded.
    QTest::newRow("hugeDimensions")
        << QUrl::fromLocalFile(write(u"huge.pgm"_s, "P5\n10000 10000\n255\n"))
        << u"Ticket image is too large"_s;
    // One byte over the limit, the smallest size that must be refused.
    QTest::newRow("hugeFile") << QUrl::fromLocalFile(
        sparseFile(u"huge.png"_s, TicketImage::MaxFileBytes + 1))
                              << u"Ticket image is too large"_s;
}

void TestTicketImage::refusesWhatIsNoReadableLocalImage()
{
    QFETCH(QUrl, url);
    QFETCH(QString, error);
    const TicketImage::Content content = TicketImage::prepare(url);
    QVERIFY(content.dataUrl.isEmpty());
    QCOMPARE(content.error, error);
}

// The limit itself is still allowed; one byte more is refused ("hugeFile" above).
void TestTicketImage::fileOfExactlyTheSizeLimitIsSent()
{
    const QString path = writeImage(u"limit.png"_s, solid(64, 48), "png");
    QVERIFY(!path.isEmpty());
    // Bytes after the image's end, as a camera's own trailer would be, up to the limit.
    QFile file(path);
    // The resize appends zeros after the complete PNG, which a decoder does not need to read.
    QVERIFY(file.resize(TicketImage::MaxFileBytes));
    const TicketImage::Content content = TicketImage::prepare(QUrl::fromLocalFile(path));
    QVERIFY2(content.error.isEmpty(), qPrintable(content.error));
    QCOMPARE(decoded(content.dataUrl).size(), QSize(64, 48));
}

void TestTicketImage::largeImagesAreCappedKeepingTheirShape_data()
{
    QTest::addColumn<QSize>("original");
    QTest::addColumn<QSize>("sent");

    // The side that exceeds its cap the most sets the scale: 2160 / 3000 = 0.72 is below 3840 /
    // 4000 = 0.96, so 4000 x 3000 becomes 2880 x 2160. The "small" row shows that nothing is
    // enlarged.
    QTest::newRow("photo") << QSize(4000, 3000) << QSize(2880, 2160);
    QTest::newRow("exactCap") << QSize(3840, 2160) << QSize(3840, 2160);
    QTest::newRow("tall") << QSize(1000, 4320) << QSize(500, 2160);
    QTest::newRow("small") << QSize(64, 48) << QSize(64, 48);
}

void TestTicketImage::largeImagesAreCappedKeepingTheirShape()
{
    QFETCH(QSize, original);
    QFETCH(QSize, sent);
    const QString path =
        writeImage(u"capped.png"_s, solid(original.width(), original.height()), "png");
    QVERIFY(!path.isEmpty());

    // A plain path names a local file as well as a file: URL does.
    const TicketImage::Content content = TicketImage::prepare(QUrl(path));
    QVERIFY2(content.error.isEmpty(), qPrintable(content.error));
    QByteArray format;
    QCOMPARE(decoded(content.dataUrl, &format).size(), sent);
    QCOMPARE(format, TicketImage::outputFormat());
}

void TestTicketImage::storedOrientationIsApplied()
{
    // A 40 x 20 JPEG whose EXIF orientation 6 says "rotate 90 degrees clockwise to show".
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(solid(40, 20).save(&buffer, "jpeg"));
    // The length is given because the bytes contain zeros that would end a plain string early. The
    // field 0x0022 is 34 and counts itself but not the two marker bytes, hence 36 in total. "Exif"
    // needs its own literal: directly after \x22 its E would be taken as another hex digit.
    const QByteArray exif("\xff\xe1\x00\x22"
                          "Exif\0\0"
                          "MM\0\x2a\0\0\0\x08"
                          "\0\x01"
                          "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                          "\0\0\0\0",
                          36);
    // A JPEG starts with a two-byte start marker, and the EXIF segment has to come right after it.
    jpeg.insert(2, exif);
    const QString path = write(u"rotated.jpg"_s, jpeg);
    QImageReader stored(path);
    // Makes sure Qt reads the hand-made segment as a rotation; otherwise a wrong size below could
    // come from bad test data.
    QCOMPARE(stored.transformation(), QImageIOHandler::TransformationRotate90);

    const TicketImage::Content content = TicketImage::prepare(QUrl::fromLocalFile(path));
    QVERIFY2(content.error.isEmpty(), qPrintable(content.error));
    QCOMPARE(decoded(content.dataUrl).size(), QSize(20, 40));
}

void TestTicketImage::qualityIsLoweredBeforeTheSize()
{
    if (!QImageWriter::supportedImageFormats().contains("webp"))
        QSKIP("no WebP writer deployed");
    const QImage image = noise(160, 120);
    const qsizetype best = encodedLength(image, "webp", 82);
    const qsizetype worst = encodedLength(image, "webp", 35);
    QVERIFY(worst < best);

    // The budget is exactly the length at quality 35, which is shorter than at 82. The image can
    // therefore fit at its full size, but not at quality 82, and unchanged dimensions prove that
    // quality was given up first.
    const TicketImage::Content content = TicketImage::encode(image, "webp", worst);
    QVERIFY2(content.error.isEmpty(), qPrintable(content.error));
    QVERIFY(content.dataUrl.size() <= worst);
    QCOMPARE(decoded(content.dataUrl).size(), image.size());
}

void TestTicketImage::sizeShrinksUntilTheDataUrlFits()
{
    const QImage image = noise(200, 100);
    // The noise holds 200 x 100 x 3 = 60000 bytes of colour, about 80000 characters in base64, so
    // several passes are needed. The first one leads to 164 x 82.
    const qsizetype budget = 20000;
    const TicketImage::Content content = TicketImage::encode(image, "png", budget);
    QVERIFY2(content.error.isEmpty(), qPrintable(content.error));
    QVERIFY(content.dataUrl.startsWith("data:image/png;base64,"_L1));
    QVERIFY(content.dataUrl.size() <= budget);

    // Every pass takes 0.82 of both sides, so the shape stays 2 : 1 within rounding.
    const QSize sent = decoded(content.dataUrl).size();
    QVERIFY(sent.width() < 200);
    QVERIFY(qAbs(sent.width() - 2 * sent.height()) <= 1);
}

void TestTicketImage::encodingFailures_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<qsizetype>("budget");
    QTest::addColumn<QString>("error");

    // The PNG prefix takes 22 of the 40 characters, and the remaining 18 hold at most 12 bytes,
    // less than a PNG's signature and header, so no size can fit.
    QTest::newRow("neverFits") << QByteArray("png") << qsizetype(40)
                               << u"Ticket image exceeds maximum size"_s;
    // The budget is the regular maximum, so the unknown format is what makes this row fail.
    QTest::newRow("noWriter") << QByteArray("no-such-format") << TicketImage::MaxDataUrlLength
                              << u"Failed to convert ticket image"_s;
}

void TestTicketImage::encodingFailures()
{
    QFETCH(QByteArray, format);
    QFETCH(qsizetype, budget);
    QFETCH(QString, error);
    // A long thin image keeps shrinking its long side; the passes still end.
    const TicketImage::Content content = TicketImage::encode(noise(3000, 2), format, budget);
    QVERIFY(content.dataUrl.isEmpty());
    QCOMPARE(content.error, error);
}

void TestTicketImage::backgroundPreparationReportsLater_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("image") << writeImage(u"photo.png"_s, solid(320, 200), "png");
    QTest::newRow("notAnImage") << write(u"notes.png"_s, "plain text, not a picture");
}

// The conversion returns at once and reports from the event loop, once, with the outcome of
// converting on the calling thread; nothing reaches a receiver that is gone.
void TestTicketImage::backgroundPreparationReportsLater()
{
    QFETCH(QString, path);
    const QUrl url = QUrl::fromLocalFile(path);
    // Must be counted before the first conversion starts, or its worker would be part of the
    // baseline.
    const qsizetype threadsBefore = plainThreadCount();
    QList<TicketImage::Content> reports;
    TicketImage::prepareAsync(url, this, [&reports](TicketImage::Content content) {
        reports.append(std::move(content));
    });
    // No event loop has run since the call, so a report here would mean the callback was called
    // directly.
    QVERIFY(reports.isEmpty());
    auto gone = std::make_unique<QObject>();
    bool reachedGone = false;
    TicketImage::prepareAsync(url, gone.get(),
                              [&reachedGone](const TicketImage::Content &) { reachedGone = true; });
    // The receiver dies before the event loop gets to run, so the second conversion finishes with
    // nobody to report to.
    gone.reset();

    QTRY_COMPARE(reports.size(), 1);
    const TicketImage::Content direct = TicketImage::prepare(url);
    QCOMPARE(reports.first().dataUrl, direct.dataUrl);
    QCOMPARE(reports.first().error, direct.error);
    // Both conversions are over once their threads have ended, and their reports, queued before
    // that, have run once the calls queued after them have.
    QTRY_VERIFY(plainThreadCount() <= threadsBefore);
    QVERIFY(waitForQueuedCalls());
    // Checked again after both workers are gone, because the wait above ends at the first report
    // and would miss a second one.
    QCOMPARE(reports.size(), 1);
    QVERIFY(!reachedGone);
}

BRELVIX_TEST_GUI_MAIN(TestTicketImage)
#include "tst_ticketImage.moc"
