/*
 * Turns a Hiera 5 hierarchy and its YAML data into Telegraf layers. Importer::run reads hiera.yaml
 * and, level by level, matches the paths found under the data directory against the level's
 * patterns. The telegraf:: keys of a matched file become one configuration, and the variables
 * captured from its path become the label selector. The configuration reaches the converter as
 * parsed data when TOML would give it back unchanged, and as TOML text otherwise. Key counts and
 * merge strategies pile up over all levels, so the notes drawn from them have to come last.
 */
#include "cv-telegraf/hiera.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/canonical.hpp"
#include "cv-spec/yaml.hpp"
#include "cv-telegraf/convert.hpp"

namespace cv_telegraf::hiera {
namespace {

namespace fs = std::filesystem;
using cv_core::text::fill;
using nlohmann::json;
using Captures = std::vector<std::pair<std::string, std::string>>;

// ---- matching

bool match_from(const std::vector<Segment>& pattern, std::size_t i, std::string_view path, std::size_t pos,
                Captures& captures);

// The literal `rest` (what remains of segment i), then the segments after it.
bool match_literal(const std::vector<Segment>& pattern, std::size_t i, std::string_view rest,
                   std::string_view path, std::size_t pos, Captures& captures) {
    const std::size_t star = rest.find('*');
    // Without a star this is the whole rest, since substr cuts an npos length to what is there.
    const std::string_view before = rest.substr(0, star);
    if (path.substr(pos, before.size()) != before) return false;
    pos += before.size();
    if (star == std::string_view::npos) return match_from(pattern, i + 1, path, pos, captures);
    const std::string_view after = rest.substr(star + 1);
    // The star tries the shortest run first, the empty one included, and may stop at a "/" but not
    // cross it. "*.yaml" on "a.yaml" fails with an empty run and matches with "a"; on
    // "nodes/a.yaml" it gives up at the slash.
    for (std::size_t end = pos;; ++end) {
        if (match_literal(pattern, i, after, path, end, captures)) return true;
        if (end >= path.size() || path[end] == '/') return false;
    }
}

bool match_from(const std::vector<Segment>& pattern, std::size_t i, std::string_view path, std::size_t pos,
                Captures& captures) {
    // The pattern has to use up the path: "common" does not match "common.yaml".
    if (i == pattern.size()) return pos == path.size();
    const Segment& segment = pattern[i];
    if (!segment.variable) return match_literal(pattern, i, segment.text, path, pos, captures);
    // The capture is recorded once the rest has matched, ahead of the
    // captures the rest made; a failed try leaves `captures` as it was.
    const std::size_t before = captures.size();
    // A variable takes at least one character and no "/", shortest run first. "%{a}-%{b}.yaml" on
    // "web-1-2.yaml" therefore captures "web" and then "1-2", the first split that lets the rest
    // match.
    for (std::size_t end = pos + 1; end <= path.size() && path[end - 1] != '/'; ++end) {
        if (!match_from(pattern, i + 1, path, end, captures)) continue;
        captures.emplace(captures.begin() + static_cast<std::ptrdiff_t>(before), segment.text,
                         std::string(path.substr(pos, end - pos)));
        return true;
    }
    return false;
}

// ---- the data walk

struct DirId {
    // An inode number is unique only within its device, so both are needed to tell two directories
    // apart.
    dev_t device;
    ino_t inode;
    bool operator==(const DirId&) const = default;
};

std::optional<DirId> dir_id(const fs::path& dir) {
    struct stat st {};
    // stat follows links, so a link and the directory it leads to get the same id; the loop check
    // in walk rests on that.
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    return DirId{st.st_dev, st.st_ino};
}

bool is_data_file_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A name that is only a dot and letters, such as ".yaml", has no extension here and is not a
    // data file.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    return ext == "yaml" || ext == "yml";
}

// `inside` holds the directories the walk is in; `link` is the last link it
// went through, the one to blame for a loop found below it.
void walk(const fs::path& dir, const std::string& relative, std::vector<DirId>& inside, const fs::path* link,
          std::vector<std::string>& out) {
    // The entries are collected and sorted before any is followed, so the order of the output does
    // not hang on the order in which the file system lists them.
    struct Entry {
        std::string name;
        fs::path path;
        bool is_file;
        bool is_directory;
        bool is_link;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A directory that cannot be opened adds no files and does not stop the walk.
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code type_ec;
        // Both questions follow links: a linked directory is walked and a linked file can be data.
        const bool is_directory = it->is_directory(type_ec);
        const bool is_file = !type_ec && it->is_regular_file(type_ec);
        std::error_code link_ec;
        const bool is_link = it->is_symlink(link_ec);
        entries.push_back({it->path().filename().string(), it->path(), is_file && !type_ec, is_directory, is_link});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& entry : entries) {
        std::string path = relative.empty() ? entry.name : relative + "/" + entry.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        if (entry.is_directory) {
            auto id = dir_id(entry.path);
            if (!id) continue;
            // The pointer goes into this call's `entries`, which is not changed any more and
            // outlives the calls below it.
            const fs::path* last_link = entry.is_link ? &entry.path : link;
            // Only the directories on the way down are compared, not all those seen: two links to
            // one directory side by side are both walked, while a link to a parent would never end
            // and is an error.
            if (std::find(inside.begin(), inside.end(), *id) != inside.end()) {
                const fs::path& blamed = last_link ? *last_link : entry.path;
                throw cv_core::Error(
                    fill("{}: the link leads back into a directory it lies in; remove the link",
                         {cv_core::text::lossy_utf8(blamed.native())}));
            }
            // Pushed for the time of the inner walk only; without the pop, a sibling link to the
            // same directory would be taken for a loop.
            inside.push_back(*id);
            walk(entry.path, path, inside, last_link, out);
            inside.pop_back();
        } else if (entry.is_file && is_data_file_name(entry.name)) {
            out.push_back(std::move(path));
        }
    }
}

// ---- labels

constexpr std::string_view host_name_variables[] = {"fqdn", "clientcert", "networking.fqdn", "trusted.certname"};

// Strips repeatedly, so "::::fqdn" becomes "fqdn". `prefix` must not be empty, since every text
// starts with the empty one and the loop would not end.
std::string_view strip_all(std::string_view name, std::string_view prefix) {
    while (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    return name;
}

// The caller's facts come first, by the name as written and then by the stripped name, so they can
// override the host name rule. Otherwise "facts.networking.fqdn" is stripped to "networking.fqdn"
// and becomes "host.name", while "::facts.os.family" becomes "os.family".
std::string label_of(std::string_view variable, const HieraOptions& options) {
    const std::string_view name = cv_core::text::trim(variable);
    if (auto it = options.facts.find(std::string(name)); it != options.facts.end()) return it->second;
    std::string_view stripped = strip_all(strip_all(strip_all(name, "::"), "facts."), "trusted.extensions.");
    if (auto it = options.facts.find(std::string(stripped)); it != options.facts.end()) return it->second;
    for (std::string_view host : host_name_variables) {
        if (stripped == host) return "host.name";
    }
    return std::string(stripped);
}

// ---- the Telegraf configuration of a data file

constexpr std::string_view section_keys[] = {"inputs", "outputs", "processors", "aggregators"};
// Settings that stand directly under telegraf:: in the data but belong in the agent table:
// telegraf::interval ends up as agent.interval.
constexpr std::string_view agent_keys[] = {
    "interval",       "round_interval", "metric_batch_size", "metric_buffer_limit", "collection_jitter",
    "flush_interval", "flush_jitter",   "precision",         "debug",               "quiet",
    "logtarget",      "logfile",        "hostname",          "omit_hostname"};

bool listed(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Where a value sits in the configuration ("inputs.cpu[0].percpu"), spelled
// out only when an error names it: building the text for every value would
// cost more than writing the value.
struct Where {
    // Points to the caller's Where on the stack, valid only while the nested write_toml call runs.
    // The root has no parent and is just its key.
    const Where* parent = nullptr;
    std::string_view key;  // a table's key, or
    std::size_t index = 0;  // an array's index, when `in_array`
    bool in_array = false;

    // Builds the path from the root down: "inputs", then ".cpu", "[0]" and ".percpu".
    std::string text() const {
        if (!parent) return std::string(key);
        if (in_array) return fill("{}[{}]", {parent->text(), std::to_string(index)});
        return parent->text() + "." + std::string(key);
    }
};

// One value as inline TOML; the whole configuration is one line a key.
void write_toml(const json& value, const Where& where, std::string& out) {
    switch (value.type()) {
        case json::value_t::null:
            throw cv_core::Error(fill("{} is null, which TOML cannot hold", {where.text()}));
        case json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case json::value_t::number_unsigned: {
            const auto n = value.get<std::uint64_t>();
            // TOML integers are signed 64-bit here, so 9223372036854775807 is written and the next
            // number is an error that names its place.
            if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                throw cv_core::Error(fill("{} is {}, beyond TOML's integers", {where.text(), std::to_string(n)}));
            }
            out += std::to_string(n);
            return;
        }
        case json::value_t::number_float: {
            const double d = value.get<double>();
            // The special values are spelled out by hand in TOML's own words; float_text is given
            // finite numbers only.
            if (std::isnan(d)) out += "nan";
            else if (std::isinf(d)) out += d < 0 ? "-inf" : "inf";
            else out += cv_spec::canonical::float_text(d);
            return;
        }
        case json::value_t::string: cv_spec::canonical::append_quoted(out, value.get_ref<const std::string&>()); return;
        case json::value_t::array: {
            out += '[';
            // One Where serves all elements. Its index also tells whether a comma is due, so it
            // may be raised only after the element is written.
            Where element_where{&where, {}, 0, true};
            for (const json& element : value) {
                if (element_where.index) out += ", ";
                write_toml(element, element_where, out);
                ++element_where.index;
            }
            out += ']';
            return;
        }
        case json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, element] : value.get_ref<const json::object_t&>()) {
                if (!first) out += ", ";
                first = false;
                cv_spec::canonical::append_key(out, key);
                out += " = ";
                // The temporary Where lives until the call returns, which covers all uses of it as
                // a parent further down.
                write_toml(element, Where{&where, key}, out);
            }
            out += '}';
            return;
        }
        case json::value_t::binary:
        case json::value_t::discarded: break;
    }
    throw cv_core::Error(fill("{} has no TOML form", {where.text()}));
}

