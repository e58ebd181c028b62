/*
 * Turns downloaded subscription bodies into node documents and keeps them both in a database table
 * and in memory. A body is decoded, parsed link by link and built into a configuration, which is
 * then stored alone or as part of a full replacement; loadFromDatabase reads the table back and
 * rechecks nodes whose text it does not already know. m_subscriptionMap answers the lookups, while
 * m_loadedRows pairs the same nodes with their stored text to spare repeated parsing. Both change
 * together, after the database step, and publishNames then announces the names.
 */
#include "subscription.h"

#include "buildConfig.h"
#include "config.h"
#include "databaseHandler.h"
#include "decoder.h"
#include "log.h"
#include "networkHandler.h"
#include "parser.h"
#include "settingsWrites.h"
#include "storedNode.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringTokenizer>

namespace {

// The outbounds the core adds itself; everything else in a stored document is a node.
bool isBuiltInType(const QString &type)
{
    // The lookup ignores letter case, so "Direct" is built in too. An outbound without a type is
    // not in the set and counts as a node.
    static const QSet<QString> types{QStringLiteral("selector"), QStringLiteral("urltest"),
                                     QStringLiteral("direct"), QStringLiteral("block"),
                                     QStringLiteral("dns")};
    return types.contains(type.toLower());
}

// How the nodes of a stored document are taken: as written by this run from fresh links, or
// read back from the database, which is the user's file, and so held to the rules of fresh links.
enum class NodeSource { Fresh, ReadBack };

// Collects the nodes in document order. The two lists need not have equal lengths: a node with an
// empty or repeated tag stays in the outbounds but adds no tag, so two nodes tagged "a" give two
// outbounds and one tag. Do not pair them by index.
Subscription extractOutboundsAndTags(const QJsonObject &config, NodeSource source)
{
    Subscription subscription;
    const QJsonValue outbounds = config.value(QLatin1StringView("outbounds"));
    if (!outbounds.isArray())
        return subscription;
    const QJsonArray elements = outbounds.toArray();
    QSet<QString> seenTags;
    seenTags.reserve(elements.size());
    subscription.tags.reserve(elements.size());
    int refused = 0;
    for (const QJsonValue &element : elements) {
        if (!element.isObject())
            continue;
        QJsonObject outbound = element.toObject();
        if (isBuiltInType(outbound.value(QLatin1StringView("type")).toString()))
            continue;
        // From here on the parser's object stands in for the stored one, so the tag read below is
        // the rechecked tag. A refused node is counted and skipped without giving up the rest of
        // the document.
        if (source == NodeSource::ReadBack) {
            std::optional<QJsonObject> checked = recheckedNode(outbound);
            if (!checked) {
                ++refused;
                continue;
            }
            outbound = std::move(*checked);
        }
        const QString tag = outbound.value(QLatin1StringView("tag")).toString();
        // Documents stored by older builds may still hold such a node.
        if (tag == SelectorTag)
            continue;
        if (!tag.isEmpty() && !seenTags.contains(tag)) {
            seenTags.insert(tag);
            subscription.tags.append(tag);
        }
        subscription.outbounds.append(outbound);
    }
    if (refused > 0)
        Debugger() << "Stored nodes refused: " << refused;
    // Made from the final array, so text and array agree. An outbounds array without nodes gives
    // "[]", whereas a config without such an array returned earlier and left the text unset.
    subscription.outboundsText =
        QJsonDocument(subscription.outbounds).toJson(QJsonDocument::Compact);
    return subscription;
}

// The outbounds of a stored document that are nodes, as extractOutboundsAndTags would find them
// before it checks each one.
qsizetype nodeCount(const QJsonObject &config)
{
    // Refused and selector-tagged nodes are included, so the result can exceed what extraction
    // keeps but not fall below it. That makes it usable as a bound before the costly checks.
    qsizetype nodes = 0;
    for (const QJsonValue &element : config.value(QLatin1StringView("outbounds")).toArray()) {
        const QJsonObject outbound = element.toObject();
        if (element.isObject()
            && !isBuiltInType(outbound.value(QLatin1StringView("type")).toString()))
            ++nodes;
    }
    return nodes;
}

// Drops the nodes tagged like the connection's selector, with their tags.
void removeSelectorTagged(QJsonArray &outbounds, QList<QString> &tags)
{
    // Runs from the end because removeAt shifts the later elements down; going forward would step
    // over the one after each removal.
    for (qsizetype i = outbounds.size() - 1; i >= 0; --i) {
        if (outbounds.at(i).toObject().value(QLatin1StringView("tag")).toString() == SelectorTag)
            outbounds.removeAt(i);
    }
    tags.removeAll(SelectorTag);
}

// Subscription URLs carry their token in the query.
QString redactedNames(const QStringList &names)
{
    QStringList shown;
    for (const QString &name : names)
        shown.append(redactedUrl(QUrl(name)));
    return shown.join(QStringLiteral(", "));
}

// Lines of the decoded document that hold a share link (a scheme and "://").
qsizetype linkCount(const QString &text)
{
    // Applies the same "://" test as the parsing loop in buildNodeDocument. Links that a parser
    // later refuses are counted too: ten link lines with three unusable ones give 10.
    qsizetype links = 0;
    for (const QStringView line : QStringTokenizer(text, u'\n', Qt::SkipEmptyParts))
        links += line.contains(u"://") ? 1 : 0;
    return links;
}

} // namespace

