#include "config.h"
#include "coreDocument.h"
#include "decoder.h"
#include "parser.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A node the parsers accept must, alone in the connection's document, pass the core's start
// checks: the core checks the whole document, so one such node would stop every other. Only a
// node tagged like a built-in outbound builds no document. The tag plays no other part, so a node
// already checked under another tag is not built again: building copies the rule-set files.
void checkCoreAccepts(const QJsonObject &outbound, const QString &tag)
{
    static QSet<QByteArray> checked;
    QJsonObject untagged = outbound;
    untagged.remove(QLatin1String("tag"));
    const QByteArray node = QJsonDocument(untagged).toJson(QJsonDocument::Compact);
    if (checked.contains(node))
        return;
    const QJsonObject config =
        buildConfig(QJsonArray{outbound}, {tag}, QStringLiteral("127.0.0.1:9090"),
                    QStringLiteral("secret"), QStringLiteral("proxy"), true);
    if (config.isEmpty()) {
        check(tag == QLatin1String("proxy") || tag == QLatin1String("direct"));
        return;
    }
    const CoreDocument document = checkCoreDocument(config, tag);
    if (!document.accepted()) {
        qWarning("The core would refuse an accepted node: %s", qPrintable(document.error));
        std::abort();
    }
    if (checked.size() > 100000)
        checked.clear();
    checked.insert(node);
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
        checkCoreAccepts(outbound, tags.last());
    }
}

} // namespace

// The document builder needs the application (its own path and data folder); its rule-set files
// go to a folder of the run's own.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    static QCoreApplication application(*argc, *argv);
    return 0;
}

// The input both as decoded document text and as the base64 document a server sends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    parseDocument(QString::fromUtf8(input));
    parseDocument(QString::fromUtf8(base64_decode(input)));
    return 0;
}