// `config` has to be an object, or get_ref throws. A failure further down gets the context added
// here, on top of the message with the value's path.
std::string toml_text(const json& config) {
    return cv_core::with_context("not representable as TOML", [&] {
        std::string out;
        for (const auto& [key, value] : config.get_ref<const json::object_t&>()) {
            cv_spec::canonical::append_key(out, key);
            out += " = ";
            write_toml(value, Where{nullptr, key}, out);
            out += '\n';
        }
        return out;
    });
}

// A text that its TOML form spells out as it is: valid UTF-8 without
// control characters (C0, DEL, C1), which the form escapes.
bool plain_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        // The C1 controls U+0080 to U+009F are the bytes C2 80 to C2 9F in UTF-8. A byte below 80
        // after C2 is turned away too, but would not be valid UTF-8 anyway.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return cv_core::text::is_valid_utf8(text);
}

// Whether `value`, written by `toml_text` and read by the importers' TOML
// reader, reads back as itself, and if so types its integers as that reader
// does (a non-negative one unsigned): no nulls, no integer beyond TOML's,
// finite floats, plain texts and keys (not empty), nesting far inside the
// reader's bounds. Such a configuration skips its text. Retyping the
// integers changes no text `toml_text` writes, so a configuration that does
// not qualify is written as before.
bool reads_back_as_itself(json& value, std::size_t depth) {
    constexpr std::size_t max_depth = 64;
    switch (value.type()) {
        case json::value_t::boolean: return true;
        case json::value_t::number_integer: {
            const std::int64_t n = value.get<std::int64_t>();
            // A signed 5 becomes an unsigned 5, and -5 stays signed. This changes the caller's
            // value in place.
            if (n >= 0) value = static_cast<std::uint64_t>(n);
            return true;
        }
        case json::value_t::number_unsigned:
            return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        case json::value_t::number_float: return std::isfinite(value.get<double>());
        case json::value_t::string: return plain_text(value.get_ref<const std::string&>());
        case json::value_t::array:
            // The depth is tested for arrays and objects only. Past the bound the answer is just
            // no, and the configuration goes through its text.
            if (depth >= max_depth) return false;
            for (json& element : value.get_ref<json::array_t&>()) {
                if (!reads_back_as_itself(element, depth + 1)) return false;
            }
            return true;
        case json::value_t::object:
            if (depth >= max_depth) return false;
            for (auto& [key, element] : value.get_ref<json::object_t&>()) {
                if (key.empty() || !plain_text(key) || !reads_back_as_itself(element, depth + 1)) return false;
            }
            return true;
        case json::value_t::null:
        case json::value_t::binary:
        case json::value_t::discarded: break;
    }
    return false;
}

