#include "cv-spec/parse.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "cv-core/text.hpp"
#include "cv-spec/toml_depth.hpp"
#include "cv-spec/toml_read.hpp"

namespace cv_spec::parse {

using nlohmann::json;

namespace {

std::string two_digits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string date_text(const toml::date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(d.year), static_cast<int>(d.month),
                  static_cast<int>(d.day));
    return buf;
}

// Seconds always; a fraction only when there is one, without trailing zeros.
std::string time_text(const toml::time& t) {
    std::string out = two_digits(t.hour) + ":" + two_digits(t.minute) + ":" + two_digits(t.second);
    if (t.nanosecond != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(t.nanosecond));
        std::string fraction = buf;
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += "." + fraction;
    }
    return out;
}

std::string offset_text(const toml::time_offset& o) {
    if (o.minutes == 0) return "Z";
    int minutes = o.minutes;
    std::string sign = minutes < 0 ? "-" : "+";
    minutes = std::abs(minutes);
    return sign + two_digits(minutes / 60) + ":" + two_digits(minutes % 60);
}

[[noreturn]] void limit(std::string_view tmpl, std::size_t measured, std::size_t bound) {
    throw ParseError(cv_core::text::fill(tmpl, {std::to_string(measured), std::to_string(bound)}));
}

// The reader counts lines from 1 by line feeds; 0 means it knows no position.
std::optional<std::uint32_t> line_of(const toml::parse_error& e) {
    auto line = e.source().begin.line;
    if (line == 0) return std::nullopt;
    return static_cast<std::uint32_t>(line);
}

std::string too_deep() { return cv_core::text::fill("nesting deeper than {}", {std::to_string(max_depth)}); }

std::string too_long(std::size_t bytes) {
    return cv_core::text::fill("string of {} bytes, the limit is {}",
                               {std::to_string(bytes), std::to_string(max_string_bytes)});
}

constexpr std::string_view not_finite = "nan and inf are not allowed";

std::string too_many_keys() { return cv_core::text::fill("more than {} keys", {std::to_string(max_keys)}); }

struct ReadBackWalk {
    std::uint64_t keys = 0;
    std::optional<std::string> fault;
    bool known = true;
};

// Walks `value` as to_json_value walks what the reader gives back for its
// text, keeping the first fault, and gives up on anything whose text would
// not read back as the same tree or could stop the reader first.
void walk_read_back(const json& value, std::size_t depth, ReadBackWalk& walk) {
    if (!walk.known) return;
    if (depth > max_depth) {
        walk.known = false;  // the reader, or the scan before it, may stop first
        return;
    }
    // Only the first fault is kept, so later ones are not worded.
    auto fault = [&](auto message) {
        if (!walk.fault) walk.fault = message();
    };
    switch (value.type()) {
        case json::value_t::string: {
            const std::string& text = value.get_ref<const std::string&>();
            if (!cv_core::text::is_valid_utf8(text)) walk.known = false;
            if (text.size() > max_string_bytes) fault([&] { return too_long(text.size()); });
            return;
        }
        case json::value_t::number_unsigned:
            if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                walk.known = false;
            }
            return;
        case json::value_t::number_integer:
        case json::value_t::boolean: return;
        case json::value_t::number_float:
            if (!std::isfinite(value.get<double>())) fault([] { return std::string(not_finite); });
            return;
        case json::value_t::array:
            for (const json& element : value) walk_read_back(element, depth + 1, walk);
            return;
        case json::value_t::object:
            for (const auto& [key, entry] : value.get_ref<const json::object_t&>()) {
                if (!cv_core::text::is_valid_utf8(key)) walk.known = false;
                if (++walk.keys > max_keys) fault(too_many_keys);
                walk_read_back(entry, depth + 1, walk);
            }
            return;
        default: walk.known = false;  // null, binary, discarded
    }
}

}  // namespace

// The reader words its faults "Error while parsing {what}: {detail}"; in a
// diagnostic line, after its severity, that reads better as
// "invalid {what}: {detail}".
std::string reader_message(std::string_view description) {
    constexpr std::string_view prefix = "Error while parsing ";
    if (!description.starts_with(prefix)) return std::string(description);
    return "invalid " + std::string(description.substr(prefix.size()));
}

std::string datetime_text(const toml::node& value) {
    if (auto d = value.as_date()) return date_text(d->get());
    if (auto t = value.as_time()) return time_text(t->get());
    const toml::date_time& dt = value.as_date_time()->get();
    std::string out = date_text(dt.date) + "T" + time_text(dt.time);
    if (dt.offset) out += offset_text(*dt.offset);
    return out;
}

