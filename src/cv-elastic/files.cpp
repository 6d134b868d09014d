/*
 * Merges the conversions of all configuration files into one import and renders it as spec files.
 * Instances, routes and secrets are first gathered over all files, with clashes settled by name.
 * Then the paths are checked, and only after that are the layer, the routes and the secrets
 * rendered, in that order. The conversions and the rendering share one list of warnings, which
 * therefore reads in the order things happened.
 */
#include "cv-elastic/files.hpp"

#include <algorithm>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace cv_elastic::elastic {

using cv_core::Error;
using cv_core::text::fill;
using nlohmann::json;

namespace {

// A missing selector, or one that is not a table, becomes an empty table. The layer and the grant
// of each secret both use this, so the two always match.
json selector_of(const ImportOptions& options) {
    return options.selector && options.selector->is_object() ? *options.selector : json::object();
}

// Wraps `spec` in the envelope that the Layer, Route and Secret documents share.
json document(std::string_view kind, std::string_view name, std::string_view owner, std::string description,
              json spec) {
    return json{{"apiVersion", "v1alpha1"},
                {"kind", kind},
                {"metadata", {{"name", name}, {"owner", owner}, {"description", std::move(description)}}},
                {"spec", std::move(spec)}};
}

}  // namespace

BeatsImport write_files(BeatKind kind, std::string_view name, std::span<const BeatFile> beats,
                        const ImportOptions& options) {
    BeatsImport result;
    json instances = json::object();
    std::vector<ImportedRoute> routes;
    // With a single file an input "nginx" becomes "inputs.nginx"; with two or more, the one from
    // web.yml becomes "inputs.web-nginx", which keeps equal ids in different files apart.
    const bool prefix_ids = beats.size() >= 2;
    for (const BeatFile& beat : beats) {
        BeatConversion converted = convert_beat(kind, beat, prefix_ids, result.warnings);
        for (auto& [key, instance] : converted.instances.items()) {
            // Clashes within one file are settled in convert_input; this one is between files,
            // such as web.yml and web.yaml, which share the short name "web".
            if (instances.contains(key)) {
                result.warnings.push_back(fill("{}: {} appears twice; the later one is kept", {beat.name, key}));
            }
            instances[key] = std::move(instance);
        }
        if (converted.route) {
            // Two files of one short name make one route; the later one stays.
            auto same = std::find_if(routes.begin(), routes.end(),
                                     [&](const ImportedRoute& r) { return r.name == converted.route->name; });
            if (same != routes.end()) {
                result.warnings.push_back(fill("{}: route {} appears twice; the later one is kept",
                                               {beat.name, converted.route->name}));
                *same = std::move(*converted.route);
            } else {
                routes.push_back(std::move(*converted.route));
            }
        }
        for (std::string& secret : converted.secrets) {
            // Routes of the same name bring the same secret names, and each name may give only one
            // file.
            if (std::find(result.secrets.begin(), result.secrets.end(), secret) == result.secrets.end()) {
                result.secrets.push_back(std::move(secret));
            }
        }
    }
    // Also reached when every input was disabled or skipped, since those add no instance.
    if (instances.empty()) throw Error(fill("{}: no inputs to import", {name}));

    for (const BeatFile& beat : beats) {
        if (!result.source.empty()) result.source += ", ";
        result.source += beat.name;
    }
    const std::string layer_name = "imported-" + normalize_name(name);
    result.path = cv_spec::importing::layer_path(options.prefix, layer_name);

    // The keys must be copied before `instances` is moved into the spec below. A json object
    // iterates in key order, which gives the ascending order of the result.
    for (const auto& [key, instance] : instances.items()) result.instances.push_back(key);
    json spec{{"precedence", options.precedence},
              {"agentKind", "elastic-agent"},
              {"selector", selector_of(options)},
              {"instances", std::move(instances)}};
    if (!routes.empty()) {
        json names = json::array();
        for (const ImportedRoute& route : routes) names.push_back(route.name);
        spec["routes"] = std::move(names);
    }

    // Every path is checked before anything is rendered, so a prefix that
    // leaves the working copy is refused before the command writes a file.
    std::vector<std::string> paths{result.path};
    // These patterns must stay the same as those passed to render_file below, or a path would be
    // rendered that was not checked.
    for (const ImportedRoute& route : routes) paths.push_back(fill("routes/{}.toml", {route.name}));
    for (const std::string& secret : result.secrets) paths.push_back(fill("secrets/{}.toml", {secret}));
    cv_spec::importing::check_paths(paths);

    SpecFile layer = render_file(
        result.path,
        document("Layer", layer_name, options.owner, fill("Imported from {}", {result.source}), std::move(spec)),
        result.warnings);
    // Only the text is needed, as the layer's path is already in result.path.
    result.content = std::move(layer.content);
    // Moves the outputs out of `routes`, so nothing after this loop may read them.
    for (ImportedRoute& route : routes) {
        json route_spec{{"agentKind", "elastic-agent"},
                        {"usableBy", {{"teams", json::array({options.owner})}}},
                        {"output", std::move(route.output)}};
        result.files.push_back(render_file(
            fill("routes/{}.toml", {route.name}),
            document("Route", route.name, options.owner, fill("Output imported from {}", {result.source}),
                     std::move(route_spec)),
            result.warnings));
    }
    for (const std::string& secret : result.secrets) {
        // The document holds a grant and no value, which is why convert_output warns that the
        // value has to be set.
        result.files.push_back(render_file(
            fill("secrets/{}.toml", {secret}),
            document("Secret", secret, options.owner, fill("Output credential imported from {}", {result.source}),
                     json{{"grant", selector_of(options)}}),
            result.warnings));
    }
    return result;
}

}  // namespace cv_elastic::elastic