// Callers put their own "/" behind the result: "layers//" becomes "layers", so that no doubled
// slash ends up in a path.
std::string without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

std::string read_file(const fs::path& path) { return cv_spec::importing::read_input(path); }

// ---- the import

constexpr std::string_view telegraf_prefix = "telegraf::";

// One entry of the hierarchy with the defaults filled in, built by import_level and handed to
// import_file for each file the level matches.
struct Level {
    std::string name;
    std::string directory;  // the normalised name
    fs::path data_dir;
    std::string source_dir;  // as the sources of its layers name it
    std::vector<std::string> patterns;
    std::int64_t precedence = 0;
};

// One import from start to end. The options are held by reference and have to outlive the object,
// and run() moves the result out, so an object serves a single run.
class Importer {
public:
    Importer(fs::path dir, const HieraOptions& options) : dir_(std::move(dir)), options_(options) {}

    HieraImport run() {
        const fs::path hiera_yaml = dir_ / "hiera.yaml";
        const std::string text = read_file(hiera_yaml);
        const json hierarchy_file = cv_spec::yaml::read(text, "hiera.yaml", cv_spec::yaml::Schema::hiera);
        const json* version = find(hierarchy_file, "version");
        // A missing version is refused like a wrong one, and so are a quoted "5" and 5.0, which
        // are no integers.
        if (!version || !version->is_number_integer() || *version != 5) {
            throw cv_core::Error("hiera.yaml: only Hiera 5 hierarchies are imported");
        }
        std::string default_datadir = "data";
        if (const json* defaults = find(hierarchy_file, "defaults")) {
            // Serves the levels that name no datadir of their own.
            if (const json* d = find(*defaults, "datadir"); d && d->is_string()) default_datadir = d->get<std::string>();
        }
        const json* levels = find(hierarchy_file, "hierarchy");
        if (!levels || !levels->is_array() || levels->empty()) throw cv_core::Error("hiera.yaml: no hierarchy");

        const auto n = static_cast<std::int64_t>(levels->size());
        std::int64_t k = 0;
        for (const json& level : *levels) {
            // The first level gets the highest precedence: three levels get 300, 200 and 100. A
            // level that is skipped still uses up its step, so the number follows from the place
            // in hiera.yaml alone.
            import_level(level, default_datadir, (n - k) * 100);
            ++k;
        }
        // Needs the counts and merge strategies of all the files, so it cannot run inside the
        // loop.
        add_first_found_notes();
        if (result_.layers.empty()) {
            throw cv_core::Error(
                fill("no data file of {} sets telegraf::*", {cv_core::text::lossy_utf8(hiera_yaml.native())}));
        }
        return std::move(result_);
    }

private:
    // Gives null for a missing key and also for a `table` that is no object, so oddly shaped input
    // reads as unset instead of throwing. The pointer leads into `table` and is valid as long as
    // that is.
    static const json* find(const json& table, const char* key) {
        if (!table.is_object()) return nullptr;
        auto it = table.find(key);
        return it == table.end() ? nullptr : &*it;
    }

