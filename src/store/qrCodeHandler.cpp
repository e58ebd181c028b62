#include "qrCodeHandler.h"

#include "buildConfig.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

#include <qrcodegen.hpp>

#include <exception>

namespace {

constexpr int kModulePixels = 12;
constexpr int kQuietZoneModules = 4;

QString askForSavePath(const QString &proposedPath)
{
    return QFileDialog::getSaveFileName(nullptr, QStringLiteral("QR Code"), proposedPath,
                                        QStringLiteral("PNG Images (*.png)"));
}

QString withPngSuffix(const QString &path)
{
    return path.endsWith(QLatin1StringView(".png"), Qt::CaseInsensitive)
        ? path
        : path + QLatin1StringView(".png");
}

// Written beside the target and renamed over it, so a failed save leaves either the old file or
// none, never a truncated image. The explicit flush matters: Qt 6.4's commit() renames even when
// writing out its buffer failed (a full disk).
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.commit();
}

} // namespace

QrCodeHandler::QrCodeHandler(QObject *parent) : QObject(parent), m_choosePath(askForSavePath)
{ }

QrCodeHandler *QrCodeHandler::getInstance()
{
    static QrCodeHandler instance;
    return &instance;
}

QImage QrCodeHandler::renderQrCode(const QString &text)
{
    const qrcodegen::QrCode symbol =
        qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int modules = symbol.getSize();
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

QByteArray QrCodeHandler::pngData() const
{
    if (m_image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !m_image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

QString QrCodeHandler::proposedSavePath()
{
    // The dialog opens in the folder of this path; one that does not exist would leave it in the
    // folder the program was started from.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(QString::fromUtf8(BuildConfig::AppName)
                                 + QLatin1StringView(".png"));
}

void QrCodeHandler::setSavePathChooser(SavePathChooser chooser)
{
    m_choosePath = std::move(chooser);
}

void QrCodeHandler::setText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;

    m_text = trimmed;
    m_image = QImage();
    m_imageDataUrl.clear();
    if (!m_text.isEmpty()) {
        try {
            m_image = renderQrCode(m_text);
        } catch (const std::exception &error) {
            emit operationFailed(QString::fromUtf8(error.what()));
        }
        const QByteArray png = pngData();
        if (!png.isEmpty())
            m_imageDataUrl =
                QLatin1StringView("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    }
    emit textChanged();
    emit imageChanged();
}

bool QrCodeHandler::saveQrCode()
{
    if (m_image.isNull()) {
        emit operationFailed(QStringLiteral("QR code is unavailable"));
        return false;
    }
    if (pngData().isEmpty()) {
        emit operationFailed(QStringLiteral("Failed to encode QR code image"));
        return false;
    }

    const QString chosen = m_choosePath(proposedSavePath());
    if (chosen.isEmpty())
        return false;

    // The dialog runs its own event loop: the text may have changed meanwhile, and the image
    // current now is the one saved.
    const QString path = withPngSuffix(chosen);
    const QByteArray png = pngData();
    if (png.isEmpty() || !writeWhole(path, png)) {
        emit operationFailed(QStringLiteral("Failed to save QR code"));
        return false;
    }
    emit qrCodeSaved(path);
    return true;
}
