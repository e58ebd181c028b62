#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;

// Turns an image file the user picked into the data URL of a ticket image reply: read with its
// stored orientation, capped at 3840 x 2160, then encoded with falling quality and shrinking size
// until the data URL fits the backend's limit.
namespace TicketImage {

inline constexpr qsizetype MaxDataUrlLength = 1048576;
inline constexpr QSize MaxDimensions{3840, 2160};
// Inputs beyond these are refused before decoding: they cannot be a screenshot or photo worth
// sending and would cost hundreds of megabytes to decode.
inline constexpr qint64 MaxFileBytes = 50 * 1024 * 1024;
inline constexpr qint64 MaxPixels = 8192LL * 8192LL;

// The data URL, or an empty one and the failure text.
struct Content
{
    QString dataUrl;
    QString error;
};

// Only a local file path or a file: URL names an image; anything else is refused.
[[nodiscard]] Content prepare(const QUrl &imageUrl);

// prepare() on a worker thread, returning at once: a large photo takes seconds to decode and
// re-encode. done runs with the result on context's thread, unless context is gone by then.
void prepareAsync(const QUrl &imageUrl, QObject *context, std::function<void(Content)> done);

// The encoding steps alone: "webp" or "png" as the output format.
[[nodiscard]] Content encode(QImage image, const QByteArray &format,
                             qsizetype maxLength = MaxDataUrlLength);

// "webp" when a WebP writer is deployed, else "png".
[[nodiscard]] QByteArray outputFormat();

} // namespace TicketImage
