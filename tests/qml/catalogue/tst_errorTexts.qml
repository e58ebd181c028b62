import QtQuick
import QtTest
import appclient
import "qrc:/appclient/catalogue/CatalogueRules.js" as CatalogueRules

// Failure texts of the backend objects and the server, as the screens hand them over.
TestCase {
    name: "ErrorTexts"

    function cleanup() {
        Translations.setLanguagePreference("en")
    }

    // Every screen tells a failure the same way by its kind: the expired sign-in, no connection to
    // the server, or anything else.
    function test_failureKind_data() {
        return [
            { tag: "expired sign-in", key: "error_auth_expired", kind: "session" },
            { tag: "timeout", key: "error_timeout", kind: "connection" },
            { tag: "no connection", key: "error_connection", kind: "connection" },
            { tag: "sign-in required", key: "error_auth_required", kind: "other" },
            { tag: "order failed", key: "error_order_failed", kind: "other" },
            { tag: "no key", key: "", kind: "other" }
        ]
    }
    function test_failureKind(data) {
        compare(CatalogueRules.failureKind(data.key), data.kind)
    }

    // A failure record gets the notice of its kind only with the values that notice names;
    // anything else gets the general notice, whatever text came with it.
    function test_connectionFailureNotice_data() {
        var general = { title: "vpn_connection_failed_title", text: "vpn_connection_failed_message", values: [] }
        return [
            { tag: "port held", failure: { kind: "PortHeld", port: 9090 },
              notice: { title: "vpn_connection_failed_title", text: "vpn_port_in_use_message", values: ["9090"] } },
            { tag: "port unchecked", failure: { kind: "PortUnchecked", port: 1080, reason: "/proc/7/fd: No such file" },
              notice: { title: "vpn_connection_failed_title", text: "vpn_port_unchecked_message",
                        values: ["1080", "/proc/7/fd: No such file"] } },
            { tag: "last core running", failure: { kind: "LastCoreRunning" },
              notice: { title: "vpn_still_running_title", text: "vpn_still_running_message", values: [] } },
            { tag: "port missing", failure: { kind: "PortHeld" }, notice: general },
            { tag: "reason empty", failure: { kind: "PortUnchecked", port: 9090, reason: "" }, notice: general },
            { tag: "unknown kind", failure: { kind: "Meteor", port: 9090 }, notice: general },
            { tag: "prototype's name", failure: { kind: "constructor" }, notice: general },
            { tag: "kind not a name", failure: { kind: 1 }, notice: general },
            { tag: "empty record", failure: {}, notice: general },
            { tag: "no record", failure: undefined, notice: general },
            { tag: "null", failure: null, notice: general }
        ]
    }
    function test_connectionFailureNotice(data) {
        compare(CatalogueRules.connectionFailureNotice(data.failure), data.notice)
    }

    function test_errorKey_data() {
        return [
            { tag: "own text with full stop", raw: "Login failed.", key: "error_login_failed" },
            { tag: "capitals, blanks, marks", raw: "  LOGIN FAILED! !", key: "error_login_failed" },
            { tag: "ideographic full stop", raw: "请先登录。", key: "error_auth_expired" },
            { tag: "full-width question mark", raw: "请先登陆？", key: "error_auth_expired" },
            { tag: "tab between words", raw: "login\tfailed", key: "error_login_failed" },
            { tag: "line break", raw: "login\r\nfailed", key: "error_login_failed" },
            { tag: "ideographic space", raw: "login\u3000failed", key: "error_login_failed" },
            { tag: "no-break space at the end", raw: "login failed\u00a0", key: "error_login_failed" },
            { tag: "session expired", raw: "Authentication expired, please log in again",
              key: "error_auth_expired" },
            { tag: "session expired without comma",
              raw: "Authentication expired please log in again", key: "" },
            { tag: "invalid access", raw: "Invalid access", key: "error_auth_expired" },
            { tag: "not logged in", raw: "Not logged in", key: "error_auth_required" },
            { tag: "another order under way", raw: "Another order is still being placed",
              key: "error_order_busy" },
            { tag: "authentication required", raw: "authentication required",
              key: "error_auth_required" },
            { tag: "timeout", raw: "Connection timed out", key: "error_timeout" },
            { tag: "connection", raw: "Unable to connect to server", key: "error_connection" },
            { tag: "telephone prefix", raw: "user telephone exist: 138****", key: "error_user_not_found" },
            { tag: "telephone not exist prefix", raw: "User telephone not exist, id 7",
              key: "error_user_not_found" },
            { tag: "telephone exist alone", raw: "telephone exist", key: "error_phone_taken" },
            { tag: "mobile not bind", raw: "mobile not bind", key: "error_user_not_found" },
            { tag: "success word", raw: "success", key: "error_unknown" },
            { tag: "unreadable answer", raw: "Unexpected answer from the server",
              key: "error_unknown" },
            { tag: "empty", raw: "", key: "error_unknown" },
            { tag: "absent", raw: undefined, key: "error_unknown" },
            { tag: "blanks only", raw: " \t\u3000", key: "error_unknown" },
            { tag: "marks only", raw: "...。！", key: "error_unknown" },
            { tag: "prefixed phrase", raw: "Error: login failed", key: "" },
            { tag: "comma stays", raw: "login failed,", key: "" },
            { tag: "ellipsis stays", raw: "login failed…", key: "" },
            { tag: "unmapped own text", raw: "Failed to fetch tickets", key: "" },
            { tag: "prototype name", raw: "constructor", key: "" },
            { tag: "prototype name with mark", raw: "__proto__.", key: "" },
            { tag: "feature not enabled", raw: "Feature not enabled.", key: "free_plan_claim_unavailable" },
            { tag: "coupon", raw: "Invalid Coupon.", key: "coupon_invalid" },
            { tag: "balance", raw: "Balance payment method is unavailable",
              key: "balance_payment_unavailable" },
            { tag: "image read", raw: "Failed to read ticket image", key: "ticket_image_read_failed" },
            { tag: "image format", raw: "Unsupported ticket image format",
              key: "ticket_image_format_unsupported" },
            { tag: "image conversion", raw: "Failed to convert ticket image",
              key: "ticket_image_conversion_failed" },
            { tag: "image size", raw: "Ticket image exceeds maximum size", key: "ticket_image_too_large" },
            { tag: "image upload", raw: "Failed to upload ticket image", key: "ticket_image_upload_failed" },
            { tag: "image not local", raw: "Ticket image must be a local file",
              key: "ticket_image_local_file_required" },
            { tag: "image file too large", raw: "Ticket image is too large",
              key: "ticket_image_file_too_large" }
        ]
    }

    function test_errorKey(data) {
        compare(Translations.errorKey(data.raw), data.key)
    }

    function test_translateError_data() {
        return [
            { tag: "en", language: "en", raw: "Login failed.", text: "Login failed" },
            { tag: "zh", language: "zh", raw: "Login failed.", text: "登录失败" },
            { tag: "zh-Hant", language: "zh-Hant", raw: "Login failed.", text: "登入失敗" },
            { tag: "auth required", language: "en", raw: "Not logged in",
              text: "Please log in to continue" },
            { tag: "success word", language: "en", raw: "success",
              text: "Something went wrong. Please try again." },
            { tag: "empty", language: "zh", raw: "", text: "出现未知错误，请重试。" },
            { tag: "blanks only", language: "en", raw: "   ",
              text: "Something went wrong. Please try again." },
            { tag: "full stops only", language: "zh-Hant", raw: "...", text: "出現未知錯誤，請重試。" },
            { tag: "unknown kept as received", language: "zh", raw: "  Failed to fetch Tickets!",
              text: "  Failed to fetch Tickets!" },
            { tag: "prototype name kept", language: "zh", raw: "constructor", text: "constructor" },
            { tag: "image read", language: "en", raw: "failed to read ticket image.",
              text: "Could not read the selected image." },
            { tag: "image not local zh", language: "zh", raw: "Ticket image must be a local file",
              text: "请选择本机上的图片文件。" }
        ]
    }

    function test_translateError(data) {
        Translations.setLanguagePreference(data.language)
        // The word joiners that keep a sentence's end together are no characters of the text.
        compare(Translations.translateError(data.raw).replace(/\u2060/g, ""), data.text)
    }
}
