#include "fakeService.h"

FakeService::FakeService(QObject *parent) : FakeObject(parent)
{
    // As on this platform: elevation through pkexec, no native VPN interface, no password field.
    setInitialValues({{QStringLiteral("canRequestPrivileges"), true},
                      {QStringLiteral("elevationExplanation"),
                       QStringLiteral("TUN mode requires administrator privileges to create a "
                                      "virtual network adapter.\n\nYour system will ask for "
                                      "your permission to run this app as administrator.")},
                      {QStringLiteral("usesNativeVpnApi"), false},
                      {QStringLiteral("requiresPasswordInput"), false},
                      {QStringLiteral("privilegeRequestPending"), false},
                      {QStringLiteral("programPath"), QStringLiteral("/opt/brelvix/brelvix")}});
    setOutcomes({
        {QStringLiteral("ToggleConnection"), {{}, QStringLiteral("connectionFailed"), {}, {}}},
        {QStringLiteral("forceDisconnect"), {{}, {}, {{QStringLiteral("isConnected"), false}}, {}}},
        // Nothing is pending unless a test says so.
        {QStringLiteral("resumePendingConnection"), {{}, {}, {}, false}},
    });
}
