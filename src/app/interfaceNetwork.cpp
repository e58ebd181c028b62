#include "interfaceNetwork.h"

#include "apiEndpoints.h"
#include "controlApi.h"
#include "resourcePolicy.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>

namespace {

// The engine's images load on threads of their own, each with its own access manager.
QMutex siteMutex;
QString siteAddress;

QStringList ownOrigins()
{
    QMutexLocker lock(&siteMutex);
    return ResourcePolicy::ownOrigins(ApiEndpoints::baseUrl(), siteAddress,
                                      ControlApi::DefaultAddress);
}

// A request the policy refused: finished before anything is sent, with an error and no content.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                 QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(ContentAccessDenied,
                 QStringLiteral("Refused: the interface loads nothing from this address"));
        setFinished(true);
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(ContentAccessDenied);
                emit finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override { }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

class PolicedNetworkAccess : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *body) override
    {
        if (!ResourcePolicy::mayFetch(request.url(), ownOrigins()))
            return new RefusedReply(request, operation, this);
        // Qt would follow a redirect to any address: each is followed only to one the policy
        // would fetch itself, and a refused one ends the reply before it is sent.
        QNetworkRequest verified(request);
        verified.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::UserVerifiedRedirectPolicy);
        QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, verified, body);
        connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
            if (ResourcePolicy::mayFetch(target, ownOrigins()))
                emit reply->redirectAllowed();
            else
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        return reply;
    }
};

class PolicedNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override
    {
        return new PolicedNetworkAccess(parent);
    }
};

// Qt reads local files for images and components itself, past the network access, so every
// address the engine resolves passes the policy first; a refused one becomes an image that no
// provider draws, and the file is never opened. The engine's own documents (QML, scripts, module
// files) are not resolved addresses and keep their road.
class PolicedAddresses : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (type != UrlString || ResourcePolicy::mayLoad(url))
            return url;
        return QUrl(QStringLiteral("image://refused/"));
    }
};

} // namespace

namespace InterfaceNetwork {

void install(QQmlEngine *engine)
{
    // The engine does not own its factory; one serves every engine of the process.
    static PolicedNetworkFactory factory;
    if (!engine->networkAccessManagerFactory())
        engine->setNetworkAccessManagerFactory(&factory);
    // Called on the engine's loader thread too; it keeps no state.
    static PolicedAddresses addresses;
    if (!engine->urlInterceptors().contains(&addresses))
        engine->addUrlInterceptor(&addresses);
}

void setSiteAddress(const QString &url)
{
    QMutexLocker lock(&siteMutex);
    siteAddress = url;
}

} // namespace InterfaceNetwork
