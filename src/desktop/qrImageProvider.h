#pragma once

#include <QQuickImageProvider>
#include <QString>

// Draws any text as a QR code for QML, "image://qr/<text>", the text in base64url (UTF-8, no
// padding). Stateless: a page shows its own code without touching the `qrCode` service, whose
// text belongs to the official-site page.
class QrImageProvider : public QQuickImageProvider
{
public:
    static constexpr QLatin1StringView ProviderId{"qr"};

    QrImageProvider();

    // The QR image of the text the id names; a null image when the id is no base64url text or
    // the text does not fit a QR symbol.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The text an id names; empty when it names none.
    [[nodiscard]] static QString textOf(const QString &id);
};
