#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cv-wasm/host_types.hpp"

// WASI preview 1 as the host offers it: one argument, no environment, no
// files, standard input from the request, standard output and error into
// captures of fixed capacity, a fixed wall clock and a repeating random
// source. The engine calls `Context::call` for every import; it reads and
// writes the module's linear memory through the span it is given.
namespace cv_wasm::wasi {

inline constexpr std::string_view module_name = "wasi_snapshot_preview1";

// Error numbers of preview 1.
enum class Errno : std::uint16_t {
    success = 0,
    badf = 8,
    fault = 21,
    inval = 28,
    io = 29,
    nospc = 51,
    nosys = 52,
    notcapable = 76,
    spipe = 70,
};

// What `Context::call` returns instead of an error number when the run's
// deadline came within the call: poll_oneoff slept up to it and wrote no
// event, since the sleep it was asked for did not complete. The run must
// end as timed out.
inline constexpr std::int32_t deadline_passed = -1;

// A parameter type of an import: i32 or i64.
enum class Type : char { i32 = 'i', i64 = 'I' };

// One import of preview 1: its name and parameter types ("i" for i32, "I"
// for i64). Every function returns an i32 error number except proc_exit,
// which returns nothing.
struct Function {
    std::string_view name;
    std::string_view params;
};

// Every function of preview 1, in a fixed order: a function's index here
// is how the engine names it in `Context::call`.
std::span<const Function> functions();
// The index of proc_exit in `functions()`.
std::size_t proc_exit_index();

// A capture of one output stream. It never holds more than its capacity:
// a write that does not fit appends nothing and fails with nospc.
class Capture {
public:
    explicit Capture(std::size_t capacity) : capacity_(capacity) {}
    bool append(std::string_view bytes);
    const std::string& bytes() const noexcept { return bytes_; }

private:
    std::size_t capacity_;
    std::string bytes_;
};

// The bytes 0x00, 0x01, ... 0x1f, then again from 0x00, continuing across
// calls.
class FixedRandom {
public:
    void fill(std::span<std::uint8_t> out) noexcept;

private:
    std::uint8_t next_ = 0;
};

// The wall clock of a run: always the same reading, resolution 1 ns.
class FixedClock {
public:
    explicit FixedClock(wasm::ClockTime time) : time_(time) {}
    std::uint64_t now() const noexcept { return time_.total_nanos(); }
    static constexpr std::uint64_t resolution = 1;

private:
    wasm::ClockTime time_;
};

// The state of one run.
class Context {
public:
    Context(std::string_view request, wasm::ClockTime time, std::size_t max_output);

    // Runs function `index` of `functions()` with its arguments (i64 values
    // whole, i32 values zero-extended) against `memory`; returns the error
    // number, or `deadline_passed`. proc_exit is the engine's to handle and
    // is not called here.
    std::int32_t call(std::size_t index, std::span<const std::uint64_t> args, std::span<std::uint8_t> memory);

    const Capture& out() const noexcept { return out_; }
    const Capture& err() const noexcept { return err_; }

    // The run ends at `deadline`: a module asleep in the host cannot be
    // interrupted, so poll_oneoff never sleeps past it, and a sleep it cuts
    // short ends the call with `deadline_passed`.
    void set_deadline(std::chrono::steady_clock::time_point deadline) noexcept { deadline_ = deadline; }
    // How poll_oneoff sleeps; tests record the wake-up time instead.
    using SleepUntil = void (*)(std::chrono::steady_clock::time_point);
    void set_sleep(SleepUntil sleep) noexcept { sleep_ = sleep; }

    static constexpr std::size_t stderr_capacity = 65536;

private:
    std::string_view request_;
    std::size_t read_ = 0;
    FixedClock clock_;
    FixedRandom random_;
    Capture out_;
    Capture err_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    SleepUntil sleep_ = nullptr;

    std::int32_t poll_oneoff(std::span<const std::uint64_t> args, std::span<std::uint8_t> memory);
};

}  // namespace cv_wasm::wasi
