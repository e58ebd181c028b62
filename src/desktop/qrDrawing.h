#pragma once

#include <QImage>
#include <QString>

namespace QrDrawing {

// The QR symbol of text (UTF-8) at medium error correction, black on white: 12 pixels per module
// with a 4-module quiet zone, in Format_RGB32. Throws std::length_error when text does not fit
// any symbol.
[[nodiscard]] QImage draw(const QString &text);

} // namespace QrDrawing