SubscriptionHandler::SubscriptionHandler(qsizetype maxStoredNodes)
    : m_maxStoredNodes(maxStoredNodes)
{
    // One thread makes the bodies given to buildNodeDocumentAsync build one after another, so
    // their results come back in the order of the calls.
    m_pipeline.setMaxThreadCount(1);
}

// The instance is created by the first call and belongs to that call's thread, which is where the
// callbacks of buildNodeDocumentAsync run.
SubscriptionHandler *SubscriptionHandler::getInstance()
{
    static SubscriptionHandler instance(MaxStoredNodes);
    return &instance;
}

bool SubscriptionHandler::addSubContent(const QUrl &url, const QByteArray &body)
{
    return addNodeDocument(url, buildNodeDocument(body));
}

// Runs on a pool thread when called through buildNodeDocumentAsync, so it works on local data and
// touches no member of the handler. An empty config in the result means there is nothing to store;
// tooManyNodes tells an oversized body apart from one without usable nodes.
NodeDocument SubscriptionHandler::buildNodeDocument(const QByteArray &body)
{
    NodeDocument document;
    const QString text = QString::fromUtf8(base64_decode(body));
    // Counted before any is parsed: an oversized document costs no parsing.
    if (linkCount(text) > MaxNodesPerDocument) {
        document.tooManyNodes = true;
        return document;
    }
    QJsonArray outbounds;
    QList<QString> tags;
    for (const QStringView piece : QStringTokenizer(text, u'\n', Qt::SkipEmptyParts)) {
        // Trimming also removes the "\r" that splitting at "\n" leaves on lines ending in "\r\n".
        const QStringView line = piece.trimmed();
        const qsizetype schemeEnd = line.indexOf(u"://");
        if (schemeEnd < 0)
            continue;
        QUrl link = shareLinkUrl(line.toString());
        // The result can be ignored: a refused link appends nothing, so one bad line does not
        // spoil the others.
        parseHandler(link, outbounds, tags, line.first(schemeEnd).toString());
    }
    // Must come before the emptiness test, so that a body holding nothing but such nodes counts as
    // empty, and before buildConfig, which takes both lists.
    removeSelectorTagged(outbounds, tags);
    if (outbounds.isEmpty())
        return document;

    // Nodes the document cannot offer (all tagged like a built-in outbound) build nothing, so an
    // earlier good document of this URL stays.
    document.config = buildConfig(outbounds, tags, QString(), QString(), QString(), false);
    if (document.config.isEmpty())
        return document;
    // Text and nodes come from the same config. Once stored, the row can be recognised by this
    // text and its nodes reused without parsing.
    document.content =
        QString::fromUtf8(QJsonDocument(document.config).toJson(QJsonDocument::Compact));
    document.subscription = extractOutboundsAndTags(document.config, NodeSource::Fresh);
    return document;
}

