/*
 * Turns the raw facts of a module run into values a caller can compare and print: a digest
 * identity for module bytes, one error object with a finished display text, and conversions for
 * times and captured output. `classify` takes a run's ending, decodes the captured bytes with
 * `stderr_text` where the error carries them, and calls the matching `WasmError` factory. The
 * factories build the display text first, because the base class takes it at construction, then
 * store the fields that `debug` prints by kind. Nothing here keeps state between calls.
 */
#include "cv-wasm/host_types.hpp"

#include <cstring>
#include <utility>

#include "cv-core/digest.hpp"

namespace cv_wasm {
namespace {

// A string of the error's fields for `debug`.
std::string debug_text(std::string_view text) {
    // Only quotes and backslashes are escaped, so a"b becomes "a\"b" while line breaks pass
    // through unchanged.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

ModuleId ModuleId::of(std::string_view bytes) {
    ModuleId id;
    id.digest_ = cv_core::digest::sha256(bytes);
    return id;
}

std::string ModuleId::hex() const { return cv_core::digest::hex(digest_); }

std::string ModuleId::debug() const { return "ModuleId(" + hex() + ")"; }

std::size_t ModuleIdHash::operator()(const ModuleId& id) const noexcept {
    // The digest is already uniform; its first bytes make a fine hash.
    std::size_t value = 0;
    // Copied rather than read through a cast pointer, since the digest's bytes need not be aligned
    // for a `size_t`. The value depends on the machine's byte order, so it suits tables in memory,
    // not files.
    std::memcpy(&value, id.digest().data(), sizeof value);
    return value;
}

// The fields other than the kind keep their defaults until a factory sets them, so an accessor
// that doesn't apply to the kind returns an empty or zero value.
WasmError::WasmError(Kind kind, std::string display) : cv_core::Error(std::move(display)), kind_(kind) {}

WasmError WasmError::compile(std::string text) {
    // The display text is built while `text` still has its content; moving it into the field first
    // would leave an unspecified string to append. The other factories that move their arguments
    // keep this order.
    WasmError e(Kind::Compile, "compiling the module: " + text);
    e.text_ = std::move(text);
    return e;
}

WasmError WasmError::not_loaded(const ModuleId& id) {
    WasmError e(Kind::NotLoaded, "module " + id.hex() + " is not loaded");
    // Bare digits, because `debug` adds the "ModuleId(" wrapper around them itself.
    e.text_ = id.hex();
    return e;
}

WasmError WasmError::instantiate(std::string text) {
    WasmError e(Kind::Instantiate, "instantiating the module: " + text);
    e.text_ = std::move(text);
    return e;
}

WasmError WasmError::timeout(std::chrono::nanoseconds limit) {
    // Reports the limit, not the time actually spent: 1500 ms reads "the module ran longer than
    // 1.5s".
    WasmError e(Kind::Timeout, "the module ran longer than " + wasm::compact_duration(limit));
    e.limit_ = limit;
    return e;
}

WasmError WasmError::out_of_fuel() { return WasmError(Kind::OutOfFuel, "the module ran out of fuel"); }

WasmError WasmError::exit(std::int32_t code, std::string stderr_text) {
    WasmError e(Kind::Exit, "the module exited with code " + std::to_string(code) + ": " + stderr_text);
    e.code_ = code;
    e.stderr_ = std::move(stderr_text);
    return e;
}

WasmError WasmError::trap(std::string message, std::string stderr_text) {
    WasmError e(Kind::Trap, "the module trapped: " + message + "; stderr: " + stderr_text);
    e.text_ = std::move(message);
    e.stderr_ = std::move(stderr_text);
    return e;
}

WasmError WasmError::invalid_request(std::string text) {
    WasmError e(Kind::InvalidRequest, "invalid request: " + text);
    e.text_ = std::move(text);
    return e;
}

WasmError WasmError::rejected(std::string text) {
    // The text is the whole display, with no prefix, so it is copied here and moved only
    // afterwards.
    WasmError e(Kind::Rejected, text);
    e.text_ = std::move(text);
    return e;
}

WasmError WasmError::response(std::string text) {
    WasmError e(Kind::Response, "invalid module response: " + text);
    e.text_ = std::move(text);
    return e;
}

WasmError WasmError::cache(std::filesystem::path path, std::string source) {
    WasmError e(Kind::Cache, "module cache " + path.string() + ": " + source);
    e.path_ = std::move(path);
    e.text_ = std::move(source);
    return e;
}

std::string WasmError::debug() const {
    // Without a default label, a compiler can warn when a new kind has no case here.
    switch (kind_) {
        case Kind::Compile: return "Compile(" + debug_text(text_) + ")";
        case Kind::NotLoaded: return "NotLoaded(ModuleId(" + text_ + "))";
        case Kind::Instantiate: return "Instantiate(" + debug_text(text_) + ")";
        case Kind::Timeout: return "Timeout(" + wasm::compact_duration(limit_) + ")";
        case Kind::OutOfFuel: return "OutOfFuel";
        case Kind::Exit: return "Exit { code: " + std::to_string(code_) + ", stderr: " + debug_text(stderr_) + " }";
        case Kind::Trap: return "Trap { message: " + debug_text(text_) + ", stderr: " + debug_text(stderr_) + " }";
        case Kind::InvalidRequest: return "InvalidRequest(" + debug_text(text_) + ")";
        case Kind::Rejected: return "Rejected(" + debug_text(text_) + ")";
        case Kind::Response: return "Response(" + debug_text(text_) + ")";
        case Kind::Cache: return "Cache { path: " + debug_text(path_.string()) + ", source: " + debug_text(text_) + " }";
    }
    return "WasmError";
}

namespace wasm {

std::string compact_duration(std::chrono::nanoseconds span) {
    struct Unit {
        std::int64_t nanos;
        int digits;
        const char* name;
    };
    // Largest first, as the loop takes the first unit that fits. `digits` is the power of ten in
    // `nanos` and must match it, or the fraction is padded to the wrong width.
    static constexpr Unit units[] = {{1000000000, 9, "s"}, {1000000, 6, "ms"}, {1000, 3, "µs"}, {1, 0, "ns"}};
    // A negative span counts as zero and prints "0ns".
    const std::int64_t n = span.count() < 0 ? 0 : span.count();
    for (const Unit& unit : units) {
        // The ns row is never skipped, so zero ends there too.
        if (n < unit.nanos && unit.nanos != 1) continue;
        std::string out = std::to_string(n / unit.nanos);
        std::string fraction = std::to_string(n % unit.nanos);
        if (unit.digits > 0 && n % unit.nanos != 0) {
            // `to_string` drops leading zeros, which would turn 1.05 into 1.5. For 1050000000 the
            // remainder 50000000 has 8 digits, is padded to "050000000" and trimmed to "05",
            // giving "1.05s". Trimming stops in time because the remainder is not zero here.
            fraction.insert(0, static_cast<std::size_t>(unit.digits) - fraction.size(), '0');
            while (fraction.back() == '0') fraction.pop_back();
            out += "." + fraction;
        }
        return out + unit.name;
    }
    return "0ns";
}

// The product is computed in 64 bits and would wrap past about 18.4 billion seconds, twice what
// `clock_time` can produce.
std::uint64_t ClockTime::total_nanos() const noexcept { return seconds * 1000000000ULL + nanos; }

ClockTime clock_time(std::chrono::sys_time<std::chrono::nanoseconds> time) {
    const std::int64_t n = time.time_since_epoch().count();
    // Tested before the casts, which would turn a negative count into a huge unsigned one.
    if (n <= 0) return {};
    return {static_cast<std::uint64_t>(n / 1000000000), static_cast<std::uint32_t>(n % 1000000000)};
}

std::string stderr_text(std::string_view captured) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(captured.size());
    // Plain `char` may be signed, and the range tests below need values from 0 to 255.
    const auto* p = reinterpret_cast<const unsigned char*>(captured.data());
    const std::size_t size = captured.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Lengths and second-byte ranges of well-formed UTF-8; a broken
        // sequence is replaced by one U+FFFD for its longest valid prefix.
        std::size_t length = 0;
        // The second byte has a narrower range after four lead bytes: E0 and F0 would otherwise
        // admit overlong forms, ED surrogates, and F4 code points above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        // Stray continuation bytes, C0, C1 and F5 to FF start no sequence, so each one is replaced
        // on its own.
        if (length == 0) {
            out += replacement;
            ++i;
            continue;
        }
        // Counts the bytes accepted so far. For E2 82 41 it stops at 2, one U+FFFD is written, and
        // 41 is read afresh as "A". A sequence cut off by the end of the capture also gives one
        // replacement.
        std::size_t good = 1;
        while (good < length && i + good < size) {
            const unsigned char next = p[i + good];
            const unsigned char lo = good == 1 ? low : 0x80;
            const unsigned char hi = good == 1 ? high : 0xBF;
            if (next < lo || next > hi) break;
            ++good;
        }
        if (good == length) out.append(captured.substr(i, length));
        else out += replacement;
        // At least 1, so the loop always advances, and the byte that broke a sequence is not
        // swallowed.
        i += good;
    }
    return out;
}

std::optional<WasmError> classify(const RunOutcome& outcome, std::chrono::nanoseconds timeout,
                                  std::string_view captured_stderr) {
    switch (outcome.ending) {
        case Ending::Returned: return std::nullopt;
        case Ending::Exited:
            // An exit with status 0 counts as success just like a return, and its captured output
            // is dropped.
            if (outcome.status == 0) return std::nullopt;
            return WasmError::exit(outcome.status, stderr_text(captured_stderr));
        case Ending::Interrupted: return WasmError::timeout(timeout);
        case Ending::OutOfFuel: return WasmError::out_of_fuel();
        case Ending::Trapped: return WasmError::trap(outcome.text, stderr_text(captured_stderr));
    }
    // Reached only by a value outside the enumeration; treating it as a trap keeps an unknown
    // ending from passing as success.
    return WasmError::trap(outcome.text, stderr_text(captured_stderr));
}

}  // namespace wasm
}  // namespace cv_wasm
