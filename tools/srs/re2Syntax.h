#pragma once

#include <QString>

// Why Go's regexp package (RE2 syntax, used by sing-box for domain_regex) would refuse the
// pattern; empty when it accepts it. One refused pattern makes sing-box reject the whole file,
// so the encoder checks every pattern: look-around, back-references, atomic groups, possessive or
// nested quantifiers, counts above 1000 and escapes RE2 does not know are refused.
[[nodiscard]] QString re2SyntaxError(const QString &pattern);
