import QtQuick
import appclient

// The pull indicator at a short pull, half-way and at the trigger distance.
QtObject {
    property int preferredWidth: 480
    property int preferredHeight: 150

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor

            Row {
                Repeater {
                    model: [8, 36, 72]
                    Item {
                        width: 160
                        height: 150

                        QtObject {
                            id: pulledView
                            property real originY: 0
                            property real contentY: -modelData
                            property bool dragging: true
                        }

                        PullToRefresh {
                            targetFlickable: pulledView
                        }
                    }
                }
            }
        }
    }
}