// Builds on the pool thread, then queues the callback to the handler's own thread. If the context
// has been destroyed by then, the result is dropped. Use a context living on the handler's thread:
// there it cannot vanish between the test and the call.
void SubscriptionHandler::buildNodeDocumentAsync(const QByteArray &body, QObject *context,
                                                 std::function<void(const NodeDocument &)> done)
{
    // The lambda is mutable so that its captures can be moved on into the queued call; as const
    // members they would be copied.
    m_pipeline.start([this, body, context = QPointer<QObject>(context),
                      done = std::move(done)]() mutable {
        NodeDocument document = buildNodeDocument(body);
        QMetaObject::invokeMethod(
            this,
            [context = std::move(context), done = std::move(done), document = std::move(document)] {
                if (context)
                    done(document);
            },
            Qt::QueuedConnection);
    });
}

bool SubscriptionHandler::addNodeDocument(const QUrl &url, const NodeDocument &document)
{
    if (document.tooManyNodes) {
        Debugger() << "Node document refused: more than " << MaxNodesPerDocument << " nodes";
        return false;
    }
    if (document.config.isEmpty())
        return false;
    return storeRow(url.toString(), document.content, document.subscription);
}

// The whole config becomes the row's text, while the map gets its nodes alone. They are taken as
// fresh, without a recheck by the link parsers.
bool SubscriptionHandler::addSubJson(const QString &name, const QJsonObject &config)
{
    return storeRow(name, QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)),
                    extractOutboundsAndTags(config, NodeSource::Fresh));
}

// Inserts the row or, if the name exists, replaces its content and leaves its id alone. It opens
// no transaction: storeRow and writeAll call it inside theirs and commit or roll back themselves.
bool SubscriptionHandler::writeRow(QSqlQuery &query, const QString &name, const QString &content)
{
    query.prepare(
        QStringLiteral("INSERT INTO subscriptions (id, name, content) VALUES (:id, :name, "
                       ":content) ON CONFLICT(name) DO UPDATE SET content = "
                       "excluded.content"));
    // The explicit seed 0 keeps the id from depending on a seed that changes with each run.
    query.bindValue(QStringLiteral(":id"), static_cast<quint32>(qHash(name, 0)));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":content"), content);
    return query.exec();
}

qsizetype SubscriptionHandler::storedNodes() const
{
    qsizetype nodes = 0;
    for (const Subscription &subscription : m_subscriptionMap)
        nodes += subscription.outbounds.size();
    return nodes;
}

// Writes the database first and memory after it, so a false return leaves the earlier document of
// this name available to readers.
bool SubscriptionHandler::storeRow(const QString &name, const QString &content,
                                   const Subscription &subscription)
{
    // The row being replaced is taken off first. With 90 nodes stored, 20 of them under this name,
    // 30 new ones make 90 - 20 + 30 = 100. A new name finds an empty Subscription and takes off 0.
    const qsizetype nodes = storedNodes() - m_subscriptionMap.value(name).outbounds.size()
        + subscription.outbounds.size();
    if (nodes > m_maxStoredNodes) {
        Debugger() << "Document refused: the store would hold more than " << m_maxStoredNodes
                   << " nodes";
        return false;
    }
    DatabaseHandler *database = DatabaseHandler::getInstance();
    QSqlQuery &query = database->getQuery();
    database->transaction();
    // A commit that fails has written nothing either.
    if (!writeRow(query, name, content) || !database->commit()) {
        query.finish();
        database->rollback();
        return false;
    }
    query.finish();
    // Only this row changed: the others stay as last loaded.
    m_loadedRows.insert(name, {content, subscription});
    m_subscriptionMap.insert(name, subscription);
    publishNames();
    return true;
}

// All or nothing: on false, both the rows in the table and the nodes in memory stay as they were.
bool SubscriptionHandler::replaceAll(const QList<std::pair<QString, NodeDocument>> &documents)
{
    if (!acceptsAll(documents) || !writeAll(documents))
        return false;
    adoptAll(documents);
    return true;
}

