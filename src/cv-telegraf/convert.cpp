/*
 * Sorts the top-level tables of a Telegraf configuration into instances, tags and warnings, and
 * builds one layer document from them. convert_config parses the text and hands the result to
 * convert_document, which makes a single pass: [agent] becomes one instance, [global_tags] the
 * tags, and known sections go through add_section and add_instance. Option tables are moved out of
 * the document, which is used up by the pass. The finished layer is checked last, and its findings
 * join the warnings gathered on the way.
 */
#include "cv-telegraf/convert.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"

namespace cv_telegraf::telegraf {

namespace importing = cv_spec::importing;
using cv_core::text::fill;
using nlohmann::json;

namespace {

// What the conversion gathers before the layer document is built.
struct Gathered {
    json instances = json::object();
    // The counter to go on from for each "{base}.{suffix}": every smaller
    // one is taken, and keys are never given up, so the search for a free
    // key need not start again at 2 for every repeated plugin.
    std::map<std::string, int, std::less<>> next_counter;
    json tags = json::object();
    std::vector<std::string> warnings;
};

bool is_section(std::string_view key) {
    return std::find(std::begin(sections), std::end(sections), key) != std::end(sections);
}

// Telegraf's plugin names; an instance key made of anything else could not
// name a plugin the agent knows.
bool is_plugin_name(std::string_view name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

void add_tags(Gathered& out, const json& table) {
    for (const auto& [key, value] : table.items()) {
        // A string is taken without quotes; a value of another type, such as a number, becomes its
        // canonical text.
        out.tags[key] = value.is_string() ? value.get<std::string>() : cv_spec::canonical::write_value(value);
    }
}

// One table of a plugin: its instance key follows its alias when it has
// one, and counts on past the keys already taken.
void add_instance(Gathered& out, const std::string& base, json options) {
    std::optional<std::string> alias;
    if (auto it = options.find("alias"); it != options.end()) {
        if (it->is_string()) alias = it->get<std::string>();
        // The alias leaves the options whatever its type, but only a string one shapes the key.
        options.erase(it);
    }
    const std::string name = alias ? normalize_name(*alias, {"_"}) : std::string();
    std::string key = name.empty() ? base : base + "." + name;
    if (out.instances.contains(key)) {
        // Without an alias, repeated cpu inputs get inputs.cpu, inputs.cpu.2 and inputs.cpu.3;
        // with the alias "web" they get inputs.cpu.web and inputs.cpu.web-2.
        const std::string stem = base + "." + (alias ? name + "-" : std::string());
        // `next` refers into the map, so counting it up is remembered for the next table with this
        // stem. The loop still has to test each key, since an alias "2" may hold inputs.cpu.2
        // already.
        int& next = out.next_counter.try_emplace(stem, 2).first->second;
        do {
            key = stem + std::to_string(next++);
        } while (out.instances.contains(key));
    }
    if (alias && !key.ends_with(name)) out.warnings.push_back(fill("{}: alias {} was taken; renamed", {key, *alias}));
    out.instances[key] = json{{"options", std::move(options)}};
}

void add_section(Gathered& out, const std::string& section, json& plugins) {
    for (auto& [plugin, value] : plugins.items()) {
        // [[inputs.cpu]] arrives as an array and [inputs.cpu] as an object; both become a list of
        // tables, pointed to rather than copied so that they can be moved out below.
        std::vector<json*> tables;
        if (value.is_array()) {
            for (json& element : value) {
                if (element.is_object()) tables.push_back(&element);
            }
        } else if (value.is_object()) {
            tables.push_back(&value);
        } else {
            out.warnings.push_back(fill("{}.{} is not a table; skipped", {section, plugin}));
            continue;
        }
        if (!is_plugin_name(plugin)) {
            out.warnings.push_back(fill("{}.{}: plugin name not supported; skipped", {section, plugin}));
            continue;
        }
        const std::string base = section + "." + plugin;
        for (json* table : tables) add_instance(out, base, std::move(*table));
    }
}

}  // namespace

std::string normalize_name(std::string_view text, std::initializer_list<std::string_view> extra) {
    std::string kept;
    for (std::string_view c : extra) kept += c;
    return importing::normalize(text, kept);
}

ImportedLayer convert_config(std::string_view source, std::string name, std::string_view text,
                             const ImportOptions& options) {
    return convert_document(source, std::move(name), importing::read_toml(source, text), options);
}

ImportedLayer convert_document(std::string_view source, std::string name, json document,
                               const ImportOptions& options) {
    Gathered gathered;
    for (auto& [key, value] : document.items()) {
        if (key == "agent" && value.is_object()) {
            // Cannot clash with a plugin's key, because those begin with one of the section names
            // and "settings" is none of them.
            gathered.instances["settings.agent"] = json{{"options", std::move(value)}};
        } else if (key == "global_tags" && value.is_object()) {
            add_tags(gathered, value);
        } else if (is_section(key) && value.is_object()) {
            add_section(gathered, key, value);
        } else {
            gathered.warnings.push_back(fill("top-level {} is not imported", {key}));
        }
    }
    // Warnings alone make no layer: a configuration whose entries were all skipped fails here as
    // well.
    if (gathered.instances.empty() && gathered.tags.empty()) {
        throw cv_core::Error(fill("{}: no plugins, [agent] or [global_tags]", {source}));
    }

    json layer = importing::layer_document(name, source, options, cv_core::AgentKind::Telegraf);
    if (!gathered.tags.empty()) layer["spec"]["tags"] = std::move(gathered.tags);
    std::vector<std::string> instances;
    // The keys are copied first, since the next statement moves the instances into the layer.
    for (const auto& [key, value] : gathered.instances.items()) instances.push_back(key);
    layer["spec"]["instances"] = std::move(gathered.instances);

    // A path set in the options wins over the one made from prefix and name.
    std::string path = options.path.empty() ? importing::layer_path(options.prefix, name) : options.path;
    // Has to run before the warnings are moved into the result, as it is handed the list to add
    // to.
    std::string content = importing::check_and_warn(path, layer, gathered.warnings);
    return ImportedLayer{std::string(source), std::move(path), std::move(content), std::move(instances),
                         std::move(gathered.warnings)};
}

}  // namespace cv_telegraf::telegraf
