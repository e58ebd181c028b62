import QtQuick
import QtQuick.Dialogs
import appclient

// The platform's file dialog for an image reply.
FileDialog {
    title: Translations.t("ticket_upload_image")
    fileMode: FileDialog.OpenFile
    nameFilters: [Translations.t("ticket_image_files") + " (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.ico)"]
}
