import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import appclient

// The rounded card of a sign-in screen: the form sits at its top and the rest stays empty. A form
// taller than the card grows it as far as the page allows: in a short window the card takes the
// page's whole height bar a thin margin and the form scrolls from edge to edge of it, so no control
// is out of reach and no band of the card stays empty; the focused field is kept in view.
Rectangle {
    id: shell

    property int maximumHeight: 560
    default property alias content: body.data
    readonly property int inset: 24
    // Room around the card while the form fits in it, and while it scrolls.
    readonly property int outerMargin: 32
    readonly property int tightMargin: 8
    readonly property bool scrolls: scroller.contentHeight > scroller.height
    readonly property real roomyHeight: parent ? parent.height - 2 * outerMargin : 0

    // Scrolls the least that shows the whole item with the label above it; nothing when it lies
    // outside this form.
    function keepInView(item) {
        formFollow.show(item)
    }

    anchors.centerIn: parent
    width: parent ? parent.width : 0
    height: !parent ? 0
          : form.implicitHeight <= roomyHeight ? Math.min(roomyHeight, Math.max(maximumHeight, form.implicitHeight))
          : parent.height - 2 * tightMargin
    radius: 34
    color: Theme.authShellColor

    // Each visit starts at the form's first field.
    onVisibleChanged: {
        if (visible)
            scroller.contentY = 0
    }

    FocusInView {
        id: formFollow
        view: scroller
        enabled: shell.scrolls
        labelRoom: 28
    }

    // As wide as the card, so the clip leaves room for a focused control's ring in the inset.
    Flickable {
        id: scroller
        objectName: "authScroller"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: form.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: shell.scrolls
        ScrollBar.vertical: scrollBar

        ColumnLayout {
            id: form
            width: scroller.width
            height: Math.max(implicitHeight, scroller.height)
            // The card's inset is part of the form, so a scrolled form runs to the card's edge.
            spacing: 0

            Item { Layout.preferredHeight: shell.inset + 26 }

            ColumnLayout {
                id: body
                Layout.fillWidth: true
                Layout.leftMargin: shell.inset
                Layout.rightMargin: shell.inset
                spacing: 18
            }

            Item { Layout.fillHeight: true }

            Item { Layout.preferredHeight: shell.inset }
        }
    }

    // In the card's margin, beside the form rather than over its fields; shown only when there
    // is more to see.
    FoldScrollBar {
        id: scrollBar
        objectName: "authScrollBar"
        // Clear of the round corners.
        anchors.top: scroller.top
        anchors.bottom: scroller.bottom
        anchors.topMargin: shell.radius / 2
        anchors.bottomMargin: shell.radius / 2
        anchors.right: parent.right
        anchors.rightMargin: Math.max(0, (shell.inset - width) / 2)
        policy: shell.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }
}
