import QtQuick
import QtTest
import appclient

TestCase {
    name: "AuthValidation"

    function repeat(text, count) {
        var out = ""
        for (var i = 0; i < count; ++i)
            out += text
        return out
    }

    // Builds a domain of `length` characters from 63-character labels and a ".com" ending.
    function domainOfLength(length) {
        var rest = length - 4
        var labels = []
        while (rest > 0) {
            var size = Math.min(63, rest)
            if (rest - size === 1) // a one-character tail would need a second dot
                size -= 2
            labels.push(repeat("d", size))
            rest -= size + 1
        }
        return labels.join(".") + ".com"
    }

    function test_validEmailAddress_data() {
        var local64 = repeat("a", 64)
        var label63 = repeat("b", 63)
        return [
            { tag: "six characters", email: "a@b.cd", valid: true },
            { tag: "five characters", email: "a@b.c", valid: false },
            { tag: "254 characters", email: "a@" + domainOfLength(252), valid: true },
            { tag: "255 characters", email: "a@" + domainOfLength(253), valid: false },
            { tag: "local part of 64", email: local64 + "@example.com", valid: true },
            { tag: "local part of 65", email: local64 + "a@example.com", valid: false },
            { tag: "label of 63", email: "a@" + label63 + ".com", valid: true },
            { tag: "label of 64", email: "a@" + label63 + "b.com", valid: false },
            { tag: "surrounding blanks", email: " \t user@example.com \n", valid: true },
            { tag: "no-break space around", email: "\u00a0user@example.com\u3000", valid: true },
            { tag: "inner space", email: "us er@example.com", valid: false },
            { tag: "inner tab", email: "user@exa\tmple.com", valid: false },
            { tag: "inner line break", email: "user@example.\ncom", valid: false },
            { tag: "blanks only", email: "      ", valid: false },
            { tag: "empty", email: "", valid: false },
            { tag: "no at sign", email: "user.example.com", valid: false },
            { tag: "two at signs", email: "us@er@example.com", valid: false },
            { tag: "capitals", email: "John.Doe@Example.COM", valid: true },
            { tag: "leading dot", email: ".user@example.com", valid: false },
            { tag: "trailing dot", email: "user.@example.com", valid: false },
            { tag: "double dot", email: "us..er@example.com", valid: false },
            { tag: "plus alias", email: "user+tag@example.com", valid: true },
            { tag: "underscore, apostrophe, slash", email: "o'n_e/two@example.com", valid: true },
            { tag: "every allowed sign", email: "a.!#$%&'*+/=?^_{|}~-z@example.com", valid: true },
            { tag: "grave accent", email: "us`er@example.com", valid: false },
            { tag: "quoted local part", email: "\"user\"@example.com", valid: false },
            { tag: "domain without dot", email: "user@localhost", valid: false },
            { tag: "domain with double dot", email: "user@example..com", valid: false },
            { tag: "domain starting with dot", email: "user@.example.com", valid: false },
            { tag: "domain ending with dot", email: "user@example.com.", valid: false },
            { tag: "domain underscore", email: "user@ex_ample.com", valid: false },
            { tag: "label starting with hyphen", email: "user@-example.com", valid: false },
            { tag: "label ending with hyphen", email: "user@example-.com", valid: false },
            { tag: "hyphen inside label", email: "user@my-example.com", valid: true },
            { tag: "address literal", email: "user@[127.0.0.1]", valid: false },
            { tag: "one-letter top label", email: "user@example.c", valid: false },
            { tag: "digit in top label", email: "user@example.c0m", valid: false },
            { tag: "punycode top label", email: "user@example.xn--p1ai", valid: false },
            { tag: "non-ASCII local part", email: "josé@example.com", valid: false },
            { tag: "non-ASCII domain", email: "user@exämple.com", valid: false },
            { tag: "Chinese characters", email: "用户@例子.中国", valid: false }
        ]
    }

    function test_validEmailAddress(data) {
        compare(AuthValidation.validEmailAddress(data.email), data.valid)
    }

    function test_normalizedEmail_keepsCaseAndInnerCharacters() {
        compare(AuthValidation.normalizedEmail("  John.Doe@Example.COM\t"), "John.Doe@Example.COM")
        compare(AuthValidation.normalizedEmail("\ufeffa b@c.de\u2003"), "a b@c.de")
    }

    function test_registerEmailAliasAllowed_data() {
        return [
            { tag: "plain", email: "user@example.com", allowed: true },
            { tag: "plus in local part", email: "user+news@example.com", allowed: false },
            { tag: "dot in local part", email: "first.last@example.com", allowed: false },
            { tag: "dots in domain only", email: "user@mail.example.co.uk", allowed: true },
            { tag: "surrounding blanks", email: "  user@example.com ", allowed: true },
            { tag: "no at sign, plain", email: "username", allowed: true },
            { tag: "no at sign, dotted", email: "user.name", allowed: false }
        ]
    }

    function test_registerEmailAliasAllowed(data) {
        compare(AuthValidation.registerEmailAliasAllowed(data.email), data.allowed)
    }
}
