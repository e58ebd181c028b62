/*
 * Puts a payload into the file container and takes it out again, and converts names to and from
 * the reversed form used as trie keys. wrapPayload() writes the header and compresses the payload
 * behind it; unwrapFile() checks the header first and only then inflates the rest. Both accept the
 * same range of versions, and both report failure as text in a Result. Inflating is bounded, so a
 * small file cannot expand without limit.
 */
#include "srsFormat.h"

#include <algorithm>
#include <limits>
#include <string>
#include <zlib.h>

namespace Srs {
namespace {

constexpr qsizetype MagicSize = sizeof(Magic) - 1;
constexpr qsizetype HeaderSize = MagicSize + 1;
// Our largest payload is under 300 kB; anything far beyond that is a corrupt or hostile file.
constexpr qsizetype MaxPayloadSize = 16 * 1024 * 1024;
constexpr qsizetype InflateChunk = 64 * 1024;

// Frees zlib's state on every way out of inflateZlibStream(). The zeroed stream selects zlib's
// default allocators, and the flag keeps inflateEnd() away from a stream that was never set up.
struct InflateStream
{
    z_stream stream{};
    bool initialised = false;

    ~InflateStream()
    {
        if (initialised)
            inflateEnd(&stream);
    }
};

Result<QByteArray> inflateZlibStream(const QByteArray &compressed)
{
    // zlib counts input in a uInt, so a larger size would be cut short by the cast below.
    if (compressed.size() > std::numeric_limits<uInt>::max())
        return Result<QByteArray>::failure(QStringLiteral("compressed data too large"));

    InflateStream z;
    if (inflateInit(&z.stream) != Z_OK)
        return Result<QByteArray>::failure(QStringLiteral("cannot initialise zlib"));
    z.initialised = true;
    z.stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    z.stream.avail_in = static_cast<uInt>(compressed.size());

    QByteArray out;
    for (;;) {
        const qsizetype written = out.size();
        // Tested before the buffer grows, so it never gets more than one chunk past the limit.
        if (written >= MaxPayloadSize)
            return Result<QByteArray>::failure(
                QStringLiteral("payload larger than %1 bytes").arg(MaxPayloadSize));
        out.resize(written + InflateChunk);
        // Set again on each pass, because resize() may have moved the buffer.
        z.stream.next_out = reinterpret_cast<Bytef *>(out.data() + written);
        z.stream.avail_out = static_cast<uInt>(InflateChunk);
        const int status = inflate(&z.stream, Z_NO_FLUSH);
        // Drops the part of the chunk that zlib left unfilled, so that out.size() is the number of
        // bytes produced so far.
        out.resize(out.size() - z.stream.avail_out);
        switch (status) {
        case Z_OK:
            continue;
        case Z_STREAM_END:
            if (z.stream.avail_in != 0)
                return Result<QByteArray>::failure(
                    QStringLiteral("%1 bytes of trailing data after the zlib stream")
                        .arg(z.stream.avail_in));
            return {out, {}};
        // Each call has a fresh chunk to write to, so a lack of progress means that the input ran
        // out before the end of the stream. A file of just the four header bytes ends here too.
        case Z_BUF_ERROR:
            return Result<QByteArray>::failure(QStringLiteral("truncated zlib stream"));
        case Z_NEED_DICT:
            return Result<QByteArray>::failure(
                QStringLiteral("zlib stream needs a preset dictionary"));
        default:
            return Result<QByteArray>::failure(
                QStringLiteral("corrupt zlib stream: %1")
                    .arg(QString::fromLatin1(z.stream.msg ? z.stream.msg : "unknown error")));
        }
    }
}

} // namespace

Result<QByteArray> wrapPayload(const QByteArray &payload, int version)
{
    if (version < LegacyVersion || version > NewestVersion)
        return Result<QByteArray>::failure(QStringLiteral("unsupported version %1").arg(version));

    // Holds the room available going in and the real length coming out of compress2().
    // compressBound() gives the worst case, and the final resize() cuts off what was not used.
    uLongf compressedSize = compressBound(static_cast<uLong>(payload.size()));
    QByteArray file(HeaderSize + static_cast<qsizetype>(compressedSize), Qt::Uninitialized);
    std::copy_n(Magic, MagicSize, file.data());
    file[MagicSize] = static_cast<char>(version);
    const int status =
        compress2(reinterpret_cast<Bytef *>(file.data() + HeaderSize), &compressedSize,
                  reinterpret_cast<const Bytef *>(payload.constData()),
                  static_cast<uLong>(payload.size()), Z_BEST_COMPRESSION);
    if (status != Z_OK)
        return Result<QByteArray>::failure(
            QStringLiteral("zlib compression failed (%1)").arg(status));
    file.resize(HeaderSize + static_cast<qsizetype>(compressedSize));
    return {file, {}};
}

Result<Container> unwrapFile(const QByteArray &file)
{
    if (!file.startsWith(QByteArrayView(Magic, MagicSize)))
        return Result<Container>::failure(
            QStringLiteral("not a sing-box rule-set file (it does not start with \"SRS\")"));
    if (file.size() < HeaderSize)
        return Result<Container>::failure(QStringLiteral("truncated file: no version byte"));

    // Through quint8, so that a byte such as 0xFF reads as 255 and not as -1 where char is signed.
    const int version = static_cast<quint8>(file.at(MagicSize));
    if (version < LegacyVersion || version > NewestVersion)
        return Result<Container>::failure(
            QStringLiteral("unsupported rule-set version %1 (versions %2 to %3 are known)")
                .arg(version)
                .arg(LegacyVersion)
                .arg(NewestVersion));

    Result<QByteArray> payload = inflateZlibStream(file.mid(HeaderSize));
    if (!payload.ok())
        return Result<Container>::failure(payload.error);
    return {{version, payload.value}, {}};
}

QByteArray reversedKey(const QString &text)
{
    // Reversing whole code points before encoding keeps surrogate pairs and the bytes of a UTF-8
    // sequence in order: "é.com" becomes "moc.é", with é still 0xC3 0xA9.
    std::u32string codePoints = text.toStdU32String();
    std::reverse(codePoints.begin(), codePoints.end());
    return QString::fromStdU32String(codePoints).toUtf8();
}

QString textOfReversedKey(const QByteArray &key)
{
    std::u32string codePoints = QString::fromUtf8(key).toStdU32String();
    std::reverse(codePoints.begin(), codePoints.end());
    return QString::fromStdU32String(codePoints);
}

} // namespace Srs
