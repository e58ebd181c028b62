#pragma once

#include <QByteArray>

// Decodes base64 text in the standard or the URL-safe alphabet, with or without "=" padding.
// Characters outside both alphabets (line breaks, spaces) are skipped; a "=" ends one encoded
// piece, so documents made of several padded pieces decode whole. Never fails: bits that do not
// fill a byte are dropped.
[[nodiscard]] QByteArray base64_decode(const QByteArray &input);
