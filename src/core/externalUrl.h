#pragma once

#include <QString>

// The one rule for addresses from the backend: only a web address (http or https with a host) is
// ever opened on this computer or fetched from outside the backend. A payment-application link is
// kept only as a payment target where the checkout answer names its scheme: shown, offered to
// copy and drawn as a QR code for a phone, never opened here. Anything else counts as absent.
namespace ExternalUrl {

[[nodiscard]] bool isWebAddress(const QString &text);

// text without surrounding white space when it is a web address, else empty.
[[nodiscard]] QString webAddressOrEmpty(const QString &text);

// The lower-case scheme of a link that opens a payment application the store recognises
// ("alipays", "alipay", "weixin"), e.g. "alipays" for "alipays://platformapi/startapp?...";
// empty for every other scheme, web addresses included.
[[nodiscard]] QString applicationSchemeOf(const QString &text);

// text trimmed when it is a web address or a link in appScheme (a scheme that
// applicationSchemeOf accepted), else empty: a payment target, of which only the web address may
// be opened.
[[nodiscard]] QString webOrApplicationLinkOrEmpty(const QString &text, const QString &appScheme);

} // namespace ExternalUrl
