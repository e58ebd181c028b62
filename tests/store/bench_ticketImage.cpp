// Times the preparation of a ticket image reply from the worst input a user can pick: a 3840 x
// 2160 PNG of noise, which no encoding shrinks, and a 7680 x 4320 JPEG above the size cap.
// Prints the CPU time, the wall time and the length of the data URL of each.
// Run a release build: bench_ticketImage

#include "ticketImage.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | random.generate();
    }
    return image;
}

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 0xff);
    }
    return image;
}

void time(const char *name, const QString &path)
{
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpuStart = std::clock();
    const TicketImage::Content content = TicketImage::prepare(QUrl::fromLocalFile(path));
    const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    std::printf("%-28s cpu %8.0f ms  wall %8lld ms  data URL %8lld  %s\n", name, cpuMs,
                wall.elapsed(), qint64(content.dataUrl.size()), qPrintable(content.error));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString noisePath = dir.filePath(QStringLiteral("noise.png"));
    const QString photoPath = dir.filePath(QStringLiteral("photo.jpg"));
    if (!noise(3840, 2160).save(noisePath, "PNG") || !gradient(7680, 4320).save(photoPath, "JPEG"))
        return 1;
    std::printf("output format %s\n", TicketImage::outputFormat().constData());
    time("3840 x 2160 noise PNG", noisePath);
    time("7680 x 4320 JPEG", photoPath);
    return 0;
}
