/*
 * Converts Logstash pipelines to layers, one file at a time. A single ImportState lives for a
 * whole import, while each file gets a fresh PipelineCtx that gathers its instances and warnings.
 * The syntax tree is walked depth first, carrying the conditions in force down to each plugin,
 * which becomes one keyed entry of the layer document. Files must be converted in their listed
 * order, because ids and filter numbers depend on what earlier files used. An exception from one
 * file ends the whole import.
 */
#include "cv-logstash/import.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-core/types.hpp"
#include "cv-lscl/parse.hpp"
#include "cv-lscl/values.hpp"

namespace cv_logstash::logstash {

namespace fs = std::filesystem;
namespace importing = cv_spec::importing;
namespace lscl = cv_lscl::lscl;
using cv_core::Error;
using cv_core::text::fill;
namespace text = cv_core::text;
using nlohmann::json;

namespace {

// Names an instance key can hold without quoting, as the layer check wants.
bool is_plugin_name(std::string_view name) {
    // Upper case, '-' and '.' fail, and so does a quoted name, since the tree keeps its quotes. A
    // '.' would blur the parts of a "{section}.{name}.{id}" key.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The id as written: a text unchanged, anything else as compact JSON.
std::string id_text(const json& id) {
    // Without the `replace` handler, dump would throw on bytes that are not valid UTF-8.
    return id.is_string() ? id.get<std::string>() : id.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Only proposes an id: the caller must insert the result into state.ids before the next call, or
// the same id could be given out twice. With "a" and "a-2" taken, asking for "a" tries 2, returns
// "a-3" and leaves 4 as the next number to try.
std::string unique_id(ImportState& state, std::string id) {
    if (!state.ids.contains(id)) return id;
    std::uint64_t& next = state.next_number.try_emplace(id, 2).first->second;
    std::string candidate;
    do {
        candidate = fill("{}-{}", {id, std::to_string(next++)});
    } while (state.ids.contains(candidate));
    return candidate;
}

}  // namespace

std::vector<ImportedLayer> import(const fs::path& path, const ImportOptions& options) {
    std::error_code ec;
    // With an error code, a missing path does not throw here but counts as no regular file and
    // goes on to the directory listing. A file named directly is read even if its name ends with
    // "~".
    if (fs::is_regular_file(path, ec)) {
        ImportState state;
        std::string text = importing::read_input(path);
        return {convert_pipeline(state, importing::path_text(path.filename()), text, options)};
    }
    std::vector<importing::DirEntry> entries = importing::list_directory(path);
    // The extension plays no part in the choice.
    std::erase_if(entries, [](const importing::DirEntry& entry) { return !is_config_file(entry.path); });
    if (entries.empty()) throw Error(fill("{}: no config files", {importing::path_text(path)}));

    // One directory, so byte order of the names is the order of the paths.
    ImportState state;
    std::vector<ImportedLayer> layers;
    for (const importing::DirEntry& entry : entries) {
        const std::string text = importing::read_input(entry.path);
        // Stems that normalise alike (Main.conf, main.conf) would share a
        // path; the later layer gets its own rather than overwrite the first.
        importing::append_layer(layers, convert_pipeline(state, entry.name, text, options));
    }
    return layers;
}

ImportedLayer convert_pipeline(ImportState& state, std::string_view source, std::string_view text,
                               const ImportOptions& options) {
    auto parsed = lscl::parse(text, options.escapes);
    if (const auto* error = std::get_if<cv_lscl::LsclError>(&parsed)) {
        throw Error(fill("{}: {}", {source, error->display()}));
    }
    const cv_lscl::LsclConfig& config = std::get<cv_lscl::LsclConfig>(parsed);

    const std::string name = "imported-" + importing::normalize(importing::file_stem(source).value_or("logstash"), ".");
    PipelineCtx ctx(options);
    // Every section starts with no conditions. All of them add to the same ctx.instances, so
    // several filter sections in one file number on.
    for (const cv_lscl::LsclSection& section : config.sections) {
        flatten_branches(ctx, state, section.elements, section.kind, {});
    }
    // Also reached when each plugin of the file was skipped for its name.
    if (ctx.instances.empty()) throw Error(fill("{}: no plugins", {source}));

    ImportedLayer layer;
    layer.source = std::string(source);
    layer.instances.reserve(ctx.instances.size());
    // The keys are copied before the table is moved into the document below. They come in the
    // table's key order, not in pipeline order.
    for (const auto& [key, instance] : ctx.instances.items()) layer.instances.push_back(key);

    json document = importing::layer_document(name, source, options, cv_core::AgentKind::Logstash);
    document["spec"]["instances"] = std::move(ctx.instances);
    importing::strip_nulls(document);
    layer.path = importing::layer_path(options.prefix, name);
    layer.content = importing::check_and_warn(layer.path, document, ctx.warnings);
    // Moved only now because the check above is still handed ctx.warnings.
    layer.warnings = std::move(ctx.warnings);
    return layer;
}

void flatten_branches(PipelineCtx& ctx, ImportState& state, const std::vector<LsclElement>& elements,
                      LsclSectionKind section, const std::vector<ConditionTerm>& conditions) {
    for (const LsclElement& element : elements) {
        if (const auto* plugin = std::get_if<LsclPlugin>(&element.node)) {
            convert_plugin(ctx, state, *plugin, section, conditions);
            continue;
        }
        const auto& branch = std::get<cv_lscl::LsclBranch>(element.node);
        // Each clause holds when every earlier one failed and its own holds.
        std::vector<ConditionTerm> terms = conditions;
        for (const cv_lscl::LsclClause& clause : branch.clauses) {
            terms.push_back({false, clause.condition});
            flatten_branches(ctx, state, clause.body, section, terms);
            // For "if A {x} else if B {y} else {z}", x stands under A, y under "!(A) and (B)" and
            // z under "!(A) and !(B)". `terms` is a copy, so elements after the branch see only
            // the outer conditions.
            terms.back().negated = true;
        }
        if (branch.else_body) flatten_branches(ctx, state, *branch.else_body, section, terms);
    }
}

void convert_plugin(PipelineCtx& ctx, ImportState& state, const LsclPlugin& plugin, LsclSectionKind section,
                    const std::vector<ConditionTerm>& conditions) {
    const std::string_view section_text = cv_lscl::section_keyword(section);
    if (!is_plugin_name(plugin.name)) {
        ctx.warnings.push_back(fill("{} plugin {}: not a plugin name Corvane keys; skipped",
                                    {section_text, text::quoted(plugin.name)}));
        return;
    }

    json options = lscl::attributes_to_json(plugin.attributes, ctx.escapes, ctx.booleans);
    std::optional<std::string> given;
    if (auto it = options.find("id"); it != options.end()) {
        given = id_text(*it);
        // The id becomes part of the instance key, so it must not stay among the options too.
        options.erase(it);
    }
    std::string id = given ? importing::normalize(*given, "_") : std::string();
    // The fallback and the prefix come before the search for a free id, as either can produce one
    // that is taken. Two grok plugins without ids become "grok" and "grok-2", and an id
    // "corvane-x" becomes "c_corvane-x".
    if (id.empty()) id = plugin.name;
    if (id.starts_with("corvane")) id = "c_" + id;
    id = unique_id(state, std::move(id));
    // Only an id the pipeline gave itself is worth a warning; made-up ones are silent.
    if (given && id != *given) {
        ctx.warnings.push_back(fill("{} {} id {}: renamed to {} (ids are [a-z0-9_-], unique; corvane* is reserved)",
                                    {section_text, plugin.name, text::quoted(*given), text::quoted(id)}));
    }
    state.ids.insert(id);

    if (section == LsclSectionKind::Input) {
        if (!conditions.empty()) {
            // The input is still converted, so it runs unconditionally in the layer.
            ctx.warnings.push_back(fill("input.{}.{}: inputs take no condition; {} dropped",
                                        {plugin.name, id, join_conditions(conditions)}));
        }
    } else {
        if (!conditions.empty()) options["when"] = join_conditions(conditions);
        if (section == LsclSectionKind::Filter) {
            // Gives 0, 10, 20 and so on in pipeline order. Skipped plugins returned earlier and
            // use up no number.
            options["order"] = static_cast<std::int64_t>(state.filter_count * 10);
            ++state.filter_count;
        }
    }

    // Runs after "when" is set, so that the condition text is searched as well.
    for (const auto& [key, value] : options.items()) {
        if (value.is_string() && value.get_ref<const std::string&>().find("@{corvane") != std::string::npos) {
            ctx.warnings.push_back(fill("{}.{}.{}: option {} holds the reserved text @{corvane",
                                        {section_text, plugin.name, id, key}));
        }
    }
    ctx.instances[fill("{}.{}.{}", {section_text, plugin.name, id})] = json{{"options", std::move(options)}};
}

std::string join_conditions(const std::vector<ConditionTerm>& conditions) {
    if (conditions.size() == 1 && !conditions.front().negated) return conditions.front().text;
    std::string out;
    for (const ConditionTerm& term : conditions) {
        if (!out.empty()) out += " and ";
        // The brackets keep an operator inside a term from binding to the joining "and": "a or b"
        // followed by a negated "c" gives "(a or b) and !(c)".
        out += term.negated ? "!(" : "(";
        out += term.text;
        out += ')';
    }
    return out;
}

json strip_nulls(json value) {
    importing::strip_nulls(value);
    return value;
}

bool is_config_file(const fs::path& path) {
    if (path.filename().native().ends_with('~')) return false;
    // A dangling link or a failed lookup gives false through the error code instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace cv_logstash::logstash
