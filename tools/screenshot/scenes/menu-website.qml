import QtQuick
import appclient

// The official-site page with the address and its QR image.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 760

    function setUp() {
        versionChecker.set("updateUrl", "https://brelvix.example/")
        qrCode.set("imageDataUrl", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAACEAAAAhAQMAAABtKlAsAAAABlBMVEUAAAD///+l2Z/dAAAACXBIWXMAAA9hAAAPYQGoP6dpAAAAkklEQVQImWP4DwIMmOQHwT/s/xm+X536/T/Dl1BdcSAZYQoiw0OB5Pf7X4HiH0RDgGr+/14OVP+NKdj9P8Nf5SZ+IHkncztQvCy4/T/Dx4t/gCo/PVTPB6q/vRKo/kt2wPT/DF+PGfgD1Xzb7g+yy7QcaOa1diD5JcShHkgGRj4HklG/QW64e84dpCZwOzZ3gkkA/XR8n2PlwogAAAAASUVORK5CYII=")
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            WebsitePage {
                anchors.fill: parent
                active: true
            }
        }
    }
}
