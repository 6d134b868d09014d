#include <cmath>

#include <toml++/toml.h>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/importing.hpp"
#include "cv-spec/parse.hpp"
#include "cv-spec/toml_depth.hpp"
#include "cv-spec/toml_read.hpp"

namespace cv_spec::importing {

using nlohmann::json;

namespace {

// Inputs keep every value the reader gives; depth is bounded by the reader
// (nested arrays and inline tables) and by the scan before it (headers and
// dotted keys). Texts move out of the reader's tree, which is dropped next.
json to_json(toml::node& value) {
    switch (value.type()) {
        case toml::node_type::string: return json(std::move(value.as_string()->get()));
        case toml::node_type::integer: {
            const std::int64_t n = value.as_integer()->get();
            if (n >= 0) return json(static_cast<std::uint64_t>(n));
            return json(n);
        }
        case toml::node_type::floating_point: return json(value.as_floating_point()->get());
        case toml::node_type::boolean: return json(value.as_boolean()->get());
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return json(parse::datetime_text(value));
        case toml::node_type::array: {
            toml::array& elements = *value.as_array();
            json out = json::array();
            auto& items = out.get_ref<json::array_t&>();
            items.reserve(elements.size());
            for (toml::node& element : elements) items.push_back(to_json(element));
            return out;
        }
        case toml::node_type::table: {
            json out = json::object();
            auto& entries = out.get_ref<json::object_t&>();
            // The reader keeps keys in byte order too, so each goes at the end.
            for (auto& [key, entry] : *value.as_table()) {
                entries.emplace_hint(entries.end(), std::string(key.str()), to_json(entry));
            }
            return out;
        }
        case toml::node_type::none: break;
    }
    return json();
}

[[noreturn]] void not_toml(std::string_view source, std::string cause) {
    cv_core::Error e(std::move(cause));
    e.add_context(cv_core::text::fill("{}: not valid TOML", {source}));
    throw e;
}

}  // namespace

json read_toml(std::string_view source, std::string_view text) {
    if (toml_depth::exceeds(text, toml_depth::guard_depth)) {
        not_toml(source, cv_core::text::fill("nesting deeper than {}", {std::to_string(toml_depth::guard_depth)}));
    }
    toml::table document;
    try {
        document = toml_read::parse(text);
    } catch (const toml::parse_error& e) {
        const toml::source_position& at = e.source().begin;
        std::string cause = parse::reader_message(e.description());
        if (at.line != 0) {
            cause += cv_core::text::fill(" at line {}, column {}", {std::to_string(at.line), std::to_string(at.column)});
        }
        not_toml(source, std::move(cause));
    }
    return to_json(document);
}

}  // namespace cv_spec::importing
