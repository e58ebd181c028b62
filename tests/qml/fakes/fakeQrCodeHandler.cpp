#include "fakeQrCodeHandler.h"

FakeQrCodeHandler::FakeQrCodeHandler(QObject *parent) : FakeObject(parent)
{
    // A new text makes a new image; its data URL stays what the test set. A save opens the file
    // dialog and returns: its outcome follows from the event loop.
    Outcome save{{QStringLiteral("qrCodeSaved")}, QStringLiteral("operationFailed"), {}, {}};
    save.answersLater = true;
    setOutcomes({
        {QStringLiteral("setText"), {{QStringLiteral("imageChanged")}, {}, {}, {}}},
        {QStringLiteral("saveQrCode"), save},
    });
}
