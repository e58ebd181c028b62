#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

class DesktopFileDialog;

// Renders a text (the official site's address) as a QR code, publishes it to QML as a PNG data
// URL and saves it as a PNG file where the user chooses. Published to QML as `qrCode`.
class QrCodeHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString imageDataUrl READ imageDataUrl NOTIFY imageChanged)

public:
    explicit QrCodeHandler(QObject *parent = nullptr);

    [[nodiscard]] static QrCodeHandler *getInstance();

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QString imageDataUrl() const { return m_imageDataUrl; }

    // The current image as PNG; empty without an image or when encoding fails.
    [[nodiscard]] QByteArray pngData() const;

    // Where the save dialog starts: "Brelvix VPN.png" in Pictures, else in the home folder.
    [[nodiscard]] static QString proposedSavePath();

public slots:
    void setText(const QString &text);
    // The save dialog's title and the name of its file type ("PNG Images"), in the interface's
    // language; an empty text keeps the English one.
    void setSaveDialogTexts(const QString &title, const QString &fileTypeName);
    // Asks where to save and returns at once: true while the dialog asks (a second call raises
    // it), false when there is nothing to save (reported by operationFailed). The outcome comes
    // later by qrCodeSaved or operationFailed; a cancelled dialog reports nothing.
    bool saveQrCode();

signals:
    void textChanged();
    void imageChanged();
    void qrCodeSaved(const QString &location);
    void operationFailed(const QString &error);

private:
    void saveTo(const QString &chosenPath);

    QString m_text;
    QImage m_image;
    QString m_imageDataUrl;
    DesktopFileDialog *m_saveDialog;
};
