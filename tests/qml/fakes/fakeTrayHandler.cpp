/*
 * Starts with a tray available and "ask" as close behavior; showing the window answers with a
 * signal, exiting sets exitRequested to true.
 */
#include "fakeTrayHandler.h"

FakeTrayHandler::FakeTrayHandler(QObject *parent) : FakeObject(parent)
{
    setInitialValues({{QStringLiteral("available"), true},
                      {QStringLiteral("closeBehavior"), QStringLiteral("ask")}});
    setOutcomes({
        {QStringLiteral("requestShowWindow"),
         {{QStringLiteral("showWindowRequested")}, {}, {}, {}}},
        {QStringLiteral("exitApplication"),
         {{}, {}, {{QStringLiteral("exitRequested"), true}}, {}}},
    });
}
