#pragma once

#include <QStringList>

// The fonts carried in ":/fonts" become the application font: the Chinese face first, then Inter,
// then anything else, so Latin text falls back to Inter only where the Chinese face has no glyph.
namespace BundledFonts {

// Families containing "Noto Sans SC", then those containing "Inter" (both case-insensitive), then
// the rest, each in the given order and once.
[[nodiscard]] QStringList familyStack(const QStringList &families);

// Registers every .ttf and .otf of ":/fonts" and sets the stack as the application font; leaves
// the font unchanged when nothing could be registered. Returns the stack.
QStringList registerBundledFonts();

} // namespace BundledFonts
