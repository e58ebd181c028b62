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
                      {QStringLiteral("capabilityGrantCommand"),
                       QStringLiteral("sudo setcap cap_net_admin+ep /opt/brelvix/brelvix")}});
    // A switch answers later: accepted, or refused on failNext() or a scripted failure.
    const Outcome switchAnswer{{QStringLiteral("proxySelectionFinished")},
                               QStringLiteral("proxySelectionFinished"),
                               {},
                               {},
                               true};
    setOutcomes({
        {QStringLiteral("ToggleConnection"), {{}, QStringLiteral("connectionFailed"), {}, {}}},
        {QStringLiteral("selectProxyAsync"), switchAnswer},
        {QStringLiteral("selectProxyAutoAsync"), switchAnswer},
        {QStringLiteral("forceDisconnect"),
         {{},
          {},
          {{QStringLiteral("isConnected"), false}, {QStringLiteral("isConnecting"), false}},
          {}}},
        // Nothing is pending unless a test says so.
        {QStringLiteral("resumePendingConnection"), {{}, {}, {}, false}},
    });
}
