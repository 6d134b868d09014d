/*
 * Turns one collected input into an instance that holds a single stream. convert_input takes out
 * the settings that decide its fate (type, enabled, index), works out an id and then builds the
 * stream according to the type. A `log` input goes through log_stream, which moves options to
 * their filestream places step by step and treats what remains as unknown. Other types keep their
 * settings as written. All steps consume the same json value, so an option must be handled before
 * the step that sweeps up the rest.
 */
#include "cv-elastic/input.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "cv-core/text.hpp"
#include "cv-elastic/values.hpp"

namespace cv_elastic::elastic {

using cv_core::text::fill;
using nlohmann::json;

namespace {

// Both names are dotted paths: `from` is taken out of the input and `to` is set in the stream,
// with its parent tables.
struct Rename {
    std::string_view from;
    std::string_view to;
};

// The `log` options that filestream knows under another name.
constexpr std::array<Rename, 13> renamed = {{
    {"exclude_files", "prospector.scanner.exclude_files"},
    {"recursive_glob.enabled", "prospector.scanner.recursive_glob"},
    {"symlinks", "prospector.scanner.symlinks"},
    {"scan_frequency", "prospector.scanner.check_interval"},
    {"close_inactive", "close.on_state_change.inactive"},
    {"close_renamed", "close.on_state_change.renamed"},
    {"close_removed", "close.on_state_change.removed"},
    {"close_eof", "close.reader.on_eof"},
    {"close_timeout", "close.reader.after_interval"},
    {"harvester_buffer_size", "buffer_size"},
    {"max_bytes", "message_max_bytes"},
    {"backoff", "backoff.init"},
    {"max_backoff", "backoff.max"},
}};

// The `log` options that filestream reads unchanged.
constexpr std::array<std::string_view, 16> known_log_options = {
    "id",        "paths",    "encoding",   "include_lines",    "exclude_lines", "ignore_older",
    "clean_inactive", "clean_removed", "harvester_limit", "fields",  "fields_under_root", "tags",
    "processors", "pipeline", "keep_null", "publisher_pipeline"};

// keys_under_root is not listed because log_stream turns it into the parser's target.
constexpr std::array<std::string_view, 6> ndjson_keys = {"overwrite_keys", "add_error_key", "message_key",
                                                         "expand_keys",    "document_id",   "ignore_decoding_error"};

// `type` is not listed because log_stream takes it out beforehand to give it a default.
constexpr std::array<std::string_view, 8> multiline_keys = {"pattern",       "negate",      "match",
                                                            "max_lines",     "timeout",     "flush_pattern",
                                                            "count_lines",   "skip_newline"};

// Input types Elastic Agent runs as Filebeat wrote them.
constexpr std::array<std::string_view, 13> kept_types = {
    "syslog", "aws-s3", "journald", "httpjson", "filestream", "gcp-pubsub",    "tcp",
    "udp",    "cel",    "http_endpoint", "unix",  "kafka",  "azure-eventhub"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Moves the listed keys of `from` into `to`, then warns of every key left.
template <std::size_t N>
void move_parser_keys(json& from, json& to, const std::array<std::string_view, N>& keys, std::string_view label,
                      std::string_view what, std::string_view parser, std::vector<std::string>& warnings) {
    for (std::string_view key : keys) {
        if (auto it = from.find(key); it != from.end()) {
            to[std::string(key)] = std::move(*it);
            from.erase(it);
        }
    }
    // What was moved is already erased, so only keys without a counterpart remain here.
    for (const auto& [key, value] : from.items()) {
        warnings.push_back(fill("{}: {}.{} has no {} parser equivalent; not imported", {label, what, key, parser}));
    }
}

// The stream of a `log` input rewritten for filestream.
json log_stream(json& input, std::string_view label, std::vector<std::string>& warnings) {
    warnings.push_back(
        fill("{}: log converted to filestream; files are read again from the start unless their state is migrated",
             {label}));
    json stream = json::object();
    json parsers = json::array();
    // Parsers run in list order. JSON goes before multiline because the `log` input also decodes
    // JSON before it joins lines.
    if (std::optional<json> js = take_dotted(input, "json"); js && js->is_object()) {
        const std::optional<json> under_root = take_dotted(*js, "keys_under_root");
        const bool root = under_root && under_root->is_boolean() && under_root->get<bool>();
        // keys_under_root: true gives the empty target, which puts the decoded keys at the top
        // level; otherwise they go below "json", where the `log` input puts them.
        json ndjson{{"target", root ? "" : "json"}};
        move_parser_keys(*js, ndjson, ndjson_keys, label, "json", "ndjson", warnings);
        parsers.push_back(json{{"ndjson", std::move(ndjson)}});
    }
    if (std::optional<json> ml = take_dotted(input, "multiline"); ml && ml->is_object()) {
        std::optional<json> type = take_dotted(*ml, "type");
        // Taken before move_parser_keys, which would otherwise report it as having no equivalent.
        // Without a type, "pattern" is used.
        json parser{{"type", type ? std::move(*type) : json("pattern")}};
        move_parser_keys(*ml, parser, multiline_keys, label, "multiline", "multiline", warnings);
        parsers.push_back(json{{"multiline", std::move(parser)}});
    }
    // The key is left out when neither parser was configured.
    if (!parsers.empty()) stream["parsers"] = std::move(parsers);
    // For example, close_inactive: 5m becomes close.on_state_change.inactive: 5m. This has to run
    // before the final loop, which would keep the old names as unknown options.
    for (const Rename& rename : renamed) {
        if (std::optional<json> value = take_dotted(input, rename.from)) set_dotted(stream, rename.to, std::move(*value));
    }
    // Taking it out also keeps it from being copied into the stream as an unknown option.
    if (take_dotted(input, "backoff_factor")) {
        warnings.push_back(fill("{}: backoff_factor has no filestream equivalent; not imported", {label}));
    }
    // A value of false is dropped without a warning, as reading from the start is what filestream
    // does anyway.
    if (std::optional<json> tail = take_dotted(input, "tail_files"); tail && tail->is_boolean() && tail->get<bool>()) {
        warnings.push_back(fill(
            "{}: tail_files has no filestream equivalent (ignore_inactive comes closest); not imported", {label}));
    }
    for (std::string_view key : known_log_options) {
        if (auto it = input.find(key); it != input.end()) {
            stream[std::string(key)] = std::move(*it);
            input.erase(it);
        }
    }
    // Unknown options are kept rather than lost, so a filestream option already in use on a `log`
    // input survives.
    for (auto& [key, value] : input.items()) {
        warnings.push_back(fill("{}: {} is not a known log option; kept as is, check it", {label, key}));
        stream[key] = std::move(value);
    }
    return stream;
}

// The input's id: its `id`, else its `name`, normalised; else type and place.
std::string input_id(const json& input, std::string_view type, std::size_t position) {
    // `name` is tried only when there is no `id` at all. A numeric id, or one that normalises to
    // nothing, falls through to type and position: the third input of type log becomes "log-3".
    auto entry = input.find("id");
    if (entry == input.end()) entry = input.find("name");
    if (entry != input.end() && entry->is_string()) {
        std::string id = normalize_name(entry->get<std::string>());
        if (!id.empty()) return id;
    }
    return fill("{}-{}", {normalize_name(type), std::to_string(position)});
}

}  // namespace

void convert_input(CollectedInput input, std::size_t position, const InputContext& context, json& instances,
                   std::vector<std::string>& warnings) {
    json& value = input.value;
    // Must come first, because everything below looks up keys in a table.
    if (!value.is_object()) {
        warnings.push_back(fill("{}: input {} is not a table; skipped", {input.source, std::to_string(position)}));
        return;
    }
    // An input without a type, or with one that is not a string, is handled as `log`.
    std::string type = "log";
    if (std::optional<json> t = take_dotted(value, "type"); t && t->is_string()) type = t->get<std::string>();

    // Worked out before log_stream changes the type, so an unnamed log input is called "log-3" and
    // not "filestream-3". With the prefix "web" it becomes "web-log-3".
    std::string id = input_id(value, type, position);
    if (context.prefix_ids) id = fill("{}-{}", {context.name, id});
    const std::string label = fill("{}: input {}", {input.source, id});

    // Taken out in any case, so that `enabled: true` does not end up in the stream either.
    if (std::optional<json> enabled = take_dotted(value, "enabled");
        enabled && enabled->is_boolean() && !enabled->get<bool>()) {
        warnings.push_back(fill("{} is disabled; not imported", {label}));
        return;
    }
    // Done before the branches so that it applies to every input type.
    if (take_dotted(value, "index")) {
        warnings.push_back(fill("{}: index is not imported: Elastic Agent writes data streams", {label}));
    }

    json stream;
    if (type == "log") {
        stream = log_stream(value, label, warnings);
        type = "filestream";
    } else if (type == "winlog") {
        value.erase("id");
        stream = std::move(value);
    } else {
        // The type is only warned about, not refused; the input is imported like the others.
        if (!listed(kept_types, type)) {
            warnings.push_back(fill("{}: input type {} kept as is; Elastic Agent may not run it", {label, type}));
        }
        stream = std::move(value);
    }
    // Replaces any id copied from the input. It uses the final type, so "web-log-3" gets the
    // stream id "filestream-web-log-3". Filestream keeps its read state under this id, so changing
    // the format makes files be read again.
    stream["id"] = fill("{}-{}", {type, id});

    json options{{"type", type}, {"streams", json::array({std::move(stream)})}};
    // Copied, not moved, since every input of the configuration uses the same context.
    if (!context.processors.empty()) options["processors"] = context.processors;
    // Without an imported output the key is left out, and convert_beat has already warned that a
    // route must be attached.
    if (context.route) options["use_output"] = *context.route;

    const std::string key = "inputs." + id;
    // `instances` holds only this configuration's inputs; write_files makes the same check across
    // files.
    if (instances.contains(key)) {
        warnings.push_back(fill("{}: {} appears twice; the later one is kept", {input.source, key}));
    }
    instances[key] = json{{"options", std::move(options)}};
}

}  // namespace cv_elastic::elastic
