import QtQuick
import appclient

// A plan's "used / total" figures. Beside a button in a narrow window they stay one line: the
// type gives way first, then the end of the line.
Text {
    textFormat: Text.PlainText
    color: Theme.accentColor
    font.pixelSize: Theme.bodyFontSize
    font.weight: Theme.emphasisFontWeight
    fontSizeMode: Text.HorizontalFit
    minimumPixelSize: Theme.metaFontSize
    elide: Text.ElideRight
}
