import QtQuick
import QtQuick.Layouts
import appclient

// A card of the store page: a rounded surface with a hairline edge over its rows.
Rectangle {
    id: card

    default property alias content: cardBody.data

    Layout.fillWidth: true
    radius: 14
    color: Theme.surfaceColor

    Item {
        id: cardBody
        anchors.fill: parent
    }
    // Drawn over the rows so their hover fills never hide the edge.
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.dividerColor
    }
}
