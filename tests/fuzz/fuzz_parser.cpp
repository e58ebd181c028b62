#include "decoder.h"
#include "parser.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every line goes the way of a node document's lines; each parse keeps the parser contract and
// yields only nodes with a tag, a server and a usable port.
void parseDocument(const QString &document)
{
    QJsonArray outbounds;
    QList<QString> tags;
    for (const QString &piece : document.split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = piece.trimmed();
        const qsizetype separator = line.indexOf(QLatin1String("://"));
        if (separator < 0)
            continue;
        QUrl url = shareLinkUrl(line);
        const qsizetype before = outbounds.size();
        const bool accepted = parseHandler(url, outbounds, tags, line.left(separator));
        check(outbounds.size() == tags.size());
        check(outbounds.size() == before + (accepted ? 1 : 0));
        if (!accepted)
            continue;
        const QJsonObject outbound = outbounds.last().toObject();
        const int port = outbound.value(QLatin1String("server_port")).toInt();
        check(!tags.last().isEmpty() && outbound.value(QLatin1String("tag")) == tags.last());
        check(!outbound.value(QLatin1String("server")).toString().isEmpty());
        check(port >= 1 && port <= 65535);
    }
}

} // namespace

// The input both as decoded document text and as the base64 document a server sends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    parseDocument(QString::fromUtf8(input));
    parseDocument(QString::fromUtf8(base64_decode(input)));
    return 0;
}
