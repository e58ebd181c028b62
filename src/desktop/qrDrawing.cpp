/*
 * Turns text into a raster QR symbol: the library encodes it, then each dark module becomes one
 * filled square on a white image.
 */
#include "qrDrawing.h"

#include <QPainter>

#include <qrcodegen.hpp>

namespace {

constexpr int kModulePixels = 12;
constexpr int kQuietZoneModules = 4;

} // namespace

namespace QrDrawing {

QImage draw(const QString &text)
{
    const qrcodegen::QrCode symbol =
        qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int modules = symbol.getSize();
    // The quiet zone counts on both sides: a 21-module symbol gives 12 * (21 + 8) = 348 pixels,
    // its first module starting at 48.
    const int side = kModulePixels * (modules + 2 * kQuietZoneModules);
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);

    QPainter painter(&image);
    const int origin = kModulePixels * kQuietZoneModules;
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (symbol.getModule(x, y))
                painter.fillRect(origin + kModulePixels * x, origin + kModulePixels * y,
                                 kModulePixels, kModulePixels, Qt::black);
        }
    }
    return image;
}

} // namespace QrDrawing
