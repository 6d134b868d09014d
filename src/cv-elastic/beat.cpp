/*
 * Converts one Beat configuration into Elastic Agent terms by taking the settings it understands
 * out of the parsed tree one after another. The output becomes a route whose credentials are
 * secret references, global fields and tags become processors, and the inputs are gathered into a
 * list. What is still in the tree after that is reported as not imported, so every step that takes
 * settings must run before that report. The gathered inputs are then passed to convert_input with
 * a context that holds the short name, the processors and the route name.
 */
#include "cv-elastic/beat.hpp"

#include <array>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-elastic/input.hpp"
#include "cv-elastic/values.hpp"
#include "cv-spec/importing.hpp"

namespace cv_elastic::elastic {

using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;

namespace {

// An enabled output of another type gives a warning and no route.
constexpr std::array<std::string_view, 3> agent_outputs = {"elasticsearch", "logstash", "kafka"};
// Index and template settings: Elastic Agent writes data streams instead.
constexpr std::array<std::string_view, 4> dropped_settings = {"index", "indices", "template", "ilm"};
// Dotted names reach into nested tables. The order here is also the order in which a
// configuration's secrets are made.
constexpr std::array<std::string_view, 5> secret_settings = {"password", "api_key", "ssl.key_passphrase",
                                                             "sasl.password", "token"};

// Only an explicit boolean false disables. A missing `enabled`, the string "false" or a value that
// is not a table all count as enabled.
bool is_disabled(const json& value) {
    if (!value.is_object()) return false;
    auto enabled = value.find("enabled");
    return enabled != value.end() && enabled->is_boolean() && !enabled->get<bool>();
}

// `from` is a set of characters, not a substring: each character of `text` found in it becomes
// `to`, so the length stays the same.
std::string replaced(std::string text, std::string_view from, char to) {
    for (char& c : text) {
        if (from.find(c) != std::string_view::npos) c = to;
    }
    return text;
}

// The route of the configuration's output, its credentials made secrets.
std::optional<ImportedRoute> convert_output(json& root, const std::string& source, const std::string& route_name,
                                            std::vector<std::string>& secrets, std::vector<std::string>& warnings) {
    std::optional<json> output = take_dotted(root, "output");
    if (!output || !output->is_object()) return std::nullopt;
    std::vector<std::string> enabled;
    // A json object iterates in key order, not file order, so with both logstash and elasticsearch
    // enabled, elasticsearch is the one picked.
    for (const auto& [key, value] : output->items()) {
        if (!is_disabled(value)) enabled.push_back(key);
    }
    if (enabled.empty()) return std::nullopt;
    const std::string& name = enabled.front();
    if (enabled.size() > 1) {
        warnings.push_back(fill("{}: {} enabled outputs; only {} is imported",
                                {source, std::to_string(enabled.size()), name}));
    }
    if (std::find(agent_outputs.begin(), agent_outputs.end(), name) == agent_outputs.end()) {
        warnings.push_back(fill("{}: output.{} is not an Elastic Agent output; not imported", {source, name}));
        return std::nullopt;
    }
    json& settings = (*output)[name];
    // An output written with no settings below it is null, which is_disabled lets pass; it ends
    // here without a route.
    if (!settings.is_object()) return std::nullopt;
    // The switch has done its work in the choice above and is kept out of the route's output.
    settings.erase("enabled");
    for (std::string_view key : dropped_settings) {
        // erase returns how many keys it removed, so only settings that were present are warned
        // about.
        if (settings.erase(std::string(key)) > 0) {
            warnings.push_back(fill("{}: output.{}.{} is not imported: Elastic Agent writes data streams",
                                    {source, name, key}));
        }
    }
    for (std::string_view key : secret_settings) {
        std::optional<json> value = take_dotted(settings, key);
        if (!value) continue;
        // Route "imported-web" and key "ssl.key_passphrase" give
        // "imported_web_ssl_key_passphrase". The name depends on route and key alone, so
        // configurations with the same route name also share secret names.
        const std::string secret = replaced(route_name, "-.", '_') + "_" + replaced(std::string(key), ".", '_');
        // This only picks the wording of the warning; the value is dropped in both cases. The
        // string test comes first because get_ref throws on any other type.
        const bool reference =
            value->is_string() && value->get_ref<const std::string&>().size() >= 2 &&
            value->get_ref<const std::string&>().starts_with("${");
        warnings.push_back(fill("{}: output.{}.{} ({}) is now Secret {}: set its value",
                                {source, name, key,
                                 reference ? "a keystore or environment reference" : "a value in the file", secret}));
        // The reference goes back to the same dotted place the credential was taken from, so the
        // copy into route_output below carries it along with the plain settings.
        set_dotted(settings, key, json{{"secretRef", secret}});
        secrets.push_back(secret);
    }
    json route_output{{"type", name}};
    for (auto& [key, value] : settings.items()) route_output[key] = std::move(value);
    return ImportedRoute{route_name, std::move(route_output)};
}

// Processors run in list order, so the global fields and tags are put first and the
// configuration's own processors can already see them.
std::vector<json> global_processors(json& root) {
    std::vector<json> processors;
    if (std::optional<json> fields = take_dotted(root, "fields")) {
        if (fields->is_object()) {
            // Taken only alongside a table of fields; otherwise it stays in root and convert_beat
            // reports it as not imported.
            const std::optional<json> under_root = take_dotted(root, "fields_under_root");
            const bool top = under_root && under_root->is_boolean() && under_root->get<bool>();
            // An empty target puts the fields at the top level of the event, as fields_under_root
            // asks; otherwise they go below "fields".
            processors.push_back(
                json{{"add_fields", {{"target", top ? "" : "fields"}, {"fields", std::move(*fields)}}}});
        }
    }
    if (std::optional<json> tags = take_dotted(root, "tags"); tags && tags->is_array()) {
        processors.push_back(json{{"add_tags", {{"tags", std::move(*tags)}}}});
    }
    if (std::optional<json> own = take_dotted(root, "processors"); own && own->is_array()) {
        for (json& processor : *own) processors.push_back(std::move(processor));
    }
    return processors;
}

// Appends the inputs listed in the file first, then those of the included files in the given
// order. That order sets the positions convert_beat counts, and so the ids of inputs without one.
// Entries are not checked here, as convert_input skips those that are not tables.
void collect_filebeat(json& root, const BeatFile& beat, std::vector<CollectedInput>& inputs,
                      std::vector<std::string>& warnings) {
    if (std::optional<json> listed = take_dotted(root, "filebeat.inputs"); listed && listed->is_array()) {
        for (json& input : *listed) inputs.push_back({beat.name, std::move(input)});
    }
    if (std::optional<json> config = take_dotted(root, "filebeat.config.inputs"); config && config->is_object()) {
        for (const IncludedFile& file : beat.included) {
            json read = expand_dotted_keys(parse_yaml(file.text, file.name));
            // One included file of the wrong shape is skipped and the others still count, whereas
            // one that is not valid YAML ends the conversion in parse_yaml.
            if (!read.is_array()) {
                warnings.push_back(fill("{}: not a list of inputs; skipped", {file.name}));
                continue;
            }
            for (json& input : read) inputs.push_back({file.name, std::move(input)});
        }
        // With no included texts there is nothing to convert, so the user is told which path was
        // left out, or "?" if it is not a string.
        if (beat.included.empty()) {
            auto path = config->find("path");
            const std::string shown = path != config->end() && path->is_string() ? path->get<std::string>() : "?";
            warnings.push_back(
                fill("{}: filebeat.config.inputs ({}) are not imported; import the directory", {beat.name, shown}));
        }
    }
    // Modules come either as a list, with one warning for each named module, or as a table whose
    // path stands in for the names. Neither form produces inputs.
    for (std::string_view key : {"filebeat.modules", "filebeat.config.modules"}) {
        std::optional<json> modules = take_dotted(root, key);
        if (!modules) continue;
        std::vector<std::string> names;
        if (modules->is_array()) {
            for (const json& module : *modules) {
                if (!module.is_object()) continue;
                auto name = module.find("module");
                if (name != module.end() && name->is_string()) names.push_back(name->get<std::string>());
            }
        } else {
            // find is called only on a table; for any other value the fallback "modules.d" is
            // reported.
            auto path = modules->is_object() ? modules->find("path") : modules->end();
            names.push_back(modules->is_object() && path != modules->end() && path->is_string()
                                ? path->get<std::string>()
                                : std::string("modules.d"));
        }
        for (const std::string& name : names) {
            warnings.push_back(
                fill("{}: module {} needs its Elastic integration package; not imported", {beat.name, name}));
        }
    }
}

void collect_winlogbeat(json& root, const BeatFile& beat, std::vector<CollectedInput>& inputs) {
    std::optional<json> logs = take_dotted(root, "winlogbeat.event_logs");
    if (!logs || !logs->is_array()) return;
    for (json& log : *logs) {
        // convert_input treats an input without a type as `log`, so an event log not marked here
        // would be rewritten for filestream. The guard is needed because indexing a string or a
        // number by key throws.
        if (log.is_object()) log["type"] = "winlog";
        inputs.push_back({beat.name, std::move(log)});
    }
}

}  // namespace

// Any kind other than filebeat gives "winlogbeat", so a new BeatKind needs its own case here.
std::string_view beat_text(BeatKind kind) { return kind == BeatKind::filebeat ? "filebeat" : "winlogbeat"; }

BeatConversion convert_beat(BeatKind kind, const BeatFile& beat, bool prefix_ids, std::vector<std::string>& warnings) {
    // Expanding first makes `filebeat.inputs:` and a nested `inputs:` below `filebeat:` the same
    // to every step that follows.
    json root = expand_dotted_keys(parse_yaml(beat.text, beat.name));
    if (!root.is_object()) throw Error(fill("{}: the top level is not a table", {beat.name}));

    std::string stem = cv_spec::importing::file_stem(beat.name).value_or("");
    if (stem.empty()) stem = std::string(beat_text(kind));
    const std::string name = normalize_name(stem);
    const std::string route_name = "imported-" + name;

    BeatConversion result;
    // Must come before the context is built, since each input's use_output takes its name from
    // this route.
    result.route = convert_output(root, beat.name, route_name, result.secrets, warnings);
    if (!result.route) warnings.push_back(fill("{}: no output imported; attach a route to the layer", {beat.name}));

    InputContext context{name, prefix_ids, global_processors(root), std::nullopt};
    if (result.route) context.route = result.route->name;

    std::vector<CollectedInput> inputs;
    if (kind == BeatKind::filebeat) {
        collect_filebeat(root, beat, inputs, warnings);
    } else {
        collect_winlogbeat(root, beat, inputs);
    }

    // Reports go two levels deep at most: setup.kibana.host gives one warning for setup.kibana. A
    // plain value or an empty table is reported by its own key.
    for (const auto& [key, value] : root.items()) {
        if (value.is_object() && !value.empty()) {
            for (const auto& [entry, ignored] : value.items()) {
                warnings.push_back(fill("{}: {}.{} is not imported", {beat.name, key, entry}));
            }
        } else {
            warnings.push_back(fill("{}: {} is not imported", {beat.name, key}));
        }
    }

    std::size_t position = 0;
    for (CollectedInput& input : inputs) {
        // Positions start at 1 and run on across included files. Skipped and disabled inputs use
        // one up too, so enabling an input does not renumber those after it.
        convert_input(std::move(input), ++position, context, result.instances, warnings);
    }
    return result;
}

}  // namespace cv_elastic::elastic
