#include "backendRequest.h"

#include "api.h"
#include "backendReply.h"
#include "operationGate.h"

#include <QJsonDocument>
#include <QPointer>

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
                      const QString &token, const SessionRenewal &renew, QObject *context,
                      const std::function<void(const Answer &, const QString &sentToken)> &then)
{
    const QPointer<QObject> alive(context);
    send(request(token), Verb::Get, Wait::MainLoop, context, [=](const Answer &answer) {
        if (answer.error || !refusesToken(answer.envelope)) {
            then(answer, token);
            return;
        }
        renew(token, [=](const QString &renewed) {
            if (!alive)
                return;
            if (renewed.isEmpty()) {
                then(answer, token);
                return;
            }
            send(request(renewed), Verb::Get, Wait::MainLoop, alive.data(),
                 [then, renewed](const Answer &again) { then(again, renewed); });
        });
    });
}

QJsonObject getRenewingOnce(const std::function<NetworkRequest(const QString &)> &request,
                            QString &token, const SessionRenewal &renew)
{
    Answer last;
    OperationGate gate(QStringLiteral("A request that renews its session"));
    runToEnd(gate, [&] {
        const OperationGate::Ticket ticket = *gate.tryStart();
        sendRenewingOnce(request, token, renew, &gate,
                         [&last, &token, ticket](const Answer &answer, const QString &sentToken) {
                             last = answer;
                             token = sentToken;
                             ticket.end(OperationGate::Ending::Succeeded);
                         });
    });
    if (last.error)
        throw *last.error;
    return last.envelope;
}

} // namespace BackendRequest
