#include "iconImageProvider.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {

constexpr QLatin1StringView IconFolder{"icons/"};

QColor tintOf(QStringView hex)
{
    if (hex.size() != 6 && hex.size() != 8)
        return {};
    return QColor::fromString(QLatin1Char('#') + hex.toString());
}

// Only the icons of the resources: the id comes from the interface, never a file of the disk.
bool namesAnIcon(const QString &path)
{
    return path.startsWith(IconFolder) && path.endsWith(QLatin1StringView(".svg"))
        && !path.contains(QLatin1StringView(".."));
}

// The requested size within LargestSide on each side (no side asked: the natural size, within
// the same bounds), with the artwork's aspect ratio.
QSize fittedSize(const QSize &natural, const QSize &requested)
{
    const int largest = IconImageProvider::LargestSide;
    if (requested.width() <= 0 && requested.height() <= 0) {
        if (natural.width() <= largest && natural.height() <= largest)
            return natural;
        return natural.scaled(largest, largest, Qt::KeepAspectRatio);
    }
    const QSize bounds(requested.width() > 0 ? qMin(requested.width(), largest) : largest,
                       requested.height() > 0 ? qMin(requested.height(), largest) : largest);
    return natural.scaled(bounds, Qt::KeepAspectRatio);
}

} // namespace

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{ }

QImage IconImageProvider::render(const QString &resourcePath, const QColor &tint,
                                 const QSize &requestedSize)
{
    const QString file = QLatin1StringView(":/") + resourcePath;
    if (!tint.isValid() || !namesAnIcon(resourcePath) || !QFile::exists(file))
        return {};
    QSvgRenderer renderer(file);
    if (!renderer.isValid() || renderer.defaultSize().isEmpty())
        return {};
    const QSize size = fittedSize(renderer.defaultSize(), requestedSize);
    if (size.isEmpty())
        return {};

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // The tint takes the artwork's place wherever it covers, in proportion to its coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QImage image = slash < 0
        ? QImage()
        : render(id.mid(slash + 1), tintOf(QStringView(id).left(slash)), requestedSize);
    if (size)
        *size = image.size();
    return image;
}
