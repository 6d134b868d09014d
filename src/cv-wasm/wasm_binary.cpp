/*
 * Reads a WebAssembly module section by section before the engine gets it and finds out whether
 * its imports can be met and its memory and tables fit the limits. prepare() writes the memory
 * section anew with a maximum and records the module as a list of pieces, taken either from the
 * caller's bytes or from the rewritten text. chunks() and joined() put those pieces in order again
 * and must be given the same module bytes that prepare() read. Malformed input ends the walk
 * through an exception and gives an empty Prepared.
 */
#include "cv-wasm/wasm_binary.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cv-core/varint.hpp"
#include "cv-wasm/wasi.hpp"

namespace cv_wasm::wasm_binary {
namespace {

constexpr std::uint64_t page = 65536;
constexpr std::size_t max_tables = 4;

struct Malformed {};

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool done() const { return at_ == bytes_.size(); }
    std::size_t at() const { return at_; }
    std::uint8_t byte() {
        if (at_ >= bytes_.size()) throw Malformed{};
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    // Seven bits come from each byte, lowest group first, and a clear top bit ends the number: the
    // bytes 0x80 0x02 give 0 + (2 << 7) = 256.
    std::uint64_t leb(int bits = 32) {
        std::uint64_t value = 0;
        for (int shift = 0; shift < bits + 7; shift += 7) {
            const std::uint8_t b = byte();
            value |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80)) return value;
        }
        throw Malformed{};
    }
    std::string_view take(std::uint64_t n) {
        // at_ never passes the end, so the subtraction cannot wrap, whatever length the module
        // claims.
        if (n > bytes_.size() - at_) throw Malformed{};
        const auto out = bytes_.substr(at_, n);
        at_ += n;
        return out;
    }
    std::string_view name() { return take(leb()); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

struct Limits {
    std::uint8_t flags = 0;
    std::uint64_t min = 0;
    std::optional<std::uint64_t> max;
};

Limits read_limits(Reader& r) {
    Limits l;
    // Bit 0 says that a maximum follows and bit 2 that the numbers are 64-bit. The bytes 1, 2, 16
    // read as a minimum of 2 and a maximum of 16.
    l.flags = r.byte();
    if (l.flags > 7) throw Malformed{};
    const int bits = (l.flags & 4) ? 64 : 32;
    l.min = r.leb(bits);
    if (l.flags & 1) l.max = r.leb(bits);
    return l;
}

struct FuncType {
    std::string params;
    std::string results;
};

// Gives the parameter letters as WebAssembly type bytes, so they compare directly with FuncType:
// `iIi` becomes 0x7f 0x7e 0x7f.
std::string signature_text(std::string_view preview1_params) {
    std::string out;
    for (char c : preview1_params) out += c == 'I' ? '\x7e' : '\x7f';
    return out;
}

// Returns an empty string when the import can be met. A function whose type index was out of range
// arrives without a type and counts as incompatible; an import that is not a function, or that
// names another module, is unknown.
std::string check_import(std::string_view module, std::string_view name, std::uint8_t kind,
                         const std::optional<FuncType>& type) {
    const std::string named = "`" + std::string(module) + "::" + std::string(name) + "`";
    if (module == wasi::module_name && kind == 0) {
        for (const auto& f : wasi::functions()) {
            if (f.name != name) continue;
            const std::string results = f.name == "proc_exit" ? "" : "\x7f";
            if (type && type->params == signature_text(f.params) && type->results == results) return {};
            return "incompatible import type for " + named;
        }
    }
    return "unknown import: " + named + " has not been defined";
}

}  // namespace

Prepared prepare(std::string_view module, std::size_t max_memory) {
    Prepared out;
    // Whole pages, rounded down: 512 MiB gives 8192 pages.
    const std::uint64_t limit_pages = max_memory / page;
    try {
        Reader r(module);
        if (r.take(8) != std::string_view("\0asm\1\0\0\0", 8)) throw Malformed{};
        std::vector<FuncType> types;
        std::size_t memories = 0, tables = 0;
        // Parts of the module kept as they are; one kept `alone` is never
        // joined to the parts beside it.
        bool last_alone = false;
        // Neighbouring parts grow into one piece: bytes 0 to 8 and 8 to 20 become a single piece
        // of 20. A rewritten piece is not extended, since its position counts in another string.
        const auto keep = [&out, &last_alone](std::size_t at, std::size_t size, bool alone = false) {
            if (!alone && !last_alone && !out.pieces.empty() && !out.pieces.back().rewritten &&
                out.pieces.back().at + out.pieces.back().size == at)
                out.pieces.back().size += size;
            else
                out.pieces.push_back({false, at, size});
            last_alone = alone;
        };
        keep(0, 8);
        while (!r.done()) {
            const std::size_t start = r.at();
            const std::uint8_t id = r.byte();
            const std::uint64_t size = r.leb();
            const std::size_t body = r.at();
            // The section gets a reader of its own, so a count that is too large fails at the
            // section's end and does not run into the next one.
            Reader s(r.take(size));
            const std::string_view whole = module.substr(start, r.at() - start);
            if (id == 1) {
                for (auto n = s.leb(); n > 0; --n) {
                    if (s.byte() != 0x60) throw Malformed{};
                    FuncType t;
                    t.params = s.take(s.leb());
                    t.results = s.take(s.leb());
                    types.push_back(std::move(t));
                }
            } else if (id == 2) {
                for (auto n = s.leb(); n > 0; --n) {
                    const auto mod = s.name();
                    const auto name = s.name();
                    const std::uint8_t kind = s.byte();
                    std::optional<FuncType> type;
                    if (kind == 0) {
                        const auto index = s.leb();
                        if (index < types.size()) type = types[index];
                    } else if (kind == 1) {
                        s.byte();
                        read_limits(s);
                        ++tables;
                    } else if (kind == 2) {
                        read_limits(s);
                        ++memories;
                    } else if (kind == 3) {
                        s.byte();
                        s.byte();
                    } else {
                        s.byte();  // a tag
                        s.leb();
                    }
                    auto problem = check_import(mod, name, kind, type);
                    // The first problem is the one reported; the walk goes on, since the later
                    // sections are still needed.
                    if (!problem.empty() && !out.import_error) out.import_error = std::move(problem);
                }
            } else if (id == 4) {
                for (auto n = s.leb(); n > 0; --n) {
                    s.byte();
                    read_limits(s);
                    ++tables;
                }
            } else if (id == 10) {
                for (auto n = s.leb(); n > 0; --n) {
                    const auto size = s.leb();
                    s.take(size);
                    out.largest_function = std::max<std::size_t>(out.largest_function, size);
                }
                // The engine takes what comes before the code section's
                // body as one part and copies each part it is given into the
                // buffer of the stage it is in: the code's body and what
                // follows it (the data) go as parts of their own, so no
                // stage holds more than its own sections.
                keep(start, body - start);
                keep(body, size, true);
                continue;
            } else if (id == 5) {
                const auto count = s.leb();
                std::string content;
                cv_core::varint::append(content, count);
                for (std::uint64_t i = 0; i < count; ++i) {
                    Limits l = read_limits(s);
                    // Imported memories are counted already, so the cap applies just to the
                    // module's first memory, and only if it is 32-bit. With a limit of 8192 pages,
                    // a missing maximum becomes 8192, a maximum of 100 stays, and a minimum of
                    // 9000 is refused.
                    if (memories++ == 0 && !(l.flags & 4)) {
                        if (l.min > limit_pages) {
                            out.refusal = "memory minimum size of " + std::to_string(l.min) +
                                          " pages exceeds memory limits";
                        } else {
                            l.flags |= 1;
                            l.max = std::min(l.max.value_or(limit_pages), limit_pages);
                        }
                    }
                    content += static_cast<char>(l.flags);
                    cv_core::varint::append(content, l.min);
                    if (l.flags & 1) cv_core::varint::append(content, *l.max);
                }
                // Bytes left over would be lost in the rewritten section, so they make the module
                // malformed.
                if (!s.done()) throw Malformed{};
                // The section's size is worked out again because an added maximum lengthens it.
                // The piece stores an offset, not a view, as the string may still grow and move.
                const std::size_t at = out.rewritten.size();
                out.rewritten += static_cast<char>(id);
                cv_core::varint::append(out.rewritten, content.size());
                out.rewritten += content;
                out.pieces.push_back({true, at, out.rewritten.size() - at});
                continue;
            }
            keep(start, whole.size());
        }
        // An earlier refusal is kept, so the memory minimum comes before the memory count, and
        // that before the table count.
        if (!out.refusal && memories > 1)
            out.refusal = "memory count of " + std::to_string(memories) + " exceeds the limit of 1";
        if (!out.refusal && tables > max_tables)
            out.refusal = "table count of " + std::to_string(tables) + " exceeds the limit of " +
                          std::to_string(max_tables);
        out.readable = true;
    } catch (const Malformed&) {
        return Prepared{};
    }
    return out;
}

// The views point into `module` and into this object's rewritten text, so both must outlive them.
std::vector<std::string_view> Prepared::chunks(std::string_view module) const {
    std::vector<std::string_view> out;
    out.reserve(pieces.size());
    for (const Piece& piece : pieces)
        out.push_back((piece.rewritten ? std::string_view(rewritten) : module).substr(piece.at, piece.size));
    return out;
}

std::string Prepared::joined(std::string_view module) const {
    std::string out;
    for (std::string_view chunk : chunks(module)) out.append(chunk);
    return out;
}

}  // namespace cv_wasm::wasm_binary