// Differs from replaceAll when the write fails: the documents are still adopted in memory, while
// the table keeps its old rows. They then serve until loadFromDatabase next reads the table.
SubscriptionHandler::Replacement
SubscriptionHandler::replaceAllForThisRun(const QList<std::pair<QString, NodeDocument>> &documents)
{
    if (!acceptsAll(documents))
        return Replacement::Refused;
    const bool stored = writeAll(documents);
    adoptAll(documents);
    return stored ? Replacement::Stored : Replacement::ForThisRunOnly;
}

// Adds up the new documents alone, since the stored ones are all about to go. One document that is
// oversized or has no content refuses the whole set. An empty list is accepted, and replacing with
// it clears the store.
bool SubscriptionHandler::acceptsAll(const QList<std::pair<QString, NodeDocument>> &documents) const
{
    qsizetype nodes = 0;
    for (const auto &[name, document] : documents) {
        if (document.tooManyNodes || document.content.isEmpty())
            return false;
        nodes += document.subscription.outbounds.size();
    }
    if (nodes > m_maxStoredNodes) {
        Debugger() << "Documents refused: more than " << m_maxStoredNodes << " nodes in all";
        return false;
    }
    return true;
}

bool SubscriptionHandler::writeAll(const QList<std::pair<QString, NodeDocument>> &documents)
{
    DatabaseHandler *database = DatabaseHandler::getInstance();
    QSqlQuery &query = database->getQuery();
    // Without a transaction the DELETE would take effect at once, and a failed insert could not
    // bring the old rows back.
    if (!database->transaction())
        return false;
    // The loop tests this flag before each row, so a failed DELETE or insert stops the writing and
    // leads to the rollback.
    bool written = query.exec(QStringLiteral("DELETE FROM subscriptions"));
    for (auto document = documents.cbegin(); written && document != documents.cend(); ++document)
        written = writeRow(query, document->first, document->second.content);
    query.finish();
    // A commit that fails has written nothing either.
    if (!written || !database->commit()) {
        Debugger() << "The database refused the documents: " << query.lastError().text();
        database->rollback();
        return false;
    }
    // Every row an earlier account left is gone with this write.
    SettingsWrites::getInstance()->documentsRemovalLanded();
    return true;
}

// Changes memory alone and publishes once at the end, so listeners see the full new set. Keeping
// each content lets the next loadFromDatabase recognise the rows.
void SubscriptionHandler::adoptAll(const QList<std::pair<QString, NodeDocument>> &documents)
{
    m_loadedRows.clear();
    m_subscriptionMap.clear();
    for (const auto &[name, document] : documents) {
        m_loadedRows.insert(name, {document.content, document.subscription});
        m_subscriptionMap.insert(name, document.subscription);
    }
    publishNames();
}

bool SubscriptionHandler::removeAllExcept(const QStringList &keptUrls)
{
    // Names are compared as exact text, so the kept URLs must be spelled as they were stored. With
    // nothing to remove, neither the database nor the listeners are touched.
    QStringList removed = m_subscriptionMap.keys();
    removed.removeIf([&keptUrls](const QString &name) { return keptUrls.contains(name); });
    if (removed.isEmpty())
        return true;

    DatabaseHandler *database = DatabaseHandler::getInstance();
    QSqlQuery &query = database->getQuery();
    database->transaction();
    // Prepared once and bound anew for each name. All deletions share the transaction, so one
    // failure undoes those before it.
    query.prepare(QStringLiteral("DELETE FROM subscriptions WHERE name = :name"));
    for (const QString &name : removed) {
        query.bindValue(QStringLiteral(":name"), name);
        if (!query.exec()) {
            query.finish();
            database->rollback();
            return false;
        }
    }
    query.finish();
    if (!database->commit()) {
        database->rollback();
        return false;
    }
    // Rows that were kept are recognised by their content and not checked again. Rows left out
    // earlier at the node limit may now fit.
    loadFromDatabase();
    return true;
}

