// Sends the node choice to the core's control API and reads its answer.
#include "controlApi.h"

#include "log.h"
#include "networkError.h"
#include "networkHandler.h"
#include "settingsWrites.h"
#include "utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace {

// Renaming the group or the key leaves the stored secret unfound, and the next call then makes a
// new one.
const QString SettingsGroup = QStringLiteral("Service");
const QString SecretKey = QStringLiteral("clashSecret");
constexpr int SecretBytes = 32;

// Draws 32 bytes from the system's generator and writes them as 64 hex digits, plain ASCII that
// needs no escaping in JSON or in a header.
QString newSecret()
{
    QByteArray bytes(SecretBytes, Qt::Uninitialized);
    // Each byte takes the low 8 bits of a fresh 32-bit draw; the loop must cover the whole array,
    // which starts uninitialized.
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->generate() & 0xff);
    return QString::fromLatin1(bytes.toHex());
}

// {"name": "<tag>"} with the tag escaped as a JSON string.
QByteArray selectionBody(const QString &tag)
{
    // The tag is wrapped in an array because a QJsonDocument holds an array or an object at its
    // top. Cutting the first and last character drops the brackets: a"b becomes ["a\"b"], then
    // "a\"b".
    const QByteArray quoted = QJsonDocument(QJsonArray{tag}).toJson(QJsonDocument::Compact);
    return QByteArrayLiteral("{\"name\": ") + quoted.mid(1, quoted.size() - 2)
        + QByteArrayLiteral("}");
}

// A null error means the core accepted the choice. The caches are cleared on both outcomes, after
// select() already did so before the request.
ControlApi::Selection selectionOf(const QString &tag, const NetworkError *error)
{
    NetworkHandler::clearConnectionCaches();
    if (error) {
        Debugger() << "Failed to select proxy: " << error->message();
        if (error->isConnectionError())
            Debugger() << "Connection error - is sing-box running?";
        // The core answers 400 to a member its selector does not have.
        return error->httpStatusCode() == 400 ? ControlApi::Selection::Refused
                                              : ControlApi::Selection::Failed;
    }
    Debugger() << "Proxy selected successfully: " << tag;
    return ControlApi::Selection::Applied;
}

} // namespace

namespace ControlApi {

QString storedOrNewSecret()
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(SettingsGroup);
    QString secret = settings.value(SecretKey).toString();
    // A missing key and an empty value both read as an empty string, so either gets a new secret;
    // a stored one is returned without a write.
    if (secret.isEmpty()) {
        secret = newSecret();
        settings.setValue(SecretKey, secret);
        SettingsWrites::sync(settings);
    }
    settings.endGroup();
    return secret;
}

void select(const Endpoint &endpoint, const QString &tag, QObject *context,
            std::function<void(Selection)> answered)
{
    NetworkHandler::clearConnectionCaches();
    const QUrl url(QStringLiteral("http://") + endpoint.address + QStringLiteral("/proxies/")
                   + endpoint.selectorTag);
    if (!url.isValid()) {
        Debugger() << "Invalid URL constructed from clash_api: " << endpoint.address;
        // Posted instead of called here, so the caller never gets its answer before select()
        // returns; the timer drops it if context is gone by then.
        QTimer::singleShot(0, context, [answered] { answered(Selection::Failed); });
        return;
    }
    const QByteArray body = selectionBody(tag);
    Debugger() << url.toDisplayString();
    Debugger() << body;
    NetworkRequest request = NetworkHandler::getDirectInstance()->request();
    request.url(url).body(body).authToken(endpoint.secret).endsWithContext();
    // The callbacks hold their own copies of tag and answered, since they run after select() has
    // returned.
    request.putAsync(
        context, [tag, answered](const QJsonDocument &) { answered(selectionOf(tag, nullptr)); },
        [tag, answered](const NetworkError &error) { answered(selectionOf(tag, &error)); });
}

} // namespace ControlApi
