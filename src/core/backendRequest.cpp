#include "backendRequest.h"

#include "api.h"
#include "backendReply.h"

#include <QJsonDocument>

namespace BackendRequest {

NetworkRequest authorized(const QUrl &url, const QString &token)
{
    NetworkRequest request = NetworkHandler::getDirectInstance()->request();
    request.url(url).header(QByteArrayLiteral("Authorization"), token.toUtf8());
    return request;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace {

bool refusesToken(const QJsonObject &answer)
{
    return !API::isSuccess(answer)
        && BackendReply::looksLikeAuthFailureMessage(API::messageOf(answer));
}

} // namespace

void send(NetworkRequest request, Verb verb, Wait wait, QObject *context,
          const std::function<void(const Answer &)> &then)
{
    if (wait == Wait::Nested) {
        Answer answer;
        try {
            answer.envelope = API::envelope(verb == Verb::Post      ? request.post()
                                                : verb == Verb::Put ? request.putJson()
                                                                    : request.get());
        } catch (const NetworkError &error) {
            answer.error = error;
        }
        then(answer);
        return;
    }
    const auto answered = [then](const QJsonDocument &document) {
        then({API::envelope(document), std::nullopt});
    };
    const auto failed = [then](const NetworkError &error) {
        then({QJsonObject(), error});
    };
    if (verb == Verb::Post)
        request.postAsync(context, answered, failed);
    else if (verb == Verb::Put)
        request.putAsync(context, answered, failed);
    else
        request.getAsync(context, answered, failed);
}

void sendRenewingOnce(const std::function<NetworkRequest(const QString &)> &request,
                      const QString &token, const SessionRenewal &renew, Wait wait,
                      QObject *context,
                      const std::function<void(const Answer &, const QString &sentToken)> &then)
{
    send(request(token), Verb::Get, wait, context, [=](const Answer &answer) {
        const QString renewed =
            !answer.error && refusesToken(answer.envelope) ? renew(token) : QString();
        if (renewed.isEmpty()) {
            then(answer, token);
            return;
        }
        send(request(renewed), Verb::Get, wait, context,
             [then, renewed](const Answer &again) { then(again, renewed); });
    });
}

QJsonObject getRenewingOnce(const std::function<NetworkRequest(const QString &)> &request,
                            QString &token, const SessionRenewal &renew)
{
    Answer last;
    sendRenewingOnce(request, token, renew, Wait::Nested, nullptr,
                     [&](const Answer &answer, const QString &sentToken) {
                         last = answer;
                         token = sentToken;
                     });
    if (last.error)
        throw *last.error;
    return last.envelope;
}

} // namespace BackendRequest
