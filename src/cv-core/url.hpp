#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Absolute URLs read and written out again as a WHATWG URL parser does.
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
    // The user information, percent-encoded; empty when absent.
    std::string username;
    std::string password;
    // An explicit port other than the scheme's default; nothing otherwise.
    std::optional<std::uint16_t> port;
    // Without their "?" and "#", percent-encoded; nothing when absent
    // (an empty one is kept: "a?" has the empty query).
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    // Whether the URL was written with an authority ("//") that has an
    // empty host, as in "foo:///x" (file URLs always have one).
    bool empty_host = false;

    bool operator==(const Parsed&) const = default;
};

// Nothing when `text` is no absolute URL (no scheme, a bad host or port).
std::optional<Parsed> parse(std::string_view text);

// The URL's normal form, as the URL standard serialises it
// ("HTTPS://Api.Example:8443" gives "https://api.example:8443/").
std::string serialize(const Parsed& url);

// The host of `parse`; nothing when the text is no absolute URL or the URL
// has no host.
std::optional<std::string> host(std::string_view text);

}  // namespace cv_core::url
