import QtQuick

// Rich text that came from the backend. It is shown, never allowed to load anything: the text
// document asks the item it belongs to for every image and background first (a method of this
// name and signature), and an answer that is not empty ends the search, so no address of the
// text (a remote host, a local file, a device) is ever opened.
Text {
    textFormat: Text.RichText

    function loadResource(type: int, name: url): var {
        return ""
    }
}
