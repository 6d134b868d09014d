/*
 * Answers the WASI preview 1 imports of a module without giving it files, the real time of day or
 * real randomness. The engine names a function by its position in the table; Context::call checks
 * the argument count and then picks the behaviour by name. Memory throws Fault for a range outside
 * linear memory, and call() turns that into an error number. Request position, captures and random
 * state live in Context and carry over between calls, so a Context serves a single run.
 * poll_oneoff can sleep and therefore watches the run's deadline.
 */
#include "cv-wasm/wasi.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace cv_wasm::wasi {
namespace {

// The letters are the parameter types in order: clock_time_get takes an i32 clock id, an i64
// precision and an i32 result address. A new row needs the array size raised with it.
constexpr std::array<Function, 46> table = {{
    {"args_get", "ii"},
    {"args_sizes_get", "ii"},
    {"environ_get", "ii"},
    {"environ_sizes_get", "ii"},
    {"clock_res_get", "ii"},
    {"clock_time_get", "iIi"},
    {"fd_advise", "iIIi"},
    {"fd_allocate", "iII"},
    {"fd_close", "i"},
    {"fd_datasync", "i"},
    {"fd_fdstat_get", "ii"},
    {"fd_fdstat_set_flags", "ii"},
    {"fd_fdstat_set_rights", "iII"},
    {"fd_filestat_get", "ii"},
    {"fd_filestat_set_size", "iI"},
    {"fd_filestat_set_times", "iIIi"},
    {"fd_pread", "iiiIi"},
    {"fd_prestat_get", "ii"},
    {"fd_prestat_dir_name", "iii"},
    {"fd_pwrite", "iiiIi"},
    {"fd_read", "iiii"},
    {"fd_readdir", "iiiIi"},
    {"fd_renumber", "ii"},
    {"fd_seek", "iIii"},
    {"fd_sync", "i"},
    {"fd_tell", "ii"},
    {"fd_write", "iiii"},
    {"path_create_directory", "iii"},
    {"path_filestat_get", "iiiii"},
    {"path_filestat_set_times", "iiiiIIi"},
    {"path_link", "iiiiiii"},
    {"path_open", "iiiiiIIii"},
    {"path_readlink", "iiiiii"},
    {"path_remove_directory", "iii"},
    {"path_rename", "iiiiii"},
    {"path_symlink", "iiiii"},
    {"path_unlink_file", "iii"},
    {"poll_oneoff", "iiii"},
    {"proc_exit", "i"},
    {"proc_raise", "i"},
    {"sched_yield", ""},
    {"random_get", "ii"},
    {"sock_accept", "iii"},
    {"sock_recv", "iiiiii"},
    {"sock_send", "iiiii"},
    {"sock_shutdown", "ii"},
}};

// An unknown name gives the table's size, an index that call() answers with inval.
std::size_t index_of(std::string_view name) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name) return i;
    return table.size();
}

// Thrown inside `call` when the module hands a range outside its memory.
struct Fault {};

// Bounds-checked little-endian access to linear memory.
class Memory {
public:
    explicit Memory(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

    // The length is compared with what is left after the offset, as offset + length could wrap. In
    // 65536 bytes, offset 65532 with length 4 passes and with length 5 throws.
    std::span<std::uint8_t> range(std::uint64_t offset, std::uint64_t length) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset) throw Fault{};
        return bytes_.subspan(offset, length);
    }
    std::uint32_t u32(std::uint64_t offset) const {
        auto r = range(offset, 4);
        return std::uint32_t(r[0]) | std::uint32_t(r[1]) << 8 | std::uint32_t(r[2]) << 16 | std::uint32_t(r[3]) << 24;
    }
    void put(std::uint64_t offset, std::uint64_t value, std::size_t width) const {
        // The whole width is checked before the first byte is stored, so a bad address leaves no
        // half-written value.
        auto r = range(offset, width);
        for (std::size_t i = 0; i < width; ++i) r[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void put32(std::uint64_t offset, std::uint64_t value) const { put(offset, value, 4); }
    void put64(std::uint64_t offset, std::uint64_t value) const { put(offset, value, 8); }

private:
    std::span<std::uint8_t> bytes_;
};

constexpr std::string_view argument = "module";

std::int32_t errno_of(Errno e) { return static_cast<std::int32_t>(e); }

}  // namespace

std::span<const Function> functions() { return table; }

std::size_t proc_exit_index() {
    static const std::size_t index = index_of("proc_exit");
    return index;
}

bool Capture::append(std::string_view bytes) {
    // bytes_ never outgrows capacity_, so the subtraction cannot wrap.
    if (bytes.size() > capacity_ - bytes_.size()) return false;
    bytes_.append(bytes);
    return true;
}

void FixedRandom::fill(std::span<std::uint8_t> out) noexcept {
    for (auto& b : out) {
        b = next_;
        next_ = static_cast<std::uint8_t>((next_ + 1) % 0x20);
    }
}