// Replaces the nodes in memory with those of the table, up to the node limit. The new rows are
// gathered in a local hash, because m_loadedRows is still consulted during the loop. If the SELECT
// fails, memory stays as it was.
void SubscriptionHandler::loadFromDatabase()
{
    DatabaseHandler *database = DatabaseHandler::getInstance();
    if (!database->executeSql(
            QStringLiteral("SELECT name, content FROM subscriptions ORDER BY rowid"), false))
        return;
    QSqlQuery &query = database->getQuery();
    QHash<QString, LoadedRow> rows;
    qsizetype nodes = 0;
    while (query.next()) {
        const QString name = query.value(0).toString();
        const QString content = query.value(1).toString();
        LoadedRow row;
        const auto known = m_loadedRows.constFind(name);
        // Equal text means equal nodes, so neither the JSON nor the links are parsed again. A
        // changed row takes the full path below.
        if (known != m_loadedRows.cend() && known->content == content) {
            row = *known;
        } else {
            const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8());
            if (!document.isObject())
                continue;
            // Counted before the nodes are checked one by one: a row past the bound costs no more.
            if (nodes + nodeCount(document.object()) > m_maxStoredNodes) {
                Debugger() << "Stored documents read to their first " << m_maxStoredNodes
                           << " nodes";
                break;
            }
            row = {content, extractOutboundsAndTags(document.object(), NodeSource::ReadBack)};
        }
        nodes += row.subscription.outbounds.size();
        // Needed for rows taken from m_loadedRows, which skipped the count above.
        if (nodes > m_maxStoredNodes)
            break;
        rows.insert(name, std::move(row));
    }
    // Releases the result set of the shared query before listeners are told, as they may use the
    // database themselves.
    query.clear();

    m_loadedRows = std::move(rows);
    m_subscriptionMap.clear();
    for (auto row = m_loadedRows.cbegin(); row != m_loadedRows.cend(); ++row)
        m_subscriptionMap.insert(row.key(), row->subscription);
    publishNames();
}

void SubscriptionHandler::publishNames()
{
    // The map's keys come sorted, so the comparison below does not depend on the order in which
    // documents were added. The signal goes out even for an unchanged list, as the nodes behind
    // the names may differ.
    const QStringList names = m_subscriptionMap.keys();
    // Every refresh reloads the store; the list is worth a line only when it changed.
    const bool changed = names != m_subscriptionNames;
    m_subscriptionNames = names;
    emit subscriptionNamesChanged();
    if (changed)
        Debugger() << "Stored subscriptions: " << redactedNames(m_subscriptionNames);
}

// Downloads on the calling thread and returns once the document is stored or refused. A
// NetworkError becomes false and leaves the store untouched; false can also mean that the body was
// unusable.
bool SubscriptionHandler::addSubURL(const QUrl &url)
{
    const QByteArray userAgent = QByteArray(BuildConfig::AppName) + '/' + BuildConfig::Version
        + QByteArrayLiteral(" (windows)");
    try {
        const QByteArray body = NetworkHandler::getDirectInstance()
                                    ->request()
                                    .url(url)
                                    .header(QByteArrayLiteral("User-Agent"), userAgent)
                                    .getRaw();
        return addSubContent(url, body);
    } catch (const NetworkError &) {
        return false;
    }
}

// Looks for the exact text that addNodeDocument stored, which is QUrl::toString() of the address.
bool SubscriptionHandler::hasSubscription(const QString &url) const
{
    return m_subscriptionMap.contains(url);
}

// An unknown URL gives an empty Subscription; ask hasSubscription to tell that from a stored one
// without nodes.
Subscription SubscriptionHandler::getSubscription(const QString &url) const
{
    return m_subscriptionMap.value(url);
}

// Hands out a copy, which does not follow later changes to the store.
QMap<QString, Subscription> SubscriptionHandler::getSubscriptions() const
{
    return m_subscriptionMap;
}

// Sets the published list alone, not the map or the table; the next publishNames overwrites it
// with the stored names.
void SubscriptionHandler::setSubscriptionNames(const QStringList &names)
{
    m_subscriptionNames = names;
    emit subscriptionNamesChanged();
}

// Reads the nodes of a config without storing them or checking them against the link rules.
Subscription SubscriptionHandler::extractFromConfig(const QJsonObject &config) const
{
    return extractOutboundsAndTags(config, NodeSource::Fresh);
}
