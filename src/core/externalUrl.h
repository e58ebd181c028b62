#pragma once

#include <QString>

// The one rule for addresses from the backend that the program hands to the desktop (browser
// pages, payment-application links, icons on the official site): a web address is http or https
// with a host; a payment-application link is allowed only where the backend names one for that
// purpose. Anything else counts as absent.
namespace ExternalUrl {

[[nodiscard]] bool isWebAddress(const QString &text);

// text without surrounding white space when it is a web address, else empty.
[[nodiscard]] QString webAddressOrEmpty(const QString &text);

// The lower-case scheme of a link that opens a payment application the store recognises
// ("alipays", "alipay", "weixin"), e.g. "alipays" for "alipays://platformapi/startapp?...";
// empty for every other scheme, web addresses included.
[[nodiscard]] QString applicationSchemeOf(const QString &text);

// text trimmed when it is a web address or a link in appScheme (a scheme that
// applicationSchemeOf accepted), else empty.
[[nodiscard]] QString webOrApplicationLinkOrEmpty(const QString &text, const QString &appScheme);

} // namespace ExternalUrl
