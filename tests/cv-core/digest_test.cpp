/*
 * Checks SHA-256 in hex and base64 against known texts, then probes what the two accept. The hex
 * check must refuse anything but 64 lower-case hex digits. Base64 is tested both ways: encoded
 * bytes must decode to themselves, and texts that deviate from the padded standard form must give
 * no value.
 */
#include "cv-core/digest.hpp"

#include <gtest/gtest.h>

namespace digest = cv_core::digest;

namespace {

TEST(Digest, Sha256HexOfKnownTexts) {
    EXPECT_EQ(digest::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "a".
    EXPECT_EQ(digest::sha256_hex(std::string("a\0b", 3)),
              "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

TEST(Digest, RecognisesOnlyLowerCaseSha256Hex) {
    const std::string good = digest::sha256_hex("x");
    EXPECT_TRUE(digest::is_sha256_hex(good));
    std::string upper = good;
    upper[0] = 'A';
    for (const std::string& bad : {std::string(), good.substr(1), good + "0", upper, std::string("../x"),
                                   good.substr(0, 63) + "g"}) {
        EXPECT_FALSE(digest::is_sha256_hex(bad)) << bad;
    }
}

TEST(Digest, Base64RoundTripsEveryLength) {
    std::string bytes;
    // Each round checks before it appends, so lengths 0 to 69 are covered, with every remainder
    // modulo 3 and hence every padding. The first bytes are 250, then 287 cut to 31.
    for (int n = 0; n < 70; ++n) {
        const std::string text = digest::base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(digest::base64_decode(text), bytes) << text;
        bytes += static_cast<char>(n * 37 + 250);
    }
}

TEST(Digest, Base64DecodesStrictly) {
    struct Case {
        const char* text;
        const char* bytes;  // nullptr: refused
    };
    // In "QQ==" each Q is 16, 010000, so the first eight bits give 01000001, "A", and the last
    // four are zero. In "QR==" the R is 17, 010001, which leaves a one among those four.
    const Case cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"+/8=", "\xfb\xff"},
        {"QR==", nullptr},     // unused bits set
        {"QUJ=", nullptr},     // unused bits set
        {"QQ", nullptr},       // unpadded
        {"QQ=", nullptr},
        {"Q===", nullptr},     // three "="
        {"QQ==QUJD", nullptr}, // padding inside
        {"QU=D", nullptr},
        {"QUJD\n", nullptr},
        {"QU JD", nullptr},
        {"-_8=", nullptr},     // URL alphabet
    };
    for (const Case& c : cases) {
        const auto decoded = digest::base64_decode(c.text);
        if (c.bytes == nullptr) {
            EXPECT_FALSE(decoded.has_value()) << c.text;
        } else {
            EXPECT_EQ(decoded, std::string(c.bytes)) << c.text;
        }
    }
}

}  // namespace