json to_json_value(toml::node& value, std::size_t depth, std::uint64_t& keys) {
    if (depth > max_depth) throw ParseError(too_deep());
    switch (value.type()) {
        case toml::node_type::string: {
            std::string& s = value.as_string()->get();
            if (s.size() > max_string_bytes) throw ParseError(too_long(s.size()));
            return json(std::move(s));
        }
        case toml::node_type::integer: {
            // Non-negative integers take the unsigned form, as a JSON reader
            // would give them, so every later reader sees one shape per number.
            std::int64_t n = value.as_integer()->get();
            if (n >= 0) return json(static_cast<std::uint64_t>(n));
            return json(n);
        }
        case toml::node_type::floating_point: {
            double d = value.as_floating_point()->get();
            // A JSON writer turns nan and inf into null, silently changing the value.
            if (!std::isfinite(d)) throw ParseError(std::string(not_finite));
            return json(d);
        }
        case toml::node_type::boolean: return json(value.as_boolean()->get());
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time:
            throw ParseError("datetime " + datetime_text(value) + " is not supported; quote it as a string");
        case toml::node_type::array: {
            toml::array& array = *value.as_array();
            json out = json::array();
            auto& elements = out.get_ref<json::array_t&>();
            elements.reserve(array.size());
            for (toml::node& element : array) elements.push_back(to_json_value(element, depth + 1, keys));
            return out;
        }
        case toml::node_type::table: {
            json out = json::object();
            auto& entries = out.get_ref<json::object_t&>();
            // The reader's tables keep their keys in the same byte order,
            // so each entry goes in at the end.
            for (auto&& [key, entry] : *value.as_table()) {
                if (++keys > max_keys) throw ParseError(too_many_keys());
                entries.emplace_hint(entries.end(), key.str(), to_json_value(entry, depth + 1, keys));
            }
            return out;
        }
        case toml::node_type::none: break;
    }
    throw ParseError("unsupported TOML value");
}

namespace {

// The type is asked once and the node taken as that type, without the
// reader's checked (virtual) conversions: this walk sees every node.
bool node_within_limits(const toml::node& value, std::size_t depth, std::uint64_t& keys) {
    if (depth > max_depth) return false;
    switch (value.type()) {
        case toml::node_type::string:
            return static_cast<const toml::value<std::string>&>(value).get().size() <= max_string_bytes;
        case toml::node_type::integer:
        case toml::node_type::boolean: return true;
        case toml::node_type::floating_point:
            return std::isfinite(static_cast<const toml::value<double>&>(value).get());
        case toml::node_type::array:
            for (const toml::node& element : static_cast<const toml::array&>(value)) {
                if (!node_within_limits(element, depth + 1, keys)) return false;
            }
            return true;
        case toml::node_type::table:
            for (auto&& [key, entry] : static_cast<const toml::table&>(value)) {
                if (++keys > max_keys || !node_within_limits(entry, depth + 1, keys)) return false;
            }
            return true;
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time:
        case toml::node_type::none: return false;
    }
    return false;
}

}  // namespace

bool within_limits(const toml::table& document) {
    std::uint64_t keys = 0;
    return node_within_limits(document, 0, keys);
}

toml::table read_table(std::string_view text) {
    if (text.size() > max_file_bytes) limit("file is {} bytes, the limit is {}", text.size(), max_file_bytes);
    // The TOML reader builds and frees dotted keys and table headers by
    // recursion, so a file of thousands of key segments would exhaust the
    // stack before the depth limit below is ever checked.
    if (toml_depth::exceeds(text, toml_depth::guard_depth)) {
        throw ParseError(too_deep());
    }
    try {
        return toml_read::parse(text);
    } catch (const toml::parse_error& e) {
        throw ParseError(reader_message(e.description()), line_of(e));
    }
}

json to_json(toml::table& document) {
    std::uint64_t keys = 0;
    return to_json_value(document, 0, keys);
}

json parse_toml(std::string_view text) {
    toml::table document = read_table(text);
    return to_json(document);
}

ReadBack read_back(const json& document) {
    ReadBackWalk walk;
    walk_read_back(document, 0, walk);
    if (!walk.known) return {false, std::nullopt};
    return {true, std::move(walk.fault)};
}

}  // namespace cv_spec::parse
