#pragma once

#include "cv-spec/diagnostic.hpp"

#include <string_view>
#include <vector>

namespace cv_spec::objects {
struct Targets;
}

// The local check of a Targets document: a target set is built by the
// server from one of three sources (an Infoblox WAPI query through a
// connection, a connection that targets are pushed through, or the fleet's
// own hosts chosen by a selector), and its attributes are read from that
// source. The check refuses what the server could never build.
namespace cv_spec::targets {

// Appends one finding to `findings` for every broken rule of `targets`,
// read from the spec file at `path`; never stops early.
void check_targets(std::string_view path, const objects::Targets& targets, std::vector<Diagnostic>& findings);

// An Infoblox extensible attribute name: 1 to 128 bytes, no control
// character and none of "=", "~", "," and "&".
bool is_extattr_name(std::string_view name);

// An IPv4 network in CIDR notation as Infoblox takes it: four decimal
// numbers without leading zeros, "/", and a prefix length of at most 32
// (a "+" and leading zeros allowed). Host bits are not looked at.
bool is_ipv4_cidr(std::string_view text);

}  // namespace cv_spec::targets
