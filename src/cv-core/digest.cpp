/*
 * Hashes byte strings with SHA-256 and converts bytes to and from hex and Base64. Hashing and
 * Base64 coding go through one table of libcrypto functions, filled by the first call that needs
 * it and shared by later ones; hex output and its check need no library. Decoding validates the
 * whole text before libcrypto sees it, then cuts off the bytes that stand for padding.
 */
#include "cv-core/digest.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "cv-core/shared_library.hpp"

namespace cv_core::digest {

namespace {

// libcrypto is opened on first use, like the HTTP stack: the few commands
// that hash or decode should not make every command map it at start-up.
struct Crypto {
    decltype(&::SHA256) sha256;
    decltype(&::EVP_EncodeBlock) encode_block;
    decltype(&::EVP_DecodeBlock) decode_block;
};

const Crypto& crypto() {
    // Concurrent first calls wait for one initialisation; if it throws, the next call tries again.
    static const Crypto functions = [] {
        const SharedLibrary library("libcrypto.so.3");
        return Crypto{
            library.function<unsigned char*(const unsigned char*, size_t, unsigned char*)>("SHA256"),
            library.function<int(unsigned char*, const unsigned char*, int)>("EVP_EncodeBlock"),
            library.function<int(unsigned char*, const unsigned char*, int)>("EVP_DecodeBlock"),
        };
    }();
    return functions;
}

constexpr std::string_view hex_digits = "0123456789abcdef";

// The value of a Base64 digit, or -1.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Sha256 sha256(std::string_view bytes) {
    Sha256 digest{};
    crypto().sha256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string hex(const Sha256& digest) {
    std::string text;
    text.reserve(2 * digest.size());
    for (std::uint8_t byte : digest) {
        text += hex_digits[byte >> 4];
        text += hex_digits[byte & 0xf];
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) { return hex(sha256(bytes)); }

bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of(hex_digits) == std::string_view::npos;
}

std::string base64_encode(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: 5 bytes need 8 + 1. The returned count leaves the NUL out, so the
    // resize drops it.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = crypto().encode_block(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // Padding stops at two, so the third "=" of "Q===" stays among the digits and is rejected
    // below. Where there is padding, at least two digits remain, so back() has a character to
    // read.
    const std::string_view digits = text.substr(0, text.size() - padding);
    for (char c : digits) {
        if (base64_value(c) < 0) return std::nullopt;
    }
    // The bits the padding leaves unused must be zero: "QQ==" is "A", "QR==" is no Base64.
    if (padding == 1 && (base64_value(digits.back()) & 0x3) != 0) return std::nullopt;
    if (padding == 2 && (base64_value(digits.back()) & 0xf) != 0) return std::nullopt;

    std::string bytes(3 * (text.size() / 4), '\0');
    if (!text.empty() &&
        crypto().decode_block(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock gives three bytes for every four characters, taking "=" as zero bits: "QQ=="
    // yields 3 bytes, of which 1 stays.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace cv_core::digest
