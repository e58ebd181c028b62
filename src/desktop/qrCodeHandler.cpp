#include "qrCodeHandler.h"

#include "buildConfig.h"
#include "desktopFileDialog.h"
#include "qrDrawing.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <exception>

namespace {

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

QrCodeHandler::QrCodeHandler(QObject *parent)
    : QObject(parent)
    , m_saveDialog(new DesktopFileDialog(this))
{
    setSaveDialogTexts({}, {});
    m_saveDialog->setFileMode(DesktopFileDialog::SaveFile);
    connect(m_saveDialog, &DesktopFileDialog::accepted, this,
            [this] { saveTo(m_saveDialog->selectedFile().toLocalFile()); });
}

QrCodeHandler *QrCodeHandler::getInstance()
{
    static QrCodeHandler instance;
    return &instance;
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
            m_image = QrDrawing::draw(m_text);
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

void QrCodeHandler::setSaveDialogTexts(const QString &title, const QString &fileTypeName)
{
    const QString shownTitle = title.trimmed();
    const QString shownType = fileTypeName.trimmed();
    m_saveDialog->setTitle(shownTitle.isEmpty() ? QStringLiteral("QR Code") : shownTitle);
    m_saveDialog->setNameFilters({(shownType.isEmpty() ? QStringLiteral("PNG Images") : shownType)
                                  + QStringLiteral(" (*.png)")});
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
    if (!m_saveDialog->isVisible())
        m_saveDialog->setSelectedFile(QUrl::fromLocalFile(proposedSavePath()));
    m_saveDialog->open();
    return m_saveDialog->isVisible();
}

void QrCodeHandler::saveTo(const QString &chosenPath)
{
    // The text may have changed while the dialog was shown: the image current now is the one
    // saved.
    const QString path = withPngSuffix(chosenPath);
    const QByteArray png = pngData();
    if (png.isEmpty() || !writeWhole(path, png)) {
        emit operationFailed(QStringLiteral("Failed to save QR code"));
        return;
    }
    emit qrCodeSaved(path);
}
