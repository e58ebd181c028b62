#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <utility>

// The node outbounds of one stored subscription and their tags (each once, in order).
struct Subscription
{
    QJsonArray outbounds;
    QList<QString> tags;
    // outbounds as compact JSON, so that a connect does not serialise every node again.
    QByteArray outboundsText;
};

// A downloaded node document decoded, parsed and built into the form the store keeps.
struct NodeDocument
{
    QJsonObject config; // empty when the document is refused
    QString content; // config as stored: compact JSON
    Subscription subscription;
    bool tooManyNodes = false;
};

// The local store of subscriptions: turns downloaded node documents into sing-box configurations
// kept in the database under their subscription URL, and mirrors the database in memory.
class SubscriptionHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList subscriptionNames READ subscriptionNames NOTIFY subscriptionNamesChanged)

public:
    // More share links than this in one document refuse it as a whole.
    static constexpr int MaxNodesPerDocument = 50000;
    // The program's store never holds more nodes than this in all, whatever is written or read
    // back.
    static constexpr qsizetype MaxStoredNodes = 100000;

    // The program's store, bound by MaxStoredNodes.
    static SubscriptionHandler *getInstance();
    // A store of its own on the same database, that never holds more than maxStoredNodes nodes.
    explicit SubscriptionHandler(qsizetype maxStoredNodes);
    ~SubscriptionHandler() override = default;

    // Decodes, parses, builds and stores one node document under url.toString(); false, with
    // nothing changed, when it holds no usable node, too many nodes, or cannot be stored.
    bool addSubContent(const QUrl &url, const QByteArray &body);
    // The first half of addSubContent. It touches no state of the store, so any thread may run it.
    [[nodiscard]] static NodeDocument buildNodeDocument(const QByteArray &body);
    // Runs buildNodeDocument on the store's own thread and hands the result to done on the
    // GUI thread, unless context is gone by then. Results come back in the order bodies went in.
    void buildNodeDocumentAsync(const QByteArray &body, QObject *context,
                                std::function<void(const NodeDocument &)> done);
    // The second half of addSubContent: stores a built document, or logs why it was refused.
    bool addNodeDocument(const QUrl &url, const NodeDocument &document);
    // Inserts or replaces the row of name and updates the store with it; false when nothing was
    // written, as when the store would then hold more than its bound.
    bool addSubJson(const QString &name, const QJsonObject &config);
    // Replaces every stored subscription with documents (URL and built document) in one
    // transaction: all of them or, when one is refused, they hold more than the store's bound
    // together, or the database refused, none (false, the store as it was).
    bool replaceAll(const QList<std::pair<QString, NodeDocument>> &documents);
    // What replaceAllForThisRun made of documents.
    enum class Replacement { Stored, ForThisRunOnly, Refused };
    // As replaceAll, except that documents the database refuses (a read-only or full disk) still
    // replace the store in memory, for this run only, so an account is not shown without the
    // plan it holds.
    Replacement replaceAllForThisRun(const QList<std::pair<QString, NodeDocument>> &documents);
    // Deletes every stored subscription whose URL is not kept (database rows and memory); false,
    // with nothing deleted, when the database refused.
    bool removeAllExcept(const QStringList &keptUrls);
    // Replaces the store with the database contents; keeps it as it was when the read fails.
    // Rows are taken in the order they were written while their nodes fit in the bound; the
    // first that does not fit ends the load.
    void loadFromDatabase();
    // Downloads url and stores it as addSubContent does.
    bool addSubURL(const QUrl &url);

    [[nodiscard]] bool hasSubscription(const QString &url) const;
    // The stored subscription, or empty containers when url is not stored.
    [[nodiscard]] Subscription getSubscription(const QString &url) const;
    [[nodiscard]] QMap<QString, Subscription> getSubscriptions() const;
    [[nodiscard]] QStringList subscriptionNames() const { return m_subscriptionNames; }
    void setSubscriptionNames(const QStringList &names);
    [[nodiscard]] Subscription extractFromConfig(const QJsonObject &config) const;

signals:
    void subscriptionNamesChanged();

private:
    bool storeRow(const QString &name, const QString &content, const Subscription &subscription);
    // Whether documents may replace the store: none refused, the bound's nodes at most.
    [[nodiscard]] bool acceptsAll(const QList<std::pair<QString, NodeDocument>> &documents) const;
    // Replaces the database's rows with documents in one transaction; false, none written, when
    // the database refused.
    static bool writeAll(const QList<std::pair<QString, NodeDocument>> &documents);
    // Makes documents the store in memory.
    void adoptAll(const QList<std::pair<QString, NodeDocument>> &documents);
    // Binds the insert-or-replace statement of one row to the shared query and runs it.
    static bool writeRow(QSqlQuery &query, const QString &name, const QString &content);
    [[nodiscard]] qsizetype storedNodes() const;
    void publishNames();

    // A stored row as last read, so that a reload parses only the documents whose text changed.
    struct LoadedRow
    {
        QString content;
        Subscription subscription;
    };

    const qsizetype m_maxStoredNodes;
    QStringList m_subscriptionNames;
    QMap<QString, Subscription> m_subscriptionMap;
    QHash<QString, LoadedRow> m_loadedRows;
    // One thread, so that documents are built in the order they arrive.
    QThreadPool m_pipeline;
};
