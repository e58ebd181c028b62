import QtQuick

// Words of the backend (a name, a subject, a price with its sign, a failure's text), drawn as the
// characters they are. A Text left to guess its format would take words that look like markup
// for styled text: it would style them, and load the images they name, local files and devices
// among them, on the window's thread. BackendRichText is the one body the backend sends as rich
// text.
Text {
    textFormat: Text.PlainText
}
