/*
 * Keeps the text and image URL as settable values and records each slot call, with results
 * arriving through signals.
 */
#pragma once

#include "fakeObject.h"

// Stands in for QrCodeHandler ("qrCode").
class FakeQrCodeHandler : public FakeObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString imageDataUrl READ imageDataUrl NOTIFY imageChanged)

public:
    explicit FakeQrCodeHandler(QObject *parent = nullptr);

    FAKE_READ(QString, text)
    FAKE_READ(QString, imageDataUrl)

public slots:
    // Emits textChanged only for a new text, but imageChanged after every accepted write.
    void setText(const QString &text) { write(__func__, QStringLiteral("text"), text); }
    void setSaveDialogTexts(const QString &title, const QString &fileTypeName)
    {
        invoke(__func__, {title, fileTypeName});
    }
    // Returns false at the call, as its outcome is applied later.
    bool saveQrCode() { return invoke<bool>(__func__, {}); }

signals:
    void textChanged();
    void imageChanged();
    void qrCodeSaved(const QString &location);
    void operationFailed(const QString &error);
};
