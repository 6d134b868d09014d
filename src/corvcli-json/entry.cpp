// simdjson behind a plain C interface (va-deveziru/json_abi.hpp): checks a
// whole text first, then hands it over event by event.
#include <simdjson.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "va-deveziru/json_abi.hpp"

struct corvcli_json_reader {
    explicit corvcli_json_reader(std::size_t depth) : max_depth(depth) {}
    ~corvcli_json_reader() {
        if (padded != nullptr) ::munmap(padded, padded_size);
    }

    simdjson::dom::parser parser;
    std::size_t max_depth;
    // simdjson reads a few bytes past the end of a text, so each text is
    // copied into room kept from one text to the next: a mapping of its
    // own, in huge pages where the system allows it, since a page of a
    // hundred megabytes in small pages costs a fault every four kilobytes.
    char* padded = nullptr;
    std::size_t padded_size = 0;
};

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

bool hand_over(element value, const corvcli_json_events& on, void* context) {
    switch (value.type()) {
        case element_type::OBJECT: {
            if (!on.start_object(context)) return false;
            for (auto field : simdjson::dom::object(value)) {
                if (!on.key(context, field.key.data(), field.key.size())) return false;
                if (!hand_over(field.value, on, context)) return false;
            }
            return on.end_object(context) != 0;
        }
        case element_type::ARRAY: {
            if (!on.start_array(context)) return false;
            for (element item : simdjson::dom::array(value))
                if (!hand_over(item, on, context)) return false;
            return on.end_array(context) != 0;
        }
        case element_type::STRING: {
            const std::string_view text(value);
            return on.string(context, text.data(), text.size()) != 0;
        }
        case element_type::INT64: return on.signed_integer(context, std::int64_t(value)) != 0;
        case element_type::UINT64: return on.unsigned_integer(context, std::uint64_t(value)) != 0;
        case element_type::DOUBLE: return on.floating(context, double(value)) != 0;
        case element_type::BOOL: return on.boolean(context, bool(value) ? 1 : 0) != 0;
        case element_type::NULL_VALUE: return on.null_value(context) != 0;
    }
    return false;
}

// Room for `size` bytes of padded text; false when there is no memory.
bool make_room(corvcli_json_reader& reader, std::size_t size) {
    if (size <= reader.padded_size) return true;
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    // Room to spare, as for the parser: the texts of one run differ a
    // little in size.
    const std::size_t room = (std::max<std::size_t>(size + size / 8, huge_page) + huge_page - 1) & ~(huge_page - 1);
    void* mapped = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return false;
#if defined(MADV_HUGEPAGE)
    ::madvise(mapped, room, MADV_HUGEPAGE);
#endif
    if (reader.padded != nullptr) ::munmap(reader.padded, reader.padded_size);
    reader.padded = static_cast<char*>(mapped);
    reader.padded_size = room;
    return true;
}

corvcli_json_reader* reader_new(std::size_t max_depth) {
    try {
        return new corvcli_json_reader(max_depth);
    } catch (...) {
        return nullptr;
    }
}

void reader_free(corvcli_json_reader* reader) { delete reader; }

int walk(corvcli_json_reader* reader, const char* text, std::size_t size, const corvcli_json_events* events,
         void* context) {
    try {
        auto& parser = reader->parser;
        if (size > parser.capacity() || parser.max_depth() != reader->max_depth) {
            // Room to spare: the texts of one run differ a little in size,
            // and making room for each larger one would waste the room before.
            if (parser.allocate(std::max<std::size_t>(size + size / 8, 1 << 16), reader->max_depth) !=
                simdjson::SUCCESS)
                return corvcli_json_refused;
        }
        if (!make_room(*reader, size + simdjson::SIMDJSON_PADDING)) return corvcli_json_refused;
        std::memcpy(reader->padded, text, size);
        std::memset(reader->padded + size, ' ', simdjson::SIMDJSON_PADDING);
        element root;
        if (parser.parse(reader->padded, size, false).get(root) != simdjson::SUCCESS)
            return corvcli_json_refused;
        return hand_over(root, *events, context) ? corvcli_json_done : corvcli_json_stopped;
    } catch (...) {
        return corvcli_json_refused;
    }
}

const corvcli_json_api api = {va_deveziru::json_abi::version, reader_new, reader_free, walk};

}  // namespace

extern "C" __attribute__((visibility("default"))) const corvcli_json_api* corvcli_json_entry(void) { return &api; }
