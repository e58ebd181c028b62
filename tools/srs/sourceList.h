#pragma once

#include "srsEncoder.h"

// A rule-set source list: UTF-8 text, one entry per line, "#" starts a comment line, empty lines
// are ignored. "domain:", "domain_suffix:", "domain_keyword:" and "domain_regex:" name the kind of
// the value after the first ':'; any other line is an IP network (CIDR or bare address). Values
// are taken verbatim and checked by the encoder.
namespace Srs {

[[nodiscard]] RuleSource parseSourceList(const QByteArray &text);

} // namespace Srs
