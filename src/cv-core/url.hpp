#pragma once

#include <optional>
#include <string>
#include <string_view>

// Absolute URLs read as a WHATWG URL parser reads them, as far as the
// program needs them: the scheme, the host and the path.
namespace cv_core::url {

struct Parsed {
    std::string scheme;  // lower case
    // The host as a WHATWG URL parser serialises it: a domain with its ASCII
    // letters lower-cased (an international name is kept in its Unicode form
    // rather than turned into punycode), an IPv4 address in dotted decimal,
    // an IPv6 address compressed between brackets; never the port. Nothing
    // when the URL has no host (or an empty one).
    std::optional<std::string> host;
    // The serialised path, without query and fragment: "/" and the
    // percent-encoded segments with "." and ".." resolved ("/" at least for
    // http, https, ws, wss, ftp and file), or the opaque path of a URL such
    // as "mailto:a@b".
    std::string path;

    bool operator==(const Parsed&) const = default;
};

// Nothing when `text` is no absolute URL (no scheme, a bad host or port).
std::optional<Parsed> parse(std::string_view text);

// The host of `parse`; nothing when the text is no absolute URL or the URL
// has no host.
std::optional<std::string> host(std::string_view text);

}  // namespace cv_core::url
