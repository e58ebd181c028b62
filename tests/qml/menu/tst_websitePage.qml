import QtQuick
import QtTest
import appclient
import "qrc:/appclient/menu/support.js" as Support

Item {
    id: host
    width: 420
    height: 800

    Component {
        id: pageComponent
        WebsitePage { anchors.fill: parent }
    }

    TestCase {
        id: testCase
        name: "WebsitePage"
        when: windowShown

        function init() {
            harness.reset()
        }

        function test_address_data() {
            return [
                { "tag": "https with slash", "raw": "https://brelvix.example/", "url": "https://brelvix.example/",
                  "shown": "brelvix.example" },
                { "tag": "several slashes", "raw": " http://brelvix.example/path/// ", "url": "http://brelvix.example/path///",
                  "shown": "brelvix.example/path" },
                { "tag": "query kept", "raw": "https://brelvix.example/?a=1", "url": "https://brelvix.example/?a=1",
                  "shown": "brelvix.example/?a=1" },
                { "tag": "upper-case scheme shown", "raw": "HTTPS://brelvix.example", "url": "HTTPS://brelvix.example",
                  "shown": "HTTPS://brelvix.example" },
                { "tag": "other scheme is no site", "raw": "ftp://brelvix.example", "url": "", "shown": "" },
                { "tag": "script is no site", "raw": "javascript:alert(1)", "url": "", "shown": "" },
                { "tag": "no host", "raw": "https://", "url": "", "shown": "" },
                { "tag": "empty", "raw": "", "url": "", "shown": "" }
            ]
        }

        function test_address(data) {
            versionChecker.set("updateUrl", data.raw)
            const page = createTemporaryObject(pageComponent, host, { "active": true })
            compare(page.officialUrl, data.url)
            compare(qrCode.text, data.url)
            const line = findChild(page, "officialUrlText")
            compare(line.text, data.url === "" ? Translations.t("official_site_url_pending") : data.shown)
            compare(findChild(page, "openWebsiteButton").enabled, data.url !== "")
            mouseClick(findChild(page, "openWebsiteButton"))
            // Schemes compare without regard to case.
            compare(harness.openedUrls.map(function (u) { return String(u).toLowerCase() }),
                    data.url === "" ? [] : [data.url.toLowerCase()])
        }

        function test_addressArrivesLater() {
            const page = createTemporaryObject(pageComponent, host, { "active": true })
            verify(!findChild(page, "saveQrButton").enabled)
            compare(String(findChild(page, "qrImage").source), "")
            versionChecker.set("updateUrl", "https://brelvix.example/")
            compare(qrCode.text, "https://brelvix.example/")
            // Drawn by the stateless provider, base64url of the address.
            compare(String(findChild(page, "qrImage").source),
                    "image://qr/aHR0cHM6Ly9icmVsdml4LmV4YW1wbGUv")
            qrCode.set("imageDataUrl", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGMwaDgAAAJUAXHIMWMAAAAAAElFTkSuQmCC")
            verify(findChild(page, "saveQrButton").enabled)
        }

        function test_withoutAddressBothActionsFlash() {
            const page = createTemporaryObject(pageComponent, host, { "active": true })
            page.openOfficialSite()
            page.saveQrCode()
            compare(harness.openedUrls, [])
            compare(qrCode.callCount("saveQrCode"), 0)
            compare(findChild(page, "websiteFlash").title, Translations.t("official_site_unavailable_title"))
        }

        // The save returns while the file dialog asks; its outcome arrives later, shown only on
        // the visible page, and a cancelled dialog shows nothing.
        function test_saveResults_data() {
            return [
                { "tag": "saved", "outcome": {}, "active": true, "title": "qr_saved_title",
                  "message": "qr_saved_message" },
                { "tag": "failed", "outcome": { "fail": "Failed to save QR code" }, "active": true,
                  "title": "qr_save_failed_title", "message": "qr_save_failed_message" },
                { "tag": "cancelled", "outcome": { "emit": [] }, "active": true, "title": "" },
                { "tag": "inactive", "outcome": {}, "active": false, "title": "" }
            ]
        }

        function test_saveResults(data) {
            versionChecker.set("updateUrl", "https://brelvix.example/")
            qrCode.set("imageDataUrl", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGMwaDgAAAJUAXHIMWMAAAAAAElFTkSuQmCC")
            const page = createTemporaryObject(pageComponent, host, { "active": data.active })
            qrCode.scriptNext("saveQrCode", data.outcome)
            const flash = findChild(page, "websiteFlash")
            mouseClick(findChild(page, "saveQrButton"))
            compare(qrCode.callCount("saveQrCode"), 1)
            verify(!flash.active)
            tryVerify(function () { return qrCode.pendingAnswers() === 0 })
            compare(flash.active, data.title !== "")
            if (data.title !== "") {
                compare(flash.title, Translations.t(data.title))
                compare(flash.message, Translations.t(data.message))
            }
        }

        // The save dialog is the program's, yet it speaks the interface's language: each row's
        // texts come from that language's table, and no two rows share them.
        function test_saveDialogTextsFollowTheLanguage_data() {
            return [
                { "tag": "en", "language": "en", "table": Translations.en },
                { "tag": "zh", "language": "zh", "table": Translations.zh },
                { "tag": "zh-Hant", "language": "zh-Hant", "table": Translations.zhHant }
            ].map(function (row) {
                row.title = row.table["qr_save_dialog_title"]
                row.fileType = row.table["qr_save_file_type"]
                return row
            })
        }

        function test_saveDialogTextsFollowTheLanguage(data) {
            versionChecker.set("updateUrl", "https://brelvix.example/")
            qrCode.set("imageDataUrl", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGMwaDgAAAJUAXHIMWMAAAAAAElFTkSuQmCC")
            const page = createTemporaryObject(pageComponent, host, { "active": true })
            const before = Translations.currentLanguage
            Translations.currentLanguage = data.language
            qrCode.scriptNext("saveQrCode", { "emit": [] })
            mouseClick(findChild(page, "saveQrButton"))
            Translations.currentLanguage = before
            const others = test_saveDialogTextsFollowTheLanguage_data().filter(function (row) {
                return row.language !== data.language
            })
            others.forEach(function (row) { verify(row.title !== data.title, row.tag) })
            compare(qrCode.lastArgs("setSaveDialogTexts"), [data.title, data.fileType])
            const calls = qrCode.calls().map(function (call) { return call.method })
            verify(calls.indexOf("setSaveDialogTexts") >= 0
                   && calls.indexOf("setSaveDialogTexts") < calls.indexOf("saveQrCode"), String(calls))
        }

        function test_qrFrameStaysWhite() {
            const page = createTemporaryObject(pageComponent, host)
            const before = Theme.darkMode
            Theme.darkMode = true
            compare(findChild(page, "qrFrame").color, "#ffffff")
            Theme.darkMode = before
        }
    }
}
