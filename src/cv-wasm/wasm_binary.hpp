#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the host reads and changes in a module's binary before the engine
// sees it: the engine enforces a memory's declared maximum but offers no
// limit of its own, and knows nothing of WASI preview 1.
namespace cv_wasm::wasm_binary {

struct Prepared {
    // False when the sections could not be read; the engine then judges the
    // original bytes and the rest is empty.
    bool readable = false;
    // A part of the module as prepared: `size` bytes at `at` of the module
    // read, or of `rewritten`.
    struct Piece {
        bool rewritten = false;
        std::size_t at = 0;
        std::size_t size = 0;
    };
    // The module with memory 0's maximum lowered to the host's limit, as
    // parts of the module read and of `rewritten` (the sections changed),
    // so that the module is never copied whole. The code section's body is
    // a part of its own.
    std::vector<Piece> pieces;
    std::string rewritten;
    // An import that preview 1 does not provide or whose type differs,
    // named in the text.
    std::optional<std::string> import_error;
    // Why instantiation will be refused: a larger initial memory, a second
    // memory, a fifth table.
    std::optional<std::string> refusal;
    // The size in bytes of the largest function body.
    std::size_t largest_function = 0;

    // The pieces over `module`, the bytes that were prepared.
    std::vector<std::string_view> chunks(std::string_view module) const;
    // The prepared module in one text.
    std::string joined(std::string_view module) const;
};

// Reads `module` and prepares it for a run with at most `max_memory` bytes
// of linear memory.
Prepared prepare(std::string_view module, std::size_t max_memory);

}  // namespace cv_wasm::wasm_binary