    void import_level(const json& spec, const std::string& default_datadir, std::int64_t precedence) {
        Level level;
        const json* name = find(spec, "name");
        level.name = name && name->is_string() ? name->get<std::string>() : "level";
        level.directory = telegraf::normalize_name(level.name, {});
        const json* data_hash = find(spec, "data_hash");
        // A level without data_hash is taken as yaml_data. Any of the other forms skips the whole
        // level with a note, and the import goes on.
        if (find(spec, "mapped_paths") || find(spec, "uri") ||
            (data_hash && data_hash->is_string() && *data_hash != "yaml_data")) {
            result_.notes.push_back(
                fill("level {}: only yaml_data with path, paths, glob or globs is imported; skipped", {level.name}));
            return;
        }
        const json* datadir = find(spec, "datadir");
        // An absolute datadir replaces dir_ altogether, as the path operator does; a relative one
        // is appended to it.
        level.data_dir = dir_ / (datadir && datadir->is_string() ? datadir->get<std::string>() : default_datadir);
        level.source_dir = source_dir(level.data_dir);
        // The patterns end up in the order path, glob, paths, globs, and the first one to match a
        // file decides its captures. Paths and globs are treated alike from here on, so a "*"
        // works in both.
        for (const char* single : {"path", "glob"}) {
            if (const json* p = find(spec, single); p && p->is_string()) level.patterns.push_back(p->get<std::string>());
        }
        for (const char* many : {"paths", "globs"}) {
            const json* list = find(spec, many);
            if (!list || !list->is_array()) continue;
            for (const json& p : *list) {
                if (p.is_string()) level.patterns.push_back(p.get<std::string>());
            }
        }
        level.precedence = precedence;
        if (level.patterns.empty()) return;

        const std::vector<std::string>& files = data_files(level.data_dir);
        std::vector<bool> taken(files.size(), false);
        for (const std::string& pattern_text : level.patterns) {
            const std::vector<Segment> pattern = parse_pattern(pattern_text);
            Captures captures;
            for (std::size_t f = 0; f < files.size(); ++f) {
                if (taken[f] || !match_path(pattern, files[f], captures)) continue;
                taken[f] = true;
                import_file(level, files[f], captures);
            }
        }
    }

