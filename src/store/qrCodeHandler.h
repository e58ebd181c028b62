#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

// Renders a text (the official site's address) as a QR code, publishes it to QML as a PNG data
// URL and saves it as a PNG file where the user chooses. Published to QML as `qrCode`.
class QrCodeHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString imageDataUrl READ imageDataUrl NOTIFY imageChanged)

public:
    // Asks the user where to save, starting at the proposed path; an empty answer means cancelled.
    using SavePathChooser = std::function<QString(const QString &proposedPath)>;

    explicit QrCodeHandler(QObject *parent = nullptr);

    [[nodiscard]] static QrCodeHandler *getInstance();

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QString imageDataUrl() const { return m_imageDataUrl; }

    // The QR symbol of text at medium error correction: 12 pixels per module, black on white,
    // with a 4-module quiet zone. Throws std::length_error when text does not fit any symbol.
    [[nodiscard]] static QImage renderQrCode(const QString &text);
    // The current image as PNG; empty without an image or when encoding fails.
    [[nodiscard]] QByteArray pngData() const;

    // Where the save dialog starts: "Brelvix VPN.png" in Pictures, else in Downloads.
    [[nodiscard]] static QString proposedSavePath();
    // Replaces the platform's save dialog (tests).
    void setSavePathChooser(SavePathChooser chooser);

public slots:
    void setText(const QString &text);
    bool saveQrCode();

signals:
    void textChanged();
    void imageChanged();
    void qrCodeSaved(const QString &location);
    void operationFailed(const QString &error);

private:
    QString m_text;
    QImage m_image;
    QString m_imageDataUrl;
    SavePathChooser m_choosePath;
};
