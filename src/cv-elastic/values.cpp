/*
 * Reshapes parsed JSON trees and turns finished ones into the text of spec files. The recursive
 * helpers change a tree in place, and the public functions around them take the tree by value and
 * hand it back, so a caller keeps its own copy unless it moves it in. Taking and setting at a
 * dotted path look for nested tables, so they expect a tree whose dotted keys have been expanded.
 * Rendering has a fixed order: nulls are dropped, then the tree is tested for values TOML cannot
 * hold, then it is checked under its kind.
 */
#include "cv-elastic/values.hpp"

#include <cstdint>
#include <limits>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-core/types.hpp"
#include "cv-spec/file.hpp"
#include "cv-spec/importing.hpp"
#include "cv-spec/yaml.hpp"

namespace cv_elastic::elastic {

using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;

namespace {

// Stores `value` under `key` of `table`, merging two tables one level deep.
void put_expanded(json& table, const std::string& key, json value) {
    auto held = table.find(key);
    if (held != table.end() && held->is_object() && value.is_object()) {
        // One level deep means that an inner table is replaced whole: {"a": {"x": 1}} merged with
        // {"a": {"y": 2}} ends as {"a": {"y": 2}}.
        for (auto& [k, v] : value.items()) (*held)[k] = std::move(v);
    } else {
        table[key] = std::move(value);
    }
}

// Why a value cannot be written as TOML, or nothing when every part can.
std::optional<std::string> toml_refusal(const json& value) {
    switch (value.type()) {
        case json::value_t::number_unsigned:
            // TOML integers are taken as signed 64-bit, so 9223372036854775807 passes and
            // 9223372036854775808 is the first one refused.
            if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return fill("the integer {} is beyond TOML's range", {std::to_string(value.get<std::uint64_t>())});
            }
            return std::nullopt;
        case json::value_t::binary: return std::string("binary data has no TOML form");
        case json::value_t::array:
            for (const json& element : value.get_ref<const json::array_t&>()) {
                if (auto why = toml_refusal(element)) return why;
            }
            return std::nullopt;
        case json::value_t::object:
            for (const auto& [key, element] : value.get_ref<const json::object_t&>()) {
                if (auto why = toml_refusal(element)) return why;
            }
            return std::nullopt;
        // Null passes here although TOML has no null, so callers must drop nulls first, as
        // render_file does.
        default: return std::nullopt;
    }
}

}  // namespace

json parse_yaml(std::string_view text, std::string_view label) {
    return cv_spec::yaml::read(text, label, cv_spec::yaml::Schema::beats);
}

namespace {

// Tables without a dotted key, the usual case, are kept and only their
// values visited; a table with one is rebuilt.
void expand_in_place(json& value) {
    if (value.is_array()) {
        for (json& element : value.get_ref<json::array_t&>()) expand_in_place(element);
        return;
    }
    if (!value.is_object()) return;
    auto& entries = value.get_ref<json::object_t&>();
    bool dotted = false;
    for (auto& [key, entry] : entries) {
        // Values are expanded before their own table is looked at, so any table merged further
        // down is already free of dotted keys.
        expand_in_place(entry);
        dotted = dotted || key.find('.') != std::string::npos;
    }
    if (!dotted) return;
    json out = json::object();
    auto& placed = out.get_ref<json::object_t&>();
    while (!entries.empty()) {
        // Taking the smallest key each time puts "a" ahead of "a.b", so {"a.b": 1, "a": {"c": 2}}
        // places the table first and then adds b to it. The extracted node owns key and value,
        // which keeps `key` valid while its path is walked.
        auto taken = entries.extract(entries.begin());
        const std::string& key = taken.key();
        // An entry that stays where it is moves over whole, key and all.
        if (key.find('.') == std::string::npos && !placed.contains(key)) {
            placed.insert(std::move(taken));
            continue;
        }
        json& entry = taken.mapped();
        json* current = &out;
        std::size_t start = 0;
        for (std::size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', start)) {
            json& next = (*current)[key.substr(start, dot - start)];
            // A missing piece arrives as null and becomes a table, and an earlier plain value
            // gives way to one: {"a": 5, "a.b": 1} ends as {"a": {"b": 1}}.
            if (!next.is_object()) next = json::object();
            current = &next;
            start = dot + 1;
        }
        put_expanded(*current, key.substr(start), std::move(entry));
    }
    value = std::move(out);
}

}  // namespace

json expand_dotted_keys(json value) {
    expand_in_place(value);
    return value;
}

