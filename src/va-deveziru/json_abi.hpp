#pragma once

#include <cstddef>
#include <cstdint>

// The boundary between the program and corvcli-json, the shared object that
// holds simdjson. As with corvcli-js, only plain C data crosses it: the
// module carries the shared C++ runtime its library was built against, so no
// exception, allocator or standard type may pass.
extern "C" {

// What the module reads, handed over in the order of the text. A handler
// returns nonzero to go on and 0 to stop the walk. `context` is the one
// given to `walk`. Integers with a minus sign come as signed, any other
// integer that fits 64 signed bits as signed too, larger ones as unsigned.
struct corvcli_json_events {
    int (*null_value)(void* context);
    int (*boolean)(void* context, int value);
    int (*signed_integer)(void* context, std::int64_t value);
    int (*unsigned_integer)(void* context, std::uint64_t value);
    int (*floating)(void* context, double value);
    int (*string)(void* context, const char* data, std::size_t size);
    int (*key)(void* context, const char* data, std::size_t size);
    int (*start_object)(void* context);
    int (*end_object)(void* context);
    int (*start_array)(void* context);
    int (*end_array)(void* context);
};

// How a walk ended.
enum corvcli_json_walked {
    corvcli_json_done = 0,     // the whole text was valid and handed over
    corvcli_json_refused = 1,  // the text was not read (not JSON, too deep, too large a number...); nothing was handed over
    corvcli_json_stopped = 2,  // a handler returned 0
};

// A reader keeps its buffers from one text to the next.
struct corvcli_json_reader;

struct corvcli_json_api {
    int abi_version;
    // A reader that refuses texts nested deeper than `max_depth` arrays and
    // objects; null when there is no memory.
    corvcli_json_reader* (*reader_new)(std::size_t max_depth);
    void (*reader_free)(corvcli_json_reader* reader);
    // Reads `text` whole, then hands it over; a corvcli_json_walked.
    int (*walk)(corvcli_json_reader* reader, const char* text, std::size_t size, const corvcli_json_events* events,
                void* context);
};

// The module's one exported function.
typedef const corvcli_json_api* (*corvcli_json_entry_fn)(void);

}  // extern "C"

namespace va_deveziru::json_abi {
// Raised whenever the structures above change.
inline constexpr int version = 1;
inline constexpr const char* entry_symbol = "corvcli_json_entry";
}  // namespace va_deveziru::json_abi
