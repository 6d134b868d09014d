#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvcli::url {

// The host of a URL as a WHATWG URL parser serialises it: a domain with its
// ASCII letters lower-cased (an international name is kept in its Unicode
// form rather than turned into punycode), an IPv4 address in dotted
// decimal, an IPv6 address compressed between brackets; never the port.
// Nothing when the text is no absolute URL or the URL has no host.
std::optional<std::string> host(std::string_view text);

}  // namespace corvcli::url