std::optional<json> take_dotted(json& table, std::string_view key) {
    if (!table.is_object()) return std::nullopt;
    const std::size_t dot = key.find('.');
    // The last piece of the path is matched as a whole name. A member whose own name holds a dot
    // cannot be found, since the key is split at its first dot.
    if (dot == std::string_view::npos) {
        auto it = table.find(key);
        if (it == table.end()) return std::nullopt;
        json value = std::move(*it);
        table.erase(it);
        return value;
    }
    auto head = table.find(key.substr(0, dot));
    if (head == table.end() || !head->is_object()) return std::nullopt;
    std::optional<json> taken = take_dotted(*head, key.substr(dot + 1));
    // Runs after the recursion, so emptied tables vanish from the inside out: taking "a.b.c" from
    // {"a": {"b": {"c": 1}}} leaves {}. A table that was empty beforehand goes as well, even when
    // nothing was taken.
    if (head->empty()) table.erase(head);
    return taken;
}

void set_dotted(json& table, std::string_view key, json value) {
    if (!table.is_object()) return;
    const std::size_t dot = key.find('.');
    if (dot == std::string_view::npos) {
        table[std::string(key)] = std::move(value);
        return;
    }
    auto head = table.find(key.substr(0, dot));
    if (head == table.end()) head = table.emplace(std::string(key.substr(0, dot)), json::object()).first;
    // Unlike expand_in_place, an existing plain value wins here: setting "a.b" on {"a": 5} changes
    // nothing.
    if (!head->is_object()) return;
    set_dotted(*head, key.substr(dot + 1), std::move(value));
}

std::string normalize_name(std::string_view text) { return cv_spec::importing::normalize(text, ""); }

namespace {

void drop_nulls_in_place(json& value) {
    if (value.is_object()) {
        auto& entries = value.get_ref<json::object_t&>();
        // Nulls go before the descent, so a table that only becomes empty through it stays: {"a":
        // {"b": null}} ends as {"a": {}}.
        std::erase_if(entries, [](const auto& entry) { return entry.second.is_null(); });
        for (auto& [key, entry] : entries) drop_nulls_in_place(entry);
    } else if (value.is_array()) {
        auto& elements = value.get_ref<json::array_t&>();
        std::erase_if(elements, [](const json& element) { return element.is_null(); });
        for (json& element : elements) {
            // Handled apart because the plain descent would turn [{"k": null}] into [{}] and lose
            // the name k. An item with two null members does end as {}.
            if (element.is_object() && element.size() == 1 && element.begin()->is_null()) {
                element.begin()->operator=(json::object());
            } else {
                drop_nulls_in_place(element);
            }
        }
    }
}

}  // namespace

json drop_nulls(json value) {
    drop_nulls_in_place(value);
    return value;
}

namespace {

// Frees a tree from its leaves up. The JSON library's destructor first moves
// every nested value of a table or list onto a stack of its own, which costs
// about as much again as freeing them; the YAML reader bounds the depth.
void release(json& value) {
    if (value.is_object()) {
        auto& entries = value.get_ref<json::object_t&>();
        for (auto& [key, entry] : entries) release(entry);
        // The nested tables and lists are empty by now, so the library's destructor has nothing
        // left to stack.
        entries.clear();
    } else if (value.is_array()) {
        auto& elements = value.get_ref<json::array_t&>();
        for (json& element : elements) release(element);
        elements.clear();
    }
}

// A document released by `release` when it goes out of scope.
struct Released {
    json value;
    ~Released() { release(value); }
};

}  // namespace

SpecFile render_file(std::string path, json document, std::vector<std::string>& warnings) {
    // Held this way so that the tree is also freed by `release` when a throw below leaves the
    // function.
    const Released held{drop_nulls(std::move(document))};
    const json& cleaned = held.value;
    std::optional<std::string> refusal =
        cleaned.is_object() ? toml_refusal(cleaned) : std::optional<std::string>("the document is not a table");
    if (refusal) {
        Error e(std::move(*refusal));
        e.add_context("not representable as TOML");
        throw e;
    }
    // The kind stays Layer when the document has no `kind` or one that is not a string.
    cv_core::SpecKind kind = cv_core::SpecKind::Layer;
    if (auto it = cleaned.find("kind"); it != cleaned.end() && it->is_string()) {
        kind = cv_core::SpecKind::from_str(it->get<std::string>());
    }
    auto [checked, text] = cv_spec::file::check_document(path, cleaned, kind);
    // An accepted document returns the checker's own text. A refused one still yields a file, so
    // callers learn of the findings through `warnings` and not through an exception.
    if (checked.ok()) return SpecFile{std::move(path), std::move(*checked.value)};
    for (const cv_spec::Diagnostic& finding : checked.diagnostics) {
        warnings.push_back(cv_spec::importing::finding_warning(finding));
    }
    return SpecFile{std::move(path), std::move(text)};
}

}  // namespace cv_elastic::elastic
