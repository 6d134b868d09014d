#pragma once

#include <span>
#include <string>
#include <string_view>

#include "do-vad/mib_resolve.hpp"

// Telegraf inputs.snmp options (field and table entries with numeric OIDs)
// in TOML, for pasting into an instance of a layer.
namespace do_vad::mib {

// The options for the named objects under instance key `instance`; empty
// when nothing named gives an entry. Throws UnknownObjects.
std::string telegraf_options(const MibParse& parse, std::span<const std::string> names, std::string_view instance);

// Appends one field entry under `header`. A scalar's OID gets the ".0"
// instance suffix; `tag` marks text columns as tags.
void field_lines(std::string& out, std::string_view header, const MibObject& object, bool scalar, bool tag);

// `s` as a JSON string literal, which TOML reads the same way.
std::string quote(std::string_view s);

}  // namespace do_vad::mib
