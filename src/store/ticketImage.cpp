#include "ticketImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>

#include <array>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace TicketImage {

namespace {

constexpr std::array<int, 7> QualityLadder{82, 74, 66, 58, 50, 42, 35};
constexpr int MaxPasses = 10;
constexpr double ShrinkFactor = 0.82;

Content failure(const char *text)
{
    return {QString(), QString::fromLatin1(text)};
}

// The path of a local file named by a file: URL or by a plain path; empty for anything else
// (web addresses, resources, data URLs), so nothing but the user's own files is ever read.
QString localPathOf(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty() && url.host().isEmpty() && !url.hasQuery() && !url.hasFragment())
        return url.path(QUrl::FullyDecoded);
    return QString();
}

QByteArray encoded(const QImage &image, const QByteArray &format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

// The size to decode an image stored at size to: the largest that fits MaxDimensions with its
// shape once the stored orientation is applied, so a larger image never exists whole in memory
// (and a JPEG decodes at the smaller size directly).
QSize cappedStoredSize(const QSize &size, QImageIOHandler::Transformations transformation)
{
    const bool turned = transformation.testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? size.transposed() : size;
    if (shown.width() <= MaxDimensions.width() && shown.height() <= MaxDimensions.height())
        return size;
    const QSize capped = shown.scaled(MaxDimensions, Qt::KeepAspectRatio);
    return turned ? capped.transposed() : capped;
}

int shrunk(int length)
{
    return qMax(1, int(std::lround(length * ShrinkFactor)));
}

} // namespace

QByteArray outputFormat()
{
    return QImageWriter::supportedImageFormats().contains("webp") ? QByteArrayLiteral("webp")
                                                                  : QByteArrayLiteral("png");
}

Content encode(QImage image, const QByteArray &format, qsizetype maxLength)
{
    const QByteArray prefix = format == "webp" ? QByteArrayLiteral("data:image/webp;base64,")
                                               : QByteArrayLiteral("data:image/png;base64,");
    const auto fits = [&](const QByteArray &bytes) {
        return prefix.size() + (bytes.size() + 2) / 3 * 4 <= maxLength;
    };
    bool someEncodingTooLarge = false;
    for (int pass = 0; pass < MaxPasses; ++pass) {
        // The size falls with the quality: when the lowest quality is too large, so is every other
        // of this pass, and one encoding tells so instead of seven.
        if (const QByteArray lowest =
                format == "png" ? QByteArray() : encoded(image, format, QualityLadder.back());
            !lowest.isEmpty() && !fits(lowest)) {
            someEncodingTooLarge = true;
        } else {
            for (const int quality : QualityLadder) {
                const QByteArray bytes = encoded(image, format, quality);
                if (bytes.isEmpty())
                    continue;
                if (fits(bytes))
                    return {QString::fromLatin1(prefix + bytes.toBase64()), QString()};
                someEncodingTooLarge = true;
                // PNG has no lossy quality: a lower setting would not make it smaller.
                if (format == "png")
                    break;
            }
        }
        const QSize next(shrunk(image.width()), shrunk(image.height()));
        if (next == image.size())
            break;
        image = image.scaled(next, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return someEncodingTooLarge ? failure("Ticket image exceeds maximum size")
                                : failure("Failed to convert ticket image");
}

// Opens path only when it is a regular file: a FIFO or a device would block the read for ever.
// The check is made on the opened descriptor, so nothing can be swapped in between.
bool openRegularFile(QFile &file, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

Content prepare(const QUrl &imageUrl)
{
    const QString path = localPathOf(imageUrl);
    if (path.isEmpty())
        return failure("Ticket image must be a local file");
    QFile file;
    if (!openRegularFile(file, path))
        return failure("Failed to read ticket image");
    if (file.size() > MaxFileBytes)
        return failure("Ticket image is too large");

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return failure("Unsupported ticket image format");
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPixels)
        return failure("Ticket image is too large");
    if (size.isValid())
        reader.setScaledSize(cappedStoredSize(size, reader.transformation()));
    QImage image = reader.read();
    if (image.isNull())
        return failure("Failed to read ticket image");

    // A reader that could not tell the size beforehand.
    if (image.width() > MaxDimensions.width() || image.height() > MaxDimensions.height())
        image = image.scaled(MaxDimensions, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return encode(std::move(image), outputFormat());
}

void prepareAsync(const QUrl &imageUrl, QObject *context, std::function<void(Content)> done)
{
    auto content = std::make_shared<Content>();
    QThread *worker = QThread::create([content, imageUrl] { *content = prepare(imageUrl); });
    QObject::connect(worker, &QThread::finished, context,
                     [content, done = std::move(done)] { done(std::move(*content)); });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

} // namespace TicketImage
