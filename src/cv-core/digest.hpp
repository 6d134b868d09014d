#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Digests and Base64 of byte strings, on libcrypto (opened on first use; a
// missing library is a cv_core::Error naming it).
namespace cv_core::digest {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::string_view bytes);

// A digest as 64 lower-case hex digits.
std::string hex(const Sha256& digest);

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// Whether `text` is exactly 64 lower-case hex digits.
bool is_sha256_hex(std::string_view text);

// Standard alphabet, "=" padding.
std::string base64_encode(std::string_view bytes);

// The bytes of strict Base64: standard alphabet, padded to a multiple of four
// with at most two "=" at the end, unused bits zero, no white space. None for
// anything else (OpenSSL's own decoder lets bad padding through).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace cv_core::digest
