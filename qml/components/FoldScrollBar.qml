import QtQuick
import QtQuick.Controls
import appclient

// A vertical scroll bar that stays in sight, at rest too, whenever the content goes past the
// fold, so a short window tells that there is more below; none while everything fits.
ScrollBar {
    id: bar

    // The blank end of the content (a bottom margin, a closing spacer): past the fold by no
    // more than that, the view hides nothing.
    property real blankEnd: 0
    // The content's length below and above the view; a view kept a pixel taller than its page
    // so that it can be pulled has nothing more to show.
    readonly property real hiddenLength: size > 0 ? (1 / size - 1) * height : 0
    readonly property bool overflows: hiddenLength > Math.max(2, blankEnd) + 0.5
    // The width a view's content leaves free at its side for the bar while the bar shows.
    readonly property real reservedWidth: overflows ? width + 2 : 0

    policy: overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

    // Opaque, so that it keeps its contrast against the page.
    contentItem: Rectangle {
        implicitWidth: bar.interactive ? 6 : 2
        implicitHeight: bar.interactive ? 6 : 2
        radius: width / 2
        color: bar.pressed ? Theme.textColor : Theme.scrollBarColor
        visible: bar.policy === ScrollBar.AlwaysOn || (bar.active && bar.size < 1)
    }
}
