#include "fakeQrCodeHandler.h"

FakeQrCodeHandler::FakeQrCodeHandler(QObject *parent) : FakeObject(parent)
{
    // A new text makes a new image; its data URL stays what the test set.
    setOutcomes({
        {QStringLiteral("setText"), {{QStringLiteral("imageChanged")}, {}, {}, {}}},
        {QStringLiteral("saveQrCode"),
         {{QStringLiteral("qrCodeSaved")}, QStringLiteral("operationFailed"), {}, {}}},
    });
}
