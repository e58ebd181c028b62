import QtQuick
import QtTest
import appclient

Item {
    id: root
    width: 400
    height: 800

    TestCase {
        id: testCase
        name: "AboutDialog"
        width: 400
        height: 800
        when: windowShown

        Component {
            id: hostComponent
            Item {
                width: 400
                height: 800
                property alias dialog: about
                AboutDialog { id: about }
            }
        }

        function init() { harness.reset() }

        function openDialog() {
            var host = createTemporaryObject(hostComponent, root)
            host.dialog.open()
            tryCompare(host.dialog, "opened", true)
            return host.dialog
        }

        function test_legalRowsOpenTheSitesPages_data() {
            return [
                { tag: "site", url: "https://brelvix.example/",
                  terms: "https://brelvix.example/en/docs/terms-of-service",
                  privacy: "https://brelvix.example/en/docs/privacy-policy" },
                { tag: "query", url: "https://brelvix.example/get?from=app",
                  terms: "https://brelvix.example/get/en/docs/terms-of-service?from=app",
                  privacy: "https://brelvix.example/get/en/docs/privacy-policy?from=app" },
                { tag: "empty", url: "", terms: "", privacy: "" },
            ]
        }
        function test_legalRowsOpenTheSitesPages(data) {
            versionChecker.set("updateUrl", data.url)
            var dialog = openDialog()
            compare([dialog.termsUrl, dialog.privacyUrl], [data.terms, data.privacy])
            mouseClick(findChild(dialog, "termsRow"))
            mouseClick(findChild(dialog, "privacyRow"))
            compare(harness.openedUrls, data.terms ? [data.terms, data.privacy] : [])
            verify(dialog.visible)
        }

        // The legal pages are links Tab reaches in turn from the close cross, each ringed, and
        // any pressing key opens its page; a third Tab brings the ring back to the cross.
        function test_legalRowsFromTheKeyboard_data() {
            return [
                { tag: "Space", key: Qt.Key_Space },
                { tag: "Return", key: Qt.Key_Return },
                { tag: "keypad Enter", key: Qt.Key_Enter }
            ]
        }
        function test_legalRowsFromTheKeyboard(data) {
            versionChecker.set("updateUrl", "https://brelvix.example/")
            var dialog = openDialog()
            var order = ["termsRow", "privacyRow", "aboutCloseButton"]
            for (var i = 0; i < order.length; ++i) {
                keyClick(Qt.Key_Tab)
                var control = findChild(dialog, order[i])
                verify(control.activeFocus, order[i] + " has the keyboard after " + (i + 1) + " Tabs")
                verify(findChild(control, "focusRing").visible, order[i] + " shows its ring")
                if (i < 2)
                    keyClick(data.key)
            }
            compare(harness.openedUrls, ["https://brelvix.example/en/docs/terms-of-service",
                                         "https://brelvix.example/en/docs/privacy-policy"])
            verify(dialog.visible)
        }

        function test_textsFollowTheLanguage() {
            var dialog = openDialog()
            compare(findChild(dialog, "aboutVersionText").text, "Version " + appInfo.version)
            var copyright = findChild(dialog, "aboutCopyrightText").text
            verify(copyright.indexOf(String(new Date().getFullYear())) >= 0, copyright)
            verify(copyright.indexOf(appInfo.name) >= 0, copyright)
            Translations.setLanguagePreference("zh")
            compare(findChild(dialog, "aboutVersionText").text, Translations.t("version_label") + " " + appInfo.version)
            verify(dialog.visible)
            Translations.setLanguagePreference("en")
            mouseClick(findChild(dialog, "aboutCloseButton"))
            tryCompare(dialog, "visible", false)
        }
    }
}
