/*
 * Checks URL parsing and serialising against the URL Standard with tables of literal texts. A
 * parse yields an optional, so a row asserts success before its host or path is read. Accepted
 * texts are also written back in normal form and parsed again, and the last table holds texts that
 * must yield nothing.
 */
#include "cv-core/url.hpp"

#include <gtest/gtest.h>

namespace url = cv_core::url;

namespace {

TEST(Url, HostAndPathAsTheUrlStandardSerialisesThem) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: none
        const char* path;
    };
    // Dot segments resolve before comparison: in /a/./b/../c the .. removes b, leaving /a/c, and
    // %2E%2e counts as .. too. Hosts of http and https are lowercased and an empty path becomes /,
    // while foo keeps Host as written and may have an empty path.
    const Case cases[] = {
        {"https://Example.COM", "example.com", "/"},
        {"https://example.com/login?next=/x#top", "example.com", "/login"},
        {"http://user:pw@host.test:8080/a/./b/../c", "host.test", "/a/c"},
        {"http://h/a/..", "h", "/"},
        {"http://h/a/%2E%2e/b/.", "h", "/b/"},
        {"http:\\\\h\\a\\b", "h", "/a/b"},
        {"https://h/a b/é\"<{}`", "h", "/a%20b/%C3%A9%22%3C%7B%7D%60"},
        {"  https://h/a\tb\n ", "h", "/ab"},
        {"https://[2001:DB8::1]:8443/x", "[2001:db8::1]", "/x"},
        {"http://0x7f.1/", "127.0.0.1", "/"},
        {"file:///tmp/x", nullptr, "/tmp/x"},
        {"file://localhost/tmp", nullptr, "/tmp"},
        {"file://server/share", "server", "/share"},
        {"foo://Host/p", "Host", "/p"},
        {"foo://host", "host", ""},
        {"foo:/p/../q", nullptr, "/q"},
        {"mailto:a@b", nullptr, "a@b"},
        {"about:blank", nullptr, "blank"},
        {"data:text/plain,é", nullptr, "text/plain,%C3%A9"},
    };
    for (const auto& c : cases) {
        const auto parsed = url::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        // std::string cannot be built from a null pointer, so a missing host needs its own branch.
        if (c.host) {
            EXPECT_EQ(parsed->host, std::optional<std::string>(c.host)) << c.text;
        } else {
            EXPECT_EQ(parsed->host, std::nullopt) << c.text;
        }
        EXPECT_EQ(parsed->path, c.path) << c.text;
        EXPECT_EQ(url::host(c.text), parsed->host) << c.text;
    }
}

TEST(Url, SerialisesTheNormalForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTPS://Api.Example:8443", "https://api.example:8443/"},
        {"https://api.example:443/x", "https://api.example/x"},
        {"http://h:080/", "http://h/"},
        {"https://h:/p", "https://h/p"},
        {"https://u:p w@h:9/a?b c'#d e", "https://u:p%20w@h:9/a?b%20c%27#d%20e"},
        {"https://:secret@h/", "https://:secret@h/"},
        {"foo://h/x?y'", "foo://h/x?y'"},
        {"foo:///x", "foo:///x"},
        {"file:///tmp/x", "file:///tmp/x"},
        {"file://localhost/tmp", "file:///tmp"},
        {"mailto:a@b", "mailto:a@b"},
        {"foo:/.//p", "foo:/.//p"},
        {"https://h/a?", "https://h/a?"},
        {"https://[::1]:8443//", "https://[::1]:8443//"},
    };
    for (const auto& [text, normal] : cases) {
        const auto parsed = url::parse(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(url::serialize(*parsed), normal) << text;
        EXPECT_EQ(url::parse(normal), parsed) << text;
    }
    EXPECT_EQ(url::parse("https://h:8443")->port, 8443);
    EXPECT_EQ(url::parse("https://h:443")->port, std::nullopt);
}

TEST(Url, RefusesWhatIsNoAbsoluteUrl) {
    // 99999 is above the port limit of 65535, 256 does not fit an IPv4 byte, and a scheme may not
    // start with a digit.
    for (const char* text : {"", "example.com/login", "/path", "1http://h", "https:", "https://", "http://:80/",
                             "https://host:99999", "http://256.1.1.1", "http://a b/", "http://[::1/"}) {
        EXPECT_EQ(url::parse(text), std::nullopt) << text;
    }
}

}  // namespace
