import QtQuick
import appclient

// The desktop's file dialog for an image reply: image files only.
DesktopFileDialog {
    title: Translations.t("ticket_upload_image")
    nameFilters: [Translations.t("ticket_image_files") + " (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.ico)"]
}