// The request is kept as a view, so its text must outlive the Context.
Context::Context(std::string_view request, wasm::ClockTime time, std::size_t max_output)
    : request_(request), clock_(time), out_(max_output), err_(stderr_capacity) {}

std::int32_t Context::call(std::size_t index, std::span<const std::uint64_t> args, std::span<std::uint8_t> bytes) {
    if (index >= table.size() || args.size() != table[index].params.size()) return errno_of(Errno::inval);
    const Memory memory(bytes);
    const std::string_view name = table[index].name;
    auto arg32 = [&](std::size_t i) { return static_cast<std::uint32_t>(args[i]); };
    try {
        if (name == "args_sizes_get") {
            memory.put32(arg32(0), 1);
            memory.put32(arg32(1), argument.size() + 1);
            return 0;
        }
        if (name == "args_get") {
            // The text and its closing zero byte go to the buffer at argument 1, 7 bytes for
            // `module`, as args_sizes_get announces; the pointer list at argument 0 then gets that
            // buffer's address as its single entry.
            const auto text = memory.range(arg32(1), argument.size() + 1);
            std::memcpy(text.data(), argument.data(), argument.size());
            text[argument.size()] = 0;
            memory.put32(arg32(0), arg32(1));
            return 0;
        }
        if (name == "environ_sizes_get") {
            memory.put32(arg32(0), 0);
            memory.put32(arg32(1), 0);
            return 0;
        }
        if (name == "environ_get") return 0;
        if (name == "clock_res_get") {
            if (arg32(0) > 3) return errno_of(Errno::inval);
            memory.put64(arg32(1), FixedClock::resolution);
            return 0;
        }
        if (name == "clock_time_get") {
            std::uint64_t now = 0;
            // Clock 0 is the wall clock and gives the fixed reading. Clocks 1 to 3 follow the
            // steady clock, so a module can still measure elapsed time. The precision in argument
            // 1 is not used.
            if (arg32(0) == 0) {
                now = clock_.now();
            } else if (arg32(0) <= 3) {
                now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            } else {
                return errno_of(Errno::inval);
            }
            memory.put64(arg32(2), now);
            return 0;
        }
        if (name == "random_get") {
            random_.fill(memory.range(arg32(0), arg32(1)));
            return 0;
        }
        if (name == "fd_write" || name == "fd_read") {
            const std::uint32_t fd = arg32(0);
            const bool write = name == "fd_write";
            if (write ? (fd != 1 && fd != 2) : fd != 0) return errno_of(Errno::badf);
            std::uint64_t done = 0;
            for (std::uint32_t i = 0; i < arg32(2); ++i) {
                // A buffer entry is 8 bytes, an address and then a length. With the list at 1000,
                // entry 2 has its address at 1016 and its length at 1020.
                const std::uint64_t entry = std::uint64_t(arg32(1)) + 8ULL * i;
                const auto buffer = memory.range(memory.u32(entry), memory.u32(entry + 4));
                if (write) {
                    Capture& capture = fd == 1 ? out_ : err_;
                    if (!capture.append({reinterpret_cast<const char*>(buffer.data()), buffer.size()}))
                        return errno_of(Errno::nospc);
                    done += buffer.size();
                } else {
                    // A read hands out at most what remains of the request. With 10 bytes left and
                    // two buffers of 8, it copies 8 and then 2, stops and reports 10; the next
                    // read reports 0, which means end of input.
                    const std::size_t n = std::min(buffer.size(), request_.size() - read_);
                    std::memcpy(buffer.data(), request_.data() + read_, n);
                    read_ += n;
                    done += n;
                    if (n < buffer.size()) break;
                }
            }
            memory.put32(arg32(3), done);
            return 0;
        }
        if (name == "fd_fdstat_get") {
            if (arg32(0) > 2) return errno_of(Errno::badf);
            const auto stat = memory.range(arg32(1), 24);
            std::memset(stat.data(), 0, stat.size());
            stat[0] = 2;  // a character device
            // Rights: read (bit 1) for input, write (bit 6) for the outputs.
            memory.put64(std::uint64_t(arg32(1)) + 8, arg32(0) == 0 ? 1u << 1 : 1u << 6);
            return 0;
        }
        if (name == "fd_close" || name == "fd_sync" || name == "fd_datasync")
            return arg32(0) <= 2 ? 0 : errno_of(Errno::badf);
        if (name == "fd_seek" || name == "fd_tell") return arg32(0) <= 2 ? errno_of(Errno::spipe) : errno_of(Errno::badf);
        if (name == "fd_prestat_get" || name == "fd_prestat_dir_name") return errno_of(Errno::badf);
        if (name == "poll_oneoff") return poll_oneoff(args, bytes);
        if (name == "sched_yield") return 0;
        // The prefix tests come after the named cases, which they would otherwise catch. What
        // passes both, such as proc_raise and the sock_ functions, gets nosys.
        if (name.starts_with("fd_")) return arg32(0) <= 2 ? errno_of(Errno::notcapable) : errno_of(Errno::badf);
        if (name.starts_with("path_")) return errno_of(Errno::notcapable);
        return errno_of(Errno::nosys);
    } catch (const Fault&) {
        return errno_of(Errno::fault);
    }
}