    // Levels mostly share one data directory: it is walked once.
    const std::vector<std::string>& data_files(const fs::path& data_dir) {
        // The normalised path makes "data" and "./data" one entry. Only a new entry is filled, and
        // the reference returned stays valid because a std::map does not move its values as it
        // grows.
        auto [it, inserted] = walked_.try_emplace(data_dir.lexically_normal());
        if (inserted) find_data_files(data_dir, data_dir, it->second);
        return it->second;
    }

    // The data directory as sources name it.
    std::string source_dir(const fs::path& data_dir) const {
        // A directory below dir_ is named relative to it, such as "data". One outside, where the
        // relative path is empty or starts with "..", is named by its path as given.
        fs::path relative = data_dir.lexically_relative(dir_);
        return cv_core::text::lossy_utf8(relative.empty() || *relative.begin() == ".." ? data_dir.generic_string()
                                                                                      : relative.generic_string());
    }

    void import_file(const Level& level, const std::string& file, const Captures& captures) {
        const std::string source = fill("{}/{}", {level.source_dir, file});
        const std::string text = read_file(level.data_dir / file);
        json data = cv_spec::yaml::read(text, source, cv_spec::yaml::Schema::hiera);
        // A file whose top value is no table, such as a list, cannot hold settings and is passed
        // over.
        if (!data.is_object()) return;
        // Comes before the early returns below, so that merge strategies count even from a file
        // that sets nothing for Telegraf.
        remember_lookup_options(data);

        // The Telegraf values move out of the file's data, which is done with.
        json config = json::object();
        std::vector<std::string> unknown;
        std::vector<std::string> telegraf_keys;
        for (auto& [key, value] : data.get_ref<json::object_t&>()) {
            if (!key.starts_with(telegraf_prefix)) continue;
            telegraf_keys.push_back(key);
            // A view into the key inside `data`, which stays in place while only the values are
            // moved out. "telegraf::inputs" gives "inputs".
            const std::string_view name = std::string_view(key).substr(telegraf_prefix.size());
            if (listed(name, section_keys) || name == "global_tags") {
                config[std::string(name)] = std::move(value);
            } else if (listed(name, agent_keys)) {
                config["agent"][std::string(name)] = std::move(value);
            } else {
                unknown.push_back(key);
            }
        }
        if (config.empty()) return;
        // Through its TOML text only where the reader could read it otherwise.
        const bool as_itself = reads_back_as_itself(config, 0);
        const std::string toml = as_itself ? std::string() : toml_text(config);
        for (const std::string& key : telegraf_keys) ++counts_[key];

        json match_labels = json::object();
        bool skip = false;
        for (const auto& [variable, value] : captures) {
            const std::string label = label_of(variable, options_);
            if (!cv_core::selector::is_label_key(label)) {
                result_.notes.push_back(fill("{}: %{{}} has no label key (use --fact {}=LABEL); skipped",
                                             {source, variable, variable}));
                // Goes on to the next variable, so one run reports all those that lack a label,
                // not just the first.
                skip = true;
                continue;
            }
            match_labels[label] = value;
        }
        // The file is dropped as a whole: a selector without one of its labels would match more
        // hosts than the file was meant for.
        if (skip) return;

        std::string suffix;
        if (captures.empty()) {
            // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole name is
            // taken. "os/common.yaml" gives "common.yaml" and then the suffix "common".
            const std::string_view last = std::string_view(file).substr(file.rfind('/') + 1);
            const std::size_t dot = last.rfind('.');
            suffix = telegraf::normalize_name(dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot),
                                              {"."});
        } else {
            // Captured values name the layer instead of the file: "web" and "prod" give
            // "web-prod", in the order of the pattern.
            std::string joined;
            for (const auto& [variable, value] : captures) {
                if (!joined.empty()) joined += '-';
                joined += value;
            }
            suffix = telegraf::normalize_name(joined, {"."});
        }

