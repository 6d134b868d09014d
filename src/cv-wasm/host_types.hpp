#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv-core/digest.hpp"
#include "cv-core/error.hpp"

// The records of the WebAssembly host: its settings, module identity and
// its one error type, with the helpers that need no engine.
namespace cv_wasm {

struct HostConfig {
    // Fuel per run; absent means no metering (the only setting this engine has).
    std::optional<std::uint64_t> fuel;
    // Directory of compiled modules; absent compiles in memory only.
    std::optional<std::filesystem::path> cache_dir;
    std::chrono::nanoseconds timeout = std::chrono::seconds(5);
    std::size_t max_memory = 536870912;
    std::size_t max_output = 33554432;
    std::size_t max_request = 33554432;
    // Most modules kept in memory; 0 acts as 1.
    std::size_t max_modules = 8;
};

// The SHA-256 digest of a module's bytes.
class ModuleId {
public:
    static ModuleId of(std::string_view bytes);

    const cv_core::digest::Sha256& digest() const noexcept { return digest_; }
    // 64 lower-case hexadecimal digits.
    std::string hex() const;
    // "ModuleId(" hex ")".
    std::string debug() const;

    friend bool operator==(const ModuleId&, const ModuleId&) = default;
    friend auto operator<=>(const ModuleId&, const ModuleId&) = default;

private:
    cv_core::digest::Sha256 digest_{};
};

struct ModuleIdHash {
    std::size_t operator()(const ModuleId& id) const noexcept;
};

// How a caller names a module: its bytes (loaded on demand) or the id of a
// module loaded before.
using ModuleRef = std::variant<std::string_view, ModuleId>;

// The error of every host operation; `what()` is the whole display text.
class WasmError : public cv_core::Error {
public:
    enum class Kind {
        Compile,
        NotLoaded,
        Instantiate,
        Timeout,
        OutOfFuel,
        Exit,
        Trap,
        InvalidRequest,
        Rejected,
        Response,
        Cache,
    };

    static WasmError compile(std::string text);
    static WasmError not_loaded(const ModuleId& id);
    static WasmError instantiate(std::string text);
    static WasmError timeout(std::chrono::nanoseconds limit);
    static WasmError out_of_fuel();
    static WasmError exit(std::int32_t code, std::string stderr_text);
    static WasmError trap(std::string message, std::string stderr_text);
    static WasmError invalid_request(std::string text);
    static WasmError rejected(std::string text);
    static WasmError response(std::string text);
    // `source` is the I/O error's text, the error's cause.
    static WasmError cache(std::filesystem::path path, std::string source);

    Kind kind() const noexcept { return kind_; }
    // Compile, Instantiate, InvalidRequest, Rejected, Response: the text;
    // Trap: the message; Cache: the I/O error's text.
    const std::string& text() const noexcept { return text_; }
    const std::string& stderr_text() const noexcept { return stderr_; }
    std::int32_t code() const noexcept { return code_; }
    std::chrono::nanoseconds limit() const noexcept { return limit_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    // The variant's name and its fields, for test failures and logs.
    std::string debug() const;

private:
    WasmError(Kind kind, std::string display);

    Kind kind_;
    std::string text_;
    std::string stderr_;
    std::int32_t code_ = 0;
    std::chrono::nanoseconds limit_{0};
    std::filesystem::path path_;
};

namespace wasm {

// A duration in the largest of s, ms, µs and ns in which it is at least 1,
// with no trailing fraction zeros: "5s", "1.5s", "250ms"; zero is "0ns".
std::string compact_duration(std::chrono::nanoseconds span);

// Seconds and nanoseconds since 1970-01-01T00:00:00Z; earlier instants read
// as zero.
struct ClockTime {
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;
    std::uint64_t total_nanos() const noexcept;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};
ClockTime clock_time(std::chrono::sys_time<std::chrono::nanoseconds> time);

// Captured bytes as text: UTF-8 with every invalid sequence replaced by
// U+FFFD, not trimmed.
std::string stderr_text(std::string_view captured);

// How a run ended inside the engine, before the host names it.
enum class Ending {
    Returned,     // `_start` returned
    Exited,       // the module called proc_exit with `status`
    Interrupted,  // the run's deadline stopped it
    OutOfFuel,
    Trapped,      // any other trap or refusal, with the engine's full text
};

struct RunOutcome {
    Ending ending = Ending::Returned;
    std::int32_t status = 0;
    std::string text;
};

// Maps a run's ending to the host's error: nothing for a return or an exit
// with status 0, Exit, Timeout (with `timeout`), OutOfFuel or Trap. The
// standard-error capture goes into Exit and Trap.
std::optional<WasmError> classify(const RunOutcome& outcome, std::chrono::nanoseconds timeout,
                                  std::string_view captured_stderr);

}  // namespace wasm
}  // namespace cv_wasm
