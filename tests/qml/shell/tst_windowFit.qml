import QtQuick
import QtTest
import appclient
import "../shared/windowFit.js" as WindowFit
import "../store/storeFixture.js" as Fixture

// Every page and pop-up of the signed-in program in a window at its minimum size (360 × 560),
// in English, Simplified and Traditional Chinese, filled with what makes it widest and tallest:
// each control lies inside the window, or inside a scrolling area that brings it into view, and
// no figure or label is cut short.
Item {
    id: root
    width: 360
    height: 560

    Component {
        id: viewComponent
        MainView { anchors.fill: parent }
    }
    Component {
        id: announcementComponent
        AnnouncementDialog {}
    }
    Component {
        id: messageComponent
        MessageDialog {}
    }
    Component {
        id: closeChoiceComponent
        CloseChoiceOverlay {}
    }
    Component {
        id: openLinkFailedComponent
        OpenLinkFailedDialog {}
    }
    Component {
        id: blockerComponent
        VersionBlocker { anchors.fill: parent }
    }

    TestCase {
        id: testCase
        name: "WindowFit"
        when: windowShown

        readonly property string longText:
            "A message long enough to wrap over several lines in the narrowest window, "
            + "with a word_that_is_long_enough_to_need_breaking_somewhere_along_the_way."
        // What the user or the backend wrote may elide; a figure or a label never does.
        readonly property var userTexts: ["profileTitle", "ticketSubject", "announcementTitle",
                                          "announcementTitleText"]
        property var view: null

        function init() {
            harness.reset()
            const window = testCase.Window.window
            window.width = root.width
            window.height = root.height
            tryCompare(window.contentItem, "width", root.width)
            Fixture.signIn(auth)
            auth.set("userEmail", "someone.with.a.long.address@example.com")
            auth.set("userBalance", 123456.78)
            Fixture.loadStore(store)
            store.set("hasBalancePaymentMethod", true)
            auth.set("userReferCode", "INVITE-CODE-12345678")
            giveWidestPlan()
            giveLongLists()
            view = createTemporaryObject(viewComponent, root)
        }

        // A plan with the widest figures: hundreds of gigabytes used of a three-figure allowance,
        // an expiry with its time zone, and routes to pick.
        function giveWidestPlan() {
            const gib = 1073741824
            const plan = { id: 501, subscribe_id: 11, replacement: 30, can_reset_traffic: true,
                           url: "https://sub.example/plan", tier: "vip", traffic: 300 * gib,
                           download: 247.3 * gib, upload: 0.1 * gib, has_remaining_traffic: true,
                           expire_time: Date.UTC(2027, 1, 13, 15, 29), reset_time: Date.now() + 12.5 * 86400000 }
            subscribeHandler.script("getSubscription", { when: [0], result: plan })
            subscribeHandler.script("subscriptionTier", { when: [0], result: "vip" })
            subscribeHandler.script("getNodes", { when: [0], result: [
                { name: "US::vip", section: "vip", enabled: true },
                { name: "JP::standard", section: "standard", enabled: true }] })
            subscribeHandler.script("clusterDisplayName", { result: "United States of America" })
            subscribeHandler.script("hasAvailableRouteForSubscription", { result: true })
            subscribeHandler.set("currentTier", "vip")
            subscribeHandler.set("hasFetchedNodes", true)
            subscribeHandler.set("subscriptionCount", 1)
        }

        function giveLongLists() {
            ticket.script("getTicket", { result: { id: 1042, subject: longText, status: 1 } })
            ticket.script("hasFetchedTickets", { result: true })
            ticket.set("ticketCount", 3)
            announcement.script("getPageAnnouncement", { result: { id: 7, title: longText } })
            announcement.set("hasFetchedPageAnnouncements", true)
            announcement.set("pageAnnouncementCount", 3)
        }

        function cleanup() {
            Translations.setLanguagePreference("en")
        }

        function section(index) {
            view.currentSection = index
            tryVerify(function () { return view.sectionPages[index] !== null })
            const page = view.sectionPages[index]
            page.active = true
            return page
        }

        function opened(popup) {
            popup.open()
            tryCompare(popup, "opened", true)
            return popup.contentItem.parent
        }

        // Each screen in its fullest state; returns the item tree to check.
        function show(screen) {
            switch (screen) {
            case "connection page":
                return section(0)
            case "connection page, connected":
                // Through a VIP node: the longest status line, "Connected - VIP High-Speed Route".
                service.set("selectedSubscription", "https://sub.example/plan")
                service.set("selectedProxy", "US-VIP-01")
                service.set("autoRoute", false)
                service.set("isConnected", true)
                subscribeHandler.script("clusterForTag", { result: "US::vip" })
                return section(0)
            case "connection page, signed out":
                subscribeHandler.set("subscriptionCount", 0)
                auth.set("isLoggedIn", false)
                view.clearAuthPage() // the sign-out's login form, left for the page
                return section(0)
            case "connection page, no plan":
                subscribeHandler.set("subscriptionCount", 0)
                subscribeHandler.set("hasFetchedNodes", true)
                return section(0)
            case "official site":
                return section(6)
            case "side menu":
                view.showMenuPage()
                tryCompare(findChild(view, "menuOverlay"), "openness", 1)
                return findChild(view, "menuOverlay")
            case "About dialog":
                return opened(findChild(view, "aboutDialog"))
            case "announcement dialog": {
                const dialog = createTemporaryObject(announcementComponent, root, {
                    announcement: { id: 1, title: longText, content: "<p>" + longText + "</p>"
                                    + "<p>" + longText.repeat(6) + "</p>" }
                })
                return opened(dialog)
            }
            case "new-ticket dialog": {
                const page = section(2)
                const dialog = findChild(page, "createTicketDialog")
                const tree = opened(dialog)
                findChild(dialog.contentItem, "subjectInput").text = longText
                findChild(dialog.contentItem, "contentInput").text = longText.repeat(4)
                return tree
            }
            case "checkout, payment": {
                const drawer = findChild(section(1), "purchaseDrawer")
                drawer.errorMessage = longText
                drawer.hasBreakdownRows = true
                drawer.displayedOriginalPrice = 123456.78
                drawer.displayedPlanDiscount = 12345.67
                drawer.displayedDiscount = 1234.56
                drawer.displayedFee = 123.45
                drawer.displayedAmount = 109999.99
                drawer.amountKnown = true
                const tree = opened(drawer)
                tryCompare(drawer, "position", 1)
                findChild(drawer.contentItem, "couponField").text = "A-COUPON-CODE-THAT-IS-LONG"
                return tree
            }
            case "checkout, points": {
                const drawer = findChild(section(3), "redeemCheckoutDrawer")
                drawer.errorMessage = longText
                const tree = opened(drawer)
                tryCompare(drawer, "position", 1)
                return tree
            }
            case "message dialog": {
                const dialog = createTemporaryObject(messageComponent, root)
                dialog.present(longText, longText.repeat(3))
                tryCompare(dialog, "opened", true)
                return dialog.contentItem.parent
            }
            case "notice with a command": {
                // The longest notice, with a path long enough to need a second line.
                const dialog = createTemporaryObject(messageComponent, root)
                dialog.present(Translations.t("elevation_unavailable_title"),
                               Translations.t("elevation_unavailable_message"),
                               "sudo setcap cap_net_admin+ep /home/someone.with.a.long.name/Applications/brelvix-vpn/bin/brelvix")
                tryCompare(dialog, "opened", true)
                return dialog.contentItem.parent
            }
            case "close-choice overlay":
                return opened(createTemporaryObject(closeChoiceComponent, root))
            case "VIP prompt": {
                const page = section(0)
                return opened(findChild(page, "vipUpgradeDialog"))
            }
            case "no-refund dialog":
                return opened(findChild(section(1), "noRefundDialog"))
            case "could-not-open notice": {
                const dialog = createTemporaryObject(openLinkFailedComponent, root)
                dialog.present("https://www.example.com/" + "a-long-path/".repeat(12))
                tryCompare(dialog, "opened", true)
                return dialog.contentItem.parent
            }
            case "version blocker":
                versionChecker.set("updateRequired", true)
                versionChecker.set("errorMessage", longText)
                return createTemporaryObject(blockerComponent, root)
            case "node picker": {
                const page = section(0)
                const picker = findChild(page, "nodePickerPage")
                picker.open = true
                // Before the page is laid out its width is 0 and so is x: wait for the fade too.
                tryCompare(picker, "opacity", 1)
                tryCompare(picker, "x", 0)
                return picker
            }
            case "ticket detail": {
                const page = section(2)
                const drawer = findChild(page, "detailDrawer")
                drawer.open()
                tryCompare(drawer, "position", 1)
                return drawer.contentItem.parent
            }
            case "store page":
                return section(1)
            case "rewards page":
                return section(3)
            case "rewards page, longer plan name": {
                // A plan and its period wider than the row at 360 px (the demo's "Standard ·
                // Monthly Pass" is, with the system's font hinting).
                store.script("getSubscription", { when: [0], result: {
                    id: 2, name: "Standard Plus", unit_price: 19.9, unit_time: "Month", discount: [],
                    replacement: 5, traffic: 107374182400, reset_cycle: 1, device_limit: 3 } })
                store.set("subscriptionNames", ["Standard Plus", "Yearly"])
                return section(3)
            }
            case "tickets page":
                return section(2)
            case "language page":
                return section(4)
            case "announcements page":
                return section(5)
            case "payment overlay": {
                const overlay = findChild(section(1), "paymentOverlay")
                overlay.paymentState = "waiting"
                overlay.orderNo = "2026121505303012345678901234"
                overlay.qrContent = "https://pay.example.com/" + "q".repeat(80)
                overlay.address = "https://pay.example.com/" + "a".repeat(80)
                overlay.statusDetail = longText
                overlay.visible = true
                return overlay
            }
            }
            fail("no screen " + screen)
        }

        // Each screen with controls that show it is in the state meant.
        function test_everyControlIsInReach_data() {
            const screens = {
                "connection page": ["powerButton", "heroStatusText", "nodeSelectorButton"],
                "connection page, connected": ["heroStatusText", "expiryText"],
                "side menu": ["closeButton", "trafficSummaryCard", "logoutButton"],
                "About dialog": ["aboutCloseButton", "termsRow", "privacyRow", "aboutCopyrightText"],
                "announcement dialog": ["announcementTitleText", "announcementCloseX", "announcementContent"],
                "new-ticket dialog": ["subjectInput", "contentInput", "cancelButton", "okButton"],
                "checkout, payment": ["paymentRow1", "checkoutError", "couponField", "applyCouponButton",
                                      "planDiscountRow", "discountRow", "feeRow", "totalAmount", "submitButton"],
                "checkout, points": ["pointsCostRow", "pointsRemaining", "submitButton"],
                "payment overlay": ["paymentQrImage", "paymentAddress", "paymentCopyAddressButton",
                                    "paymentOrderNumber", "paymentReturnButton"],
                "message dialog": ["messageTitleText", "messageBodyText", "messageOkButton"],
                "notice with a command": ["messageBodyText", "messageCommandText", "messageCommandCopyButton",
                                          "messageOkButton"],
                "close-choice overlay": ["closeChoiceTitle", "minimizeToTrayOption", "exitAppOption",
                                         "rememberCloseChoice", "closeChoiceOkButton"],
                "VIP prompt": ["vipUpgradeCancelButton", "vipUpgradeStoreButton"],
                "no-refund dialog": ["noRefundUnderstandButton"],
                "could-not-open notice": ["openLinkFailedCloseX"],
                "version blocker": ["versionBlockerTitle", "versionBlockerMessage", "versionBlockerDetails",
                                    "retryButton", "exitButton"],
                "node picker": ["nodePickerBackButton", "autoRouteTitle"],
                "ticket detail": ["drawerBackButton"],
                "store page": ["resetTrafficPrice", "planPrice", "noRefundShort"],
                "rewards page": ["inviteCodeText", "inviteActionButton", "rewardPointsText", "optionCost",
                                 "redeemButton"],
                "rewards page, longer plan name": ["optionLabel", "optionCost", "redeemButton"],
                "tickets page": ["createTicketButton", "ticketSubject"],
                "language page": ["languageOption_zh-Hant"],
                "announcements page": ["announcementTitle"]
            }
            const rows = []
            ;["en", "zh", "zh-Hant"].forEach(function (language) {
                Object.keys(screens).forEach(function (screen) {
                    rows.push({ tag: language + ": " + screen, language: language, screen: screen,
                                controls: screens[screen] })
                })
            })
            return rows
        }

        // A plan card's expiry that takes two lines keeps its date, time and zone on one.
        function test_expiryKeepsItsZone_data() {
            const rows = []
            ;["en", "zh", "zh-Hant"].forEach(function (language) {
                ;["connection page", "side menu"].forEach(function (screen) {
                    rows.push({ tag: language + ": " + screen, language: language, screen: screen })
                })
            })
            return rows
        }

        function test_expiryKeepsItsZone(data) {
            const tree = show(data.screen)
            waitForRendering(view)
            const expiry = findChild(tree, "expiryText")
            // The lines of the next layout, which the language brings.
            Translations.setLanguagePreference(data.language === "en" ? "zh" : "en")
            const lines = []
            const record = function (line) { lines[line.number] = line.implicitWidth }
            expiry.lineLaidOut.connect(record)
            Translations.setLanguagePreference(data.language)
            waitForRendering(view)
            expiry.lineLaidOut.disconnect(record)
            verify(lines.length > 0, "the expiry was not laid out again")
            const text = expiry.text
            dateMetrics.font = expiry.font
            dateMetrics.text = text.substring(text.search(/\d{4}-/))
            verify(lines.length === 1 || lines[lines.length - 1] >= dateMetrics.advanceWidth - 1,
                   "\"" + text + "\" leaves a last line of " + lines[lines.length - 1] + " px, "
                   + dateMetrics.advanceWidth + " px for its date")
        }

        TextMetrics { id: dateMetrics }

        // Where the content passes the fold, the bar shows beside it, never over it.
        function test_contentKeepsClearOfTheBar_data() {
            return [
                { tag: "connection page", screen: "connection page", bar: "cardsScrollBar",
                  content: "subscriptionCard" },
                { tag: "side menu", screen: "side menu", bar: "menuScrollBar", content: "trafficSummaryCard" },
                { tag: "official site", screen: "official site", bar: "websiteScrollBar",
                  content: "websiteDivider" },
                { tag: "connection page, signed out", screen: "connection page, signed out",
                  bar: "emptyStateScrollBar", content: "noPlanSummaryCard" },
                { tag: "connection page, no plan", screen: "connection page, no plan",
                  bar: "emptyStateScrollBar", content: "freeTimeButton" },
            ]
        }

        function test_contentKeepsClearOfTheBar(data) {
            const tree = show(data.screen)
            waitForRendering(view)
            const bar = findChild(tree, data.bar)
            const content = findChild(tree, data.content)
            verify(bar && content)
            tryVerify(function () { return bar.visible }, harness.patienceMs, "nothing passes the fold")
            const right = content.mapToItem(bar.parent, content.width, 0).x
            verify(right <= bar.x, "content ends at " + right + ", the bar starts at " + bar.x)
        }

        // The drawer of a plan with a coupon or a payment fee, with the demo's three methods:
        // its total and Purchase lie in the window, never scrolled away with the rows above; the
        // breakdown's line is in the window or in the list that scrolls it there.
        function test_totalAndPurchaseInView_data() {
            const rows = []
            ;["en", "zh", "zh-Hant"].forEach(function (language) {
                rows.push({ tag: language + ": a coupon", language: language, method: 0, coupon: "DEMO10",
                            figures: { price: 20, amount: 18, coupon_discount: 2 }, line: "discountRow",
                            total: "¥18.00" })
                rows.push({ tag: language + ": a fee", language: language, method: 1, coupon: "",
                            figures: { price: 20, amount: 20.2, fee_amount: 0.2 }, line: "feeRow",
                            total: "¥20.20" })
            })
            return rows
        }

        function test_totalAndPurchaseInView(data) {
            Translations.setLanguagePreference(data.language)
            Fixture.loadStore(store, Fixture.plans, Fixture.methods.concat([
                { id: 5, name: "WeChat Pay", platform: "wxpay", icon_url: "" }]))
            const methodId = Fixture.methods[data.method].id
            Fixture.holdPrice(store, [11, 1, methodId, ""], data.coupon === "" ? data.figures
                                                                                : { price: 20, amount: 20 })
            Fixture.holdPrice(store, [11, 1, methodId, data.coupon], data.figures)
            const page = section(1)
            const drawer = findChild(page, "purchaseDrawer")
            page.selectPlanItem(page.catalogPlanOptions[0])
            page.proceedAfterNoRefundConfirmation()
            drawer.paymentSelected(data.method)
            if (data.coupon !== "")
                page.checkout.applyCoupon(data.coupon)
            tryCompare(drawer, "opened", true)
            waitForRendering(view)
            const tree = drawer.contentItem.parent
            compare(findChild(tree, "totalAmount").text, data.total)
            const window = WindowFit.windowRect(tree)
            for (const name of ["totalAmount", "submitButton"]) {
                const shown = findChild(tree, name)
                verify(shown.visible, name + " not shown")
                verify(WindowFit.within(WindowFit.sceneRect(shown), window), name + " past the window's edge")
                verify(WindowFit.clipperOf(shown) === null, name + " cut")
            }
            verify(findChild(tree, data.line).visible, data.line + " not shown")
            compare(WindowFit.unreachableControls(tree), [])
            compare(WindowFit.cutTexts(tree), [])
        }

        function test_everyControlIsInReach(data) {
            Translations.setLanguagePreference(data.language)
            const tree = show(data.screen)
            waitForRendering(view)
            data.controls.forEach(function (name) {
                const control = findChild(tree, name)
                verify(control && control.visible, name + " not shown")
            })
            compare(WindowFit.unreachableControls(tree), [])
            compare(WindowFit.cutTexts(tree, testCase.userTexts), [])
            const command = findChild(tree, "messageCommandText")
            if (command && command.visible) {
                // Every line of the command shows at once in its box, none scrolled away.
                const box = findChild(tree, "addressScroll")
                verify(command.implicitHeight <= box.height + 0.5,
                       command.implicitHeight + " px of command in a box of " + box.height)
            }
        }
    }
}