        const std::string prefix = fill("{}/{}", {without_trailing_slashes(options_.prefix), level.directory});
        cv_spec::importing::ImportOptions convert_options;
        convert_options.owner = options_.owner;
        convert_options.prefix = prefix;
        // Without captures the selector keeps its default; this includes files found through "*",
        // which captures nothing.
        if (!captures.empty()) convert_options.selector = json{{"matchLabels", match_labels}};
        convert_options.precedence = level.precedence;
        // Checked where it is written, so the check judges that file and its
        // findings name it.
        convert_options.path = fill("{}/{}.toml", {prefix, suffix});
        std::string name = fill("hiera-{}-{}", {level.directory, suffix});
        // Only the chosen branch is evaluated, so `name` is moved once. `toml` is empty in the
        // first case, and `config` is not needed after either.
        ImportedLayer layer =
            as_itself ? telegraf::convert_document(source, std::move(name), std::move(config), convert_options)
                      : telegraf::convert_config(source, std::move(name), toml, convert_options);
        std::erase_if(layer.warnings, [](const std::string& w) { return w.starts_with("top-level"); });
        for (const std::string& key : unknown) {
            layer.warnings.push_back(fill("{} is not a Telegraf setting the import knows; not imported", {key}));
        }
        result_.layers.push_back(std::move(layer));
    }

    void remember_lookup_options(const json& data) {
        const json* lookup = find(data, "lookup_options");
        if (!lookup || !lookup->is_object()) return;
        for (const auto& [key, options] : lookup->items()) {
            const json* merge = find(options, "merge");
            if (!merge) continue;
            const json* strategy = find(*merge, "strategy");
            // Hiera allows both "merge: deep" and a table with "strategy: deep". For the plain
            // word, find gives null and the word itself is compared.
            const json& s = strategy ? *strategy : *merge;
            if (s == "hash" || s == "deep") merged_.insert(key);
        }
    }

    void add_first_found_notes() {
        for (const auto& [key, count] : counts_) {
            // A key set once has nothing to replace, and one merged by hash or deep adds up in
            // Puppet as well, so neither needs the note.
            if (count < 2 || merged_.contains(key)) continue;
            const std::string_view name = std::string_view(key).substr(telegraf_prefix.size());
            // Agent settings and global tags get no note; it speaks of instances, which only the
            // plugin sections have.
            if (!listed(name, section_keys)) continue;
            result_.notes.push_back(
                fill("{} is set at {} levels with first-found lookup: in Puppet the most specific one replaces the "
                     "others, as layers they add up; remove instances a more specific level drops with "
                     "ensure = \"absent\"",
                     {key, std::to_string(count)}));
        }
    }

    fs::path dir_;
    const HieraOptions& options_;
    HieraImport result_;
    std::map<std::string, std::size_t> counts_;
    // Filled from the lookup_options of any data file read; one file naming a key is enough.
    std::set<std::string> merged_;
    // Keyed by normalised data directory, with the paths relative to it in the order of the walk.
    std::map<fs::path, std::vector<std::string>> walked_;
};

}  // namespace

