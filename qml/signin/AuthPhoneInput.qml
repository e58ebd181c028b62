import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// "+86" prefix, a divider and a field that takes at most 11 digits.
Item {
    id: phoneInput

    property string prefixText: "CN +86"
    // A flag drawn before the prefix; the program ships no colour emoji font to draw one.
    property url flagSource: ""
    property alias field: phoneField
    property alias text: phoneField.text
    signal edited()
    signal accepted()

    Layout.fillWidth: true
    implicitHeight: 54

    AuthFieldBackground {
        anchors.fill: parent
        fieldEnabled: phoneField.enabled && !phoneField.readOnly
        fieldFocused: phoneField.activeFocus
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12

        Row {
            Layout.alignment: Qt.AlignVCenter
            spacing: 6

            Image {
                objectName: "phoneFlag"
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 16
                visible: phoneInput.flagSource != ""
                source: phoneInput.flagSource
                sourceSize: Qt.size(44, 32)
                fillMode: Image.PreserveAspectFit
                smooth: true
            }

            Text {
                objectName: "phonePrefix"
                anchors.verticalCenter: parent.verticalCenter
                text: phoneInput.prefixText
                font.pixelSize: 15
                font.weight: Theme.bodyFontWeight
                color: Theme.authTextColor
            }
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            color: Theme.authDividerColor
        }

        TextField {
            id: phoneField
            objectName: "phoneField"
            Layout.fillWidth: true
            implicitHeight: 54
            font.pixelSize: 15
            placeholderText: Translations.t("phone_number")
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: 11
            validator: RegularExpressionValidator { regularExpression: /^[0-9]*$/ }
            color: Theme.authTextColor
            placeholderTextColor: Theme.authPlaceholderColor
            selectionColor: Theme.authAccentColor
            selectedTextColor: Theme.authButtonTextColor
            leftPadding: 0
            rightPadding: 0
            topPadding: 16
            bottomPadding: 16
            // Kept from input, not disabled, while a request runs: it keeps its keyboard.
            readOnly: auth.isLoading
            background: null
            onTextEdited: phoneInput.edited()
            onAccepted: phoneInput.accepted()
        }
    }
}
