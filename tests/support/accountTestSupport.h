#pragma once

#include "secretStore.h"
#include "utils.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QString>
#include <QVariantMap>

#include <memory>

// Helpers shared by the account session tests.
namespace AccountTest {

// A JWT whose claims are the given object; the signature is not checked by the client.
inline QString makeJwt(const QJsonObject &claims)
{
    const auto part = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(part(R"({"alg":"HS256","typ":"JWT"})") + '.'
                               + part(QJsonDocument(claims).toJson(QJsonDocument::Compact))
                               + ".c2lnbmF0dXJl");
}

inline QString jwtExpiringIn(qint64 seconds)
{
    return makeJwt({{QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + seconds}});
}

// A fresh, empty in-memory keyring installed as the process's store.
inline InMemorySecretStore *installFreshKeyring()
{
    auto store = std::make_unique<InMemorySecretStore>();
    InMemorySecretStore *raw = store.get();
    SecretStore::setShared(std::move(store));
    return raw;
}

inline void clearSettings()
{
    QSettings settings = AppSettings::create();
    settings.clear();
    settings.sync();
}

// The keys and values of the settings group "Auth".
inline QVariantMap authGroup()
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(QStringLiteral("Auth"));
    QVariantMap values;
    for (const QString &key : settings.childKeys())
        values.insert(key, settings.value(key));
    return values;
}

inline void writeAuthGroup(const QVariantMap &values)
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(QStringLiteral("Auth"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    settings.sync();
}

inline QJsonObject tokenData(const QString &token)
{
    return {{QStringLiteral("token"), token}};
}

} // namespace AccountTest