std::vector<Segment> parse_pattern(std::string_view pattern) {
    std::vector<Segment> segments;
    // Leaves out empty literals, so neighbouring variables or one at the very start produce no
    // blank segment.
    auto literal = [&](std::string_view text) {
        if (!text.empty()) segments.push_back(Segment{false, std::string(text)});
    };
    for (;;) {
        const std::size_t open = pattern.find("%{");
        // An opening "%{" that is never closed is no variable: the pattern from there to its end
        // stays literal text.
        const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open + 2);
        if (close == std::string_view::npos) {
            literal(pattern);
            return segments;
        }
        literal(pattern.substr(0, open));
        // For "nodes/%{fqdn}.yaml" open is 6 and close is 12, so four characters from 8 on are the
        // name "fqdn", between the literals "nodes/" and ".yaml".
        segments.push_back(Segment{true, std::string(pattern.substr(open + 2, close - open - 2))});
        pattern.remove_prefix(close + 1);
    }
}

bool match_path(const std::vector<Segment>& pattern, std::string_view path, Captures& captures) {
    // Cleared on each call, so a caller can use one vector for many paths and finds captures in it
    // only after a match.
    captures.clear();
    return match_from(pattern, 0, path, 0, captures);
}

void find_data_files(const fs::path& dir, const fs::path& base, std::vector<std::string>& out) {
    fs::path relative = dir.lexically_relative(base);
    std::string prefix = relative.empty() || relative == "." ? std::string() : relative.generic_string();
    std::vector<DirId> inside;
    // The starting directory counts as entered, so a link that leads back to it is found as a loop
    // too.
    if (auto id = dir_id(dir)) inside.push_back(*id);
    walk(dir, prefix, inside, nullptr, out);
}

HieraImport import(const fs::path& dir, const HieraOptions& options) { return Importer(dir, options).run(); }

}  // namespace cv_telegraf::hiera