// Standard input and output are always ready, so any subscription to them
// answers at once; otherwise the call sleeps until the earliest clock
// subscription is due. The run's deadline covers the sleep: a sleep it
// falls into lasts up to the deadline and ends the run, never reported as
// done. The wall clock stands still, so an absolute time on it counts from
// its fixed reading.
std::int32_t Context::poll_oneoff(std::span<const std::uint64_t> args, std::span<std::uint8_t> bytes) {
    using Clock = std::chrono::steady_clock;
    constexpr std::uint64_t subscription_size = 48, event_size = 32;
    const Memory memory(bytes);
    const std::uint64_t in = static_cast<std::uint32_t>(args[0]), out = static_cast<std::uint32_t>(args[1]);
    const std::uint64_t count = static_cast<std::uint32_t>(args[2]);
    if (count == 0) return errno_of(Errno::inval);
    // The input, output and count ranges are checked before anything is written or slept on. The
    // products cannot overflow 64 bits, as count is below 2^32 and the sizes are small.
    memory.range(in, count * subscription_size);
    memory.range(out, count * event_size);
    const std::uint64_t events_at = static_cast<std::uint32_t>(args[3]);
    memory.range(events_at, 4);

    std::uint64_t events = 0;
    auto event = [&](std::uint64_t userdata, Errno error, std::uint8_t type, std::uint64_t nbytes) {
        // Events are packed from the start of the output, the second at out + 32, whichever
        // subscriptions they belong to. One subscription yields at most one event, so the range
        // checked above is enough.
        const std::uint64_t at = out + events++ * event_size;
        std::memset(memory.range(at, event_size).data(), 0, event_size);
        memory.put64(at, userdata);
        memory.put(at + 8, static_cast<std::uint16_t>(error), 2);
        memory.put(at + 10, type, 1);
        memory.put64(at + 16, nbytes);
    };
    auto u64_at = [&](std::uint64_t at) { return memory.u32(at) | std::uint64_t(memory.u32(at + 4)) << 32; };

    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> earliest;
    std::vector<std::pair<Clock::time_point, std::uint64_t>> clocks;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = in + i * subscription_size;
        const std::uint64_t userdata = u64_at(at);
        const std::uint8_t type = memory.range(at + 8, 1)[0];
        if (type == 0) {
            const std::uint32_t id = memory.u32(at + 16);
            const std::uint64_t timeout = u64_at(at + 24);
            const bool absolute = memory.range(at + 40, 1)[0] & 1;
            if (id > 3) {
                event(userdata, Errno::inval, type, 0);
                continue;
            }
            std::uint64_t wait = timeout;
            if (absolute) {
                const std::uint64_t reading = id == 0 ? clock_.now()
                                                      : static_cast<std::uint64_t>(now.time_since_epoch().count());
                // A time already past waits 0: with a reading of 1000, an absolute 1500 waits 500
                // and an absolute 900 waits 0.
                wait = timeout > reading ? timeout - reading : 0;
            }
            // The cap keeps a huge unsigned timeout from turning negative as signed nanoseconds,
            // and the comparison on the next line keeps the addition from running past the largest
            // time point.
            const auto span = std::chrono::nanoseconds(std::min<std::uint64_t>(wait, INT64_MAX / 2));
            const Clock::time_point due = span > Clock::time_point::max() - now ? Clock::time_point::max() : now + span;
            clocks.emplace_back(due, userdata);
            if (!earliest || due < *earliest) earliest = due;
        } else if (type == 1 || type == 2) {
            const std::uint32_t fd = memory.u32(at + 16);
            if (type == 1 ? fd != 0 : fd != 1 && fd != 2) event(userdata, Errno::badf, type, 0);
            else event(userdata, Errno::success, type, type == 1 ? request_.size() - read_ : 0);
        } else {
            event(userdata, Errno::inval, type, 0);
        }
    }
    // A stream event or an error answer returns at once, and clock subscriptions are then not
    // reported, even those already due.
    if (events == 0 && earliest) {
        const auto sleep = sleep_ ? sleep_ : [](Clock::time_point t) { std::this_thread::sleep_until(t); };
        if (deadline_ && *deadline_ < *earliest) {
            if (*deadline_ > now) sleep(*deadline_);
            return deadline_passed;
        }
        if (*earliest > now) sleep(*earliest);
        // A replaced sleep may return at once, so the time is taken as at least the earliest due
        // time; otherwise there might be no event to write. Clocks that fell due during the sleep
        // are reported too.
        const Clock::time_point after = std::max(Clock::now(), *earliest);
        for (const auto& [due, userdata] : clocks)
            if (due <= after) event(userdata, Errno::success, 0, 0);
    }
    memory.put32(events_at, events);
    return 0;
}

}  // namespace cv_wasm::wasi
