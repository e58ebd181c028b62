#pragma once

#include <QColor>
#include <QQuickImageProvider>
#include <QString>

// Draws a monochrome icon of the resources in a tint, "image://icon/<tint>/<path>": the tint as
// hex digits without '#' (rrggbb or aarrggbb), the path of an SVG under :/icons/
// ("icons/menu.svg"). The artwork is only coverage, so every renderer shows the result as a plain
// image, and the engine's pixmap cache keeps each icon, size and tint drawn once.
class IconImageProvider : public QQuickImageProvider
{
public:
    static constexpr QLatin1StringView ProviderId{"icon"};
    // No side is drawn larger, whatever size is asked: an icon never needs more, and a huge
    // request would take gigabytes.
    static constexpr int LargestSide = 1024;

    IconImageProvider();

    // The icon in its tint, scaled to fit the requested size, at most LargestSide a side, with its
    // own aspect ratio (its natural size when none is requested); a null image when the id names
    // no icon or no tint.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Black artwork of an SVG document painted in the tint, keeping its coverage at the edges.
    [[nodiscard]] static QImage render(const QString &resourcePath, const QColor &tint,
                                       const QSize &requestedSize);
};
