/*
 * Serves QR images by id: the id is decoded to text, which is drawn anew on each request at its
 * natural size, whatever size was requested.
 */
#include "qrImageProvider.h"

#include "qrDrawing.h"

#include <QByteArray>

#include <stdexcept>

QrImageProvider::QrImageProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{ }

QString QrImageProvider::textOf(const QString &id)
{
    // Without the abort flag, invalid characters would be skipped and a damaged id could yield a
    // code for different text.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? QString::fromUtf8(*decoded) : QString();
}

QImage QrImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QString text = textOf(id);
    QImage image;
    if (!text.isEmpty()) {
        try {
            image = QrDrawing::draw(text);
        } catch (const std::length_error &) {
            // Too long for any QR symbol: the Image shows its error state.
        }
    }
    if (size)
        *size = image.size();
    return image;
}
