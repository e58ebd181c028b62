#pragma once

#include "fakeBackend.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

// What a newcomer types into the demo: its accounts, the one verification code it accepts and
// the coupon it knows.
namespace DemoData {

inline const QString Email = QStringLiteral("demo@brelvix.test");
inline const QString Telephone = QStringLiteral("13800138000");
inline const QString Password = QStringLiteral("demo1234");
inline const QString VerificationCode = QStringLiteral("123456");
inline const QString Coupon = QStringLiteral("DEMO10");
inline const QString VersionPath = QStringLiteral("/version.json");
inline const QString MinimumVersion = QStringLiteral("1.0.0");

} // namespace DemoData

class DemoState;

// The fake backend seeded with demo data: an e-mail account and a telephone account with their
// subscriptions and node documents, plans, payment methods, orders, support tickets,
// announcements and the minimum-version document. It answers with the operator's envelopes and
// records and keeps what the clients change in memory. Its nodes lie on documentation addresses
// and are never dialled: the demo carries no traffic.
class DemoBackend : public QObject
{
    Q_OBJECT

public:
    // Installs the demo's routes on backend, which must outlive this object.
    explicit DemoBackend(FakeBackend &backend, QObject *parent = nullptr);
    ~DemoBackend() override;

    [[nodiscard]] QString versionUrl() const;

    // Back to the seeded data; issued session tokens are forgotten, as after a restart.
    void restoreSeed();
    // Ends every session of the account and changes its password, as a reset made on another
    // device does: its tokens and the password a client saved are refused from then on.
    void revokeAccess(const QString &email);
    // Ends every session of the account as tokens that ran out do: the password still signs in.
    void expireSessions(const QString &email);
    // How long after its checkout an order paid outside the program turns paid (5 s at first).
    void setPaymentDelay(qint64 milliseconds);
    // An order as the backend records it (amount, payment, coupon...); empty when there is none.
    [[nodiscard]] QJsonObject order(const QString &orderNo) const;
    // Whether the pop-up announcement comes after a sign-in (at first it does); without it the
    // announcement list still holds every announcement.
    void setPopupAnnouncements(bool offered);
    // Price previews are answered once gate opens (at first, at once), as a slow backend works
    // them out; null answers them at once again.
    void holdPrices(std::shared_ptr<FakeGate> gate) { m_priceGate = std::move(gate); }

private:
    void installRoutes();

    FakeBackend &m_backend;
    std::unique_ptr<DemoState> m_state;
    qint64 m_paymentDelay;
    bool m_popupsOffered = true;
    std::shared_ptr<FakeGate> m_priceGate;
};
