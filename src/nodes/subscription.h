#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The node outbounds of one stored subscription and their tags (each once, in order).
struct Subscription
{
    QJsonArray outbounds;
    QList<QString> tags;
};

// The local store of subscriptions: turns downloaded node documents into sing-box configurations
// kept in the database under their subscription URL, and mirrors the database in memory.
class SubscriptionHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList subscriptionNames READ subscriptionNames NOTIFY subscriptionNamesChanged)

public:
    static SubscriptionHandler *getInstance();
    ~SubscriptionHandler() override = default;

    // More share links than this in one document refuse it as a whole.
    static constexpr int MaxNodesPerDocument = 50000;

    // Decodes, parses, builds and stores one node document under url.toString(); false, with
    // nothing changed, when it holds no usable node, too many nodes, or cannot be stored.
    bool addSubContent(const QUrl &url, const QByteArray &body);
    // Inserts or replaces the row of name, then reloads the store; false when nothing was written.
    bool addSubJson(const QString &name, const QJsonObject &config);
    // Deletes every stored subscription whose URL is not kept (database rows and memory); false,
    // with nothing deleted, when the database refused.
    bool removeAllExcept(const QStringList &keptUrls);
    // Replaces the store with the database contents; keeps it as it was when the read fails.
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
    SubscriptionHandler() = default;

    // A stored row as last read, so that a reload parses only the documents whose text changed.
    struct LoadedRow
    {
        QString content;
        Subscription subscription;
    };

    QStringList m_subscriptionNames;
    QMap<QString, Subscription> m_subscriptionMap;
    QHash<QString, LoadedRow> m_loadedRows;
};
