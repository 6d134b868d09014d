#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-core/types.hpp"
#include "cv-vector/import.hpp"

namespace cv_vector::vector {

using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;
namespace importing = cv_spec::importing;

namespace {

bool is_section(std::string_view key) {
    return key == "sources" || key == "transforms" || key == "sinks" || key == "enrichment_tables";
}

bool is_not_imported(std::string_view key) {
    return key == "api" || key == "provider" || key == "secret" || key == "tests";
}

// Vector component types are snake_case words; anything else cannot name
// a component kind and would only make a malformed instance key.
bool is_type_name(std::string_view type) {
    for (char c : type) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

struct Component {
    std::string section;
    std::string id;  // after renaming
    json table;
};

// "inputs" name components by id, optionally with ".output" (router.errors);
// renamed ids are followed, everything else is left as written, since it may
// name a component of another file.
void follow_renames(json& inputs, const std::map<std::string, std::string>& renamed) {
    if (inputs.is_string()) inputs = json::array({std::move(inputs)});
    if (!inputs.is_array()) return;
    for (json& input : inputs) {
        if (!input.is_string()) continue;
        const std::string& text = input.get_ref<const std::string&>();
        const std::size_t dot = text.find('.');
        const auto found = renamed.find(text.substr(0, dot));
        if (found == renamed.end()) continue;
        input = dot == std::string::npos ? found->second : fill("{}.{}", {found->second, text.substr(dot + 1)});
    }
}

// TOML integers are signed 64-bit; JSON and YAML inputs may hold more.
// `where` grows and shrinks with the walk, so a large layer costs no
// allocation per value.
void check_representable(const json& value, std::string& where) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        Error e(fill("{}: integer {} is beyond the signed 64-bit range",
                     {where, std::to_string(value.get<std::uint64_t>())}));
        e.add_context("not representable as TOML");
        throw e;
    }
    const std::size_t length = where.size();
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            where.append("[").append(std::to_string(i)).append("]");
            check_representable(value[i], where);
            where.resize(length);
        }
    } else if (value.is_object()) {
        for (const auto& [key, entry] : value.items()) {
            where.append(".").append(key);
            check_representable(entry, where);
            where.resize(length);
        }
    }
}

std::string layer_name(std::string_view source) {
    const std::string stem = importing::file_stem(source).value_or("vector");
    return "imported-" + importing::normalize(stem, ".");
}

}  // namespace

json strip_nulls(json value) {
    importing::strip_nulls(value);
    return value;
}

ImportedLayer convert_config(std::string_view source, json configuration, const ImportOptions& options) {
    std::vector<std::string> warnings;
    std::vector<Component> components;
    std::map<std::string, std::string> renamed;
    json globals = json::object();

    // Pass 1: sort the top level out and give every component its final id,
    // so that pass 2 can follow renames whichever section comes first.
    for (auto& [key, value] : configuration.items()) {
        if (is_not_imported(key)) {
            warnings.push_back(fill("top-level {} is not imported", {key}));
        } else if (!is_section(key)) {
            globals[key] = std::move(value);
        } else if (!value.is_object()) {
            warnings.push_back(fill("{} is not a table; skipped", {key}));
        } else {
            for (auto& [id, table] : value.items()) {
                if (!table.is_object()) {
                    warnings.push_back(fill("{}.{} is not a table; skipped", {key, id}));
                    continue;
                }
                std::string new_id = importing::normalize(id, "_");
                if (new_id.empty() || new_id.starts_with("corvane")) new_id = "c_" + new_id;
                if (new_id != id) {
                    warnings.push_back(fill("{}.{}: renamed to {} (component ids are [a-z0-9_-]; corvane* is reserved)",
                                            {key, id, new_id}));
                    renamed[id] = new_id;
                }
                components.push_back({key, std::move(new_id), std::move(table)});
            }
        }
    }

    // Pass 2: components become instances.
    json instances = json::object();
    for (Component& component : components) {
        json type;
        if (auto found = component.table.find("type"); found != component.table.end()) {
            type = std::move(*found);
            component.table.erase(found);
        }
        if (!type.is_string()) {
            warnings.push_back(fill("{}.{} has no type; skipped", {component.section, component.id}));
            continue;
        }
        const std::string& type_name = type.get_ref<const std::string&>();
        if (!is_type_name(type_name)) {
            warnings.push_back(
                fill("{}.{}: type {} not supported; skipped", {component.section, component.id, type_name}));
            continue;
        }
        if (auto inputs = component.table.find("inputs"); inputs != component.table.end()) {
            follow_renames(*inputs, renamed);
        }
        const std::string key = fill("{}.{}.{}", {component.section, type_name, component.id});
        // Ids that differ only in case or punctuation meet here; the later
        // one wins, as Vector's own last-key-wins reading would have it, but
        // the loss is said out loud.
        if (instances.contains(key)) {
            warnings.push_back(fill("{}: {} appears twice; the later one is kept", {source, key}));
        }
        instances[key] = json{{"options", std::move(component.table)}};
    }

    if (!globals.empty()) instances["settings.global"] = json{{"options", std::move(globals)}};
    if (instances.empty()) throw Error(fill("{}: no components or global options", {source}));

    ImportedLayer layer;
    layer.source = std::string(source);
    for (const auto& [key, unused] : instances.items()) layer.instances.push_back(key);

    const std::string name = layer_name(source);
    json document = importing::layer_document(name, source, options, cv_core::AgentKind::Vector);
    document["spec"]["instances"] = std::move(instances);
    importing::strip_nulls(document);
    for (const auto& [key, instance] : document["spec"]["instances"].items()) {
        std::string where = key;
        check_representable(instance, where);
    }

    layer.path = importing::layer_path(options.prefix, name);
    layer.content = importing::check_and_warn(layer.path, document, warnings);
    layer.warnings = std::move(warnings);
    return layer;
}

}  // namespace cv_vector::vector
