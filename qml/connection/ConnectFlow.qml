import QtQuick
import appclient

// The connection page's connect step: administrator rights first, then the connect action.
// Without rights it asks the system for them (the program restarts elevated and resumes the
// pending connection) or, where the service needs the password itself, the page's dialog. The
// system's answer comes later, by signal; a connect asked until then only changes which
// subscription the answer connects.
QtObject {
    id: flow

    // The connect step and the subscription URL that wait for administrator rights.
    property var pendingConnectAction: null
    property string pendingConnectSubscriptionUrl: ""
    // The system's prompt for administrator rights is open: the request waits for its answer
    // while the window goes on.
    readonly property bool awaitingElevation: service.privilegeRequestPending

    signal passwordRequested()
    signal passwordRefused()
    signal passwordAccepted()
    signal elevationRefused()
    // No way to ask for the rights on this system: no pkexec (messageKey
    // "elevation_unavailable_message"), or nothing that can answer it
    // ("elevation_cannot_ask_message").
    signal elevationUnavailable(string messageKey)
    signal noAvailableRoute()
    // config.json could not be written: a full disk or a read-only data folder, not the plan.
    signal configNotWritten()

    function runWithPrivileges(connectAction) {
        pendingConnectSubscriptionUrl = ""
        service.clearPendingConnection()
        service.tunEnabled = true
        connectAction()
    }

    function connectWithPrivilegeCheck(subUrl, connectAction) {
        if (awaitingElevation) {
            keepForThePrompt(subUrl)
            return
        }
        if (service.hasPrivileges) {
            runWithPrivileges(connectAction)
            return
        }
        pendingConnectSubscriptionUrl = subUrl
        if (service.requiresPasswordInput) {
            pendingConnectAction = connectAction
            passwordRequested()
            return
        }
        service.preparePendingConnection(subUrl)
        if (!service.requestPrivileges()) {
            dropPendingConnection()
            if (service.canRequestPrivileges)
                elevationRefused()
            else
                elevationUnavailable("elevation_unavailable_message")
        } else if (service.hasPrivileges) {
            runWithPrivileges(connectAction)
        }
        // Otherwise the prompt is open: granted, the elevated instance resumes the pending
        // connection; refused, the answer drops it.
    }

    // A connect asked while the prompt is open starts nothing more: the prompt's answer connects
    // what was asked last.
    function keepForThePrompt(subUrl) {
        if (subUrl === pendingConnectSubscriptionUrl)
            return
        pendingConnectSubscriptionUrl = subUrl
        service.preparePendingConnection(subUrl)
    }

    // Selects the subscription to connect; a refusal is reported by its reason.
    function selectForConnect(subUrl) {
        if (service.selectSubscription(subUrl))
            return true
        if (service.configWriteFailed)
            configNotWritten()
        else
            noAvailableRoute()
        return false
    }

    function dropPendingConnection() {
        pendingConnectSubscriptionUrl = ""
        service.clearPendingConnection()
    }

    function handleElevationAnswer(granted, canAsk) {
        if (granted)
            return
        dropPendingConnection()
        if (canAsk === false)
            elevationUnavailable("elevation_cannot_ask_message")
        else
            elevationRefused()
    }

    function submitElevationPassword(password) {
        if (pendingConnectSubscriptionUrl !== "")
            service.preparePendingConnection(pendingConnectSubscriptionUrl)
        if (!service.requestPrivilegesWithPassword(password)) {
            passwordRefused()
            return
        }
        passwordAccepted()
        var action = pendingConnectAction
        pendingConnectAction = null
        if (service.hasPrivileges)
            runWithPrivileges(action || function() {})
    }

    function cancelElevation() {
        pendingConnectAction = null
        dropPendingConnection()
    }

    // The power button's connect: ends another connection first, then selects and connects.
    function powerConnectAction(subUrl) {
        return function() {
            if (service.isConnected) {
                service.ToggleConnection()
                // The core refused to stop; its failure has been reported, nothing more starts.
                if (service.isConnected)
                    return
            }
            if (selectForConnect(subUrl))
                service.ToggleConnection()
        }
    }

    // A route staged in the picker while disconnected: the subscription is selected again (the
    // rights may have changed the tunnel mode) and the connection starts.
    function pickerConnectAction(subUrl) {
        return function() {
            if (selectForConnect(subUrl) && !service.isConnected)
                service.ToggleConnection()
        }
    }

    readonly property Connections serviceAnswers: Connections {
        target: service
        function onPrivilegeRequestAnswered(granted, canAsk) { flow.handleElevationAnswer(granted, canAsk) }
    }
}
