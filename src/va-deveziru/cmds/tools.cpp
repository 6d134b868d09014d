#include "va-deveziru/cmds/tools.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/heap.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "cv-elastic/sources.hpp"
#include "cv-logstash/import.hpp"
#include "cv-spec/semver.hpp"
#include "cv-telegraf/files.hpp"
#include "cv-telegraf/hiera.hpp"
#include "cv-vector/import.hpp"
#include "do-vad/mib_resolve.hpp"
#include "do-vad/mib_telegraf.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/tools.hpp"

namespace va_deveziru::cmds::tools {

namespace {

using nlohmann::json;
using cv_core::text::fill;
namespace importing = cv_spec::importing;

// The version a catalog command reads: the one given, else the newest bundle's.
std::string catalog_version(const CommandEnv& env, AgentKind kind, std::optional<std::string> given) {
    return given ? std::move(*given) : catalog_bundle(env, kind);
}

}  // namespace

output::ExitStatus catalog_search(CatalogCommand::Search args, const CommandEnv& env) {
    const std::string version = catalog_version(env, args.kind, std::move(args.version));
    const std::string path = api::with_query(
        fill("/api/v1/catalog/{}/{}/plugins", {word(args.kind), api::encode_segment(version)}),
        {{"q", std::move(args.query)}});
    return print_reply(render::plugins_list(env.streams()), env, path);
}

output::ExitStatus catalog_show(CatalogCommand::Show args, const CommandEnv& env) {
    const std::size_t dot = args.plugin.find('.');
    if (dot == std::string::npos) throw cv_core::UsageError("expected SECTION.PLUGIN, e.g. inputs.cpu");
    const std::string_view section = std::string_view(args.plugin).substr(0, dot);
    const std::string_view name = std::string_view(args.plugin).substr(dot + 1);
    const std::string version = catalog_version(env, args.kind, std::move(args.version));
    const std::string path = fill("/api/v1/catalog/{}/{}/plugins/{}/{}",
                                  {word(args.kind), api::encode_segment(version), api::encode_segment(section),
                                   api::encode_segment(name)});
    return print_reply_lists(env, api::Request(api::Method::Get, path), api::Reads::Object, {}, render::plugin_reads,
                             [&](output::TextOut& out, const json& record, const render::RecordLists& lists) {
                                 render::plugin_detail(out, record, lists, args.kind, version);
                             });
}

namespace {

// The greatest version among a list's bundles of one kind, kept as the
// bundles are read: no bundle is.
class GreatestBundle : public api::ItemSink {
public:
    explicit GreatestBundle(AgentKind kind) : kind_(kind) {}

    std::optional<std::string> version;

private:
    void item(json& item) override {
        std::optional<std::string> of_kind = bundle_version_of_kind(item, kind_);
        if (of_kind && (!version || cv_spec::semver::compare_texts(*of_kind, *version) > 0))
            version = std::move(of_kind);
    }
    // Of each bundle its kind and version, texts at most.
    std::uint64_t part_members() const override { return 0b11; }
    bool reads_members_only() const override { return true; }
    void drop_page_items() override { version.reset(); }

    AgentKind kind_;
};

}  // namespace

std::string catalog_bundle(const CommandEnv& env, AgentKind kind) {
    static constexpr std::array<std::string_view, 2> members{"agent_kind", "version"};
    GreatestBundle greatest(kind);
    read_list_items(env.client(), "/api/v1/catalog/bundles", members, greatest);
    if (!greatest.version) throw cv_core::Error(fill("no catalog bundle for {}", {word(kind)}));
    return *greatest.version;
}

// ---- imports ------------------------------------------------------------------

namespace {

// An import builds its inputs' trees, their layer documents and the checked
// forms of those, some tens of times the size of its input, in small
// objects: the heap is made room for once, in huge pages where the system
// allows it, instead of page by page. Room enough for the working set of the
// largest usual imports; what is never touched costs nothing.
void reserve_import_heap() { cv_core::heap::reserve(std::size_t{64} << 20); }

// The options of a layer import. The selector is checked here, before any
// input is read; one that selects every host gives the layers none.
importing::ImportOptions layer_options(std::string owner, const std::optional<std::string>& selector,
                                       std::int64_t precedence, std::string prefix) {
    importing::ImportOptions options;
    options.owner = std::move(owner);
    options.prefix = std::move(prefix);
    options.precedence = precedence;
    if (selector) {
        const cv_core::selector::Selector parsed = parse_selector_arg(*selector);
        if (!parsed.empty()) options.selector = cv_core::selector::to_json(parsed);
    }
    return options;
}

// "VAR=LABEL" values as the hierarchy's variable to label key; a later
// variable wins.
std::map<std::string, std::string> parse_facts(const std::vector<std::string>& values) {
    std::map<std::string, std::string> facts;
    for (const std::string& value : values) {
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos) throw cv_core::UsageError(fill("--fact {}: expected VAR=LABEL", {value}));
        const std::string_view text = value;
        facts.insert_or_assign(std::string(cv_core::text::trim(text.substr(0, eq))),
                               std::string(cv_core::text::trim(text.substr(eq + 1))));
    }
    return facts;
}

}  // namespace

void write_layers(const CommandEnv& env, const WorkCopy& wc, std::vector<ImportedLayer> layers) {
    // Nothing is written unless every path stays inside the working copy, no
    // two layers share one and every text reads back. A layer the spec check
    // refused is written as generated: its findings are among its warnings.
    importing::check_layers(layers);
    std::vector<std::string> paths;
    for (const ImportedLayer& layer : layers) paths.push_back(layer.path);
    workcopy::remove_temporaries(wc.root, paths);
    workcopy::TreeWriter writer(wc.root);
    for (const ImportedLayer& layer : layers) writer.write(layer.path, layer.content);
    const output::Streams s = env.streams();
    if (s.json) {
        output::print_json(s, json{{"items", importing::layers_json(layers)}});
        return;
    }
    // Keys and warnings come from the input: they must not drive the terminal.
    std::string text;
    for (const std::string& line : importing::report_lines(layers)) text += output::sanitize(line) + "\n";
    output::write_out(s, text);
}

output::ExitStatus import_telegraf(ImportTelegrafArgs args, const CommandEnv& env) {
    reserve_import_heap();
    const WorkCopy wc = workcopy::open(env.cwd);
    const importing::ImportOptions options =
        layer_options(std::move(args.owner), args.selector, args.precedence, std::move(args.prefix));
    std::vector<ImportedLayer> layers = cv_telegraf::telegraf::import(env.cwd / args.dir, options);
    if (args.local) {
        // Only compared against, never written.
        const std::vector<ImportedLayer> local = cv_telegraf::telegraf::import(env.cwd / *args.local, options);
        cv_telegraf::telegraf::report_side_by_side(layers, local);
    }
    write_layers(env, wc, std::move(layers));
    return 0;
}

output::ExitStatus import_hiera(ImportHieraArgs args, const CommandEnv& env) {
    reserve_import_heap();
    const WorkCopy wc = workcopy::open(env.cwd);
    cv_telegraf::hiera::HieraOptions options;
    options.owner = std::move(args.owner);
    options.prefix = std::move(args.prefix);
    options.facts = parse_facts(args.facts);
    cv_telegraf::hiera::HieraImport result = cv_telegraf::hiera::import(env.cwd / args.dir, options);
    // Notes on the whole hierarchy travel with the first layer; with no layer
    // there is nothing to report them beside.
    if (!result.layers.empty()) {
        std::vector<std::string>& warnings = result.layers.front().warnings;
        warnings.insert(warnings.end(), std::make_move_iterator(result.notes.begin()),
                        std::make_move_iterator(result.notes.end()));
    }
    write_layers(env, wc, std::move(result.layers));
    return 0;
}

output::ExitStatus import_logstash(ImportLogstashArgs args, const CommandEnv& env) {
    reserve_import_heap();
    const WorkCopy wc = workcopy::open(env.cwd);
    importing::ImportOptions options =
        layer_options(std::move(args.owner), args.selector, args.precedence, std::move(args.prefix));
    options.escapes = args.escapes;
    write_layers(env, wc, cv_logstash::logstash::import(env.cwd / args.path, options));
    return 0;
}

output::ExitStatus import_vector(ImportVectorArgs args, const CommandEnv& env) {
    reserve_import_heap();
    const WorkCopy wc = workcopy::open(env.cwd);
    const importing::ImportOptions options =
        layer_options(std::move(args.owner), args.selector, args.precedence, std::move(args.prefix));
    write_layers(env, wc, cv_vector::vector::import(env.cwd / args.path, options));
    return 0;
}

output::ExitStatus import_beats(ImportVectorArgs args, const CommandEnv& env, BeatKind kind) {
    reserve_import_heap();
    const WorkCopy wc = workcopy::open(env.cwd);
    const importing::ImportOptions options =
        layer_options(std::move(args.owner), args.selector, args.precedence, std::move(args.prefix));
    // An error ends the import alone: no warning is printed before it.
    const cv_elastic::elastic::BeatsImport result = cv_elastic::elastic::import(kind, env.cwd / args.path, options);
    std::vector<std::string> files;
    for (const cv_elastic::elastic::SpecFile& file : result.files) files.push_back(file.path);
    std::vector<std::string> paths = files;
    paths.push_back(result.path);
    // Nothing is written unless every path stays inside the working copy, no
    // two files share one and every text reads back. A file the spec check
    // refused is written as generated: its findings are among the warnings.
    importing::check_paths(paths);
    importing::check_text(result.path, result.content);
    for (const cv_elastic::elastic::SpecFile& file : result.files) importing::check_text(file.path, file.content);
    workcopy::remove_temporaries(wc.root, paths);
    workcopy::TreeWriter writer(wc.root);
    writer.write(result.path, result.content);
    for (const cv_elastic::elastic::SpecFile& file : result.files) writer.write(file.path, file.content);

    const output::Streams s = env.streams();
    if (s.json) {
        output::print_json(s, json{{"files", files},
                                   {"instances", result.instances},
                                   {"path", result.path},
                                   {"secrets", result.secrets},
                                   {"source", result.source},
                                   {"warnings", result.warnings}});
        return 0;
    }
    std::string text = fill("{} → {} ({} input(s))\n", {result.source, result.path, std::to_string(result.instances.size())});
    for (const std::string& file : files) text += "  + " + file + "\n";
    for (const std::string& warning : result.warnings) text += "  warning: " + warning + "\n";
    output::write_out(s, output::sanitize(text));
    return 0;
}

output::ExitStatus import_filebeat(ImportVectorArgs args, const CommandEnv& env) {
    return import_beats(std::move(args), env, BeatKind::filebeat);
}

output::ExitStatus import_winlogbeat(ImportVectorArgs args, const CommandEnv& env) {
    return import_beats(std::move(args), env, BeatKind::winlogbeat);
}

// ---- mib ----------------------------------------------------------------------

cv_core::Error err_mib_file(const std::filesystem::path& path, const std::exception& error) {
    return cv_core::fs::path_error(path, error.what());
}

cv_core::Error err_unknown_objects(const do_vad::mib::UnknownObjects& unknown) {
    return cv_core::Error(fill("unknown object(s): {}", {cv_core::text::join(unknown.names(), ", ")}));
}

std::vector<std::string_view> mib_rows(std::span<const do_vad::mib::MibObject* const> objects) {
    auto text = [](const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view(); };
    std::vector<std::string_view> cells;
    cells.reserve(objects.size() * 6);
    for (const do_vad::mib::MibObject* object : objects) {
        cells.insert(cells.end(), {object->name, object->oid, do_vad::mib::name(object->kind), text(object->syntax),
                                   text(object->access), text(object->units)});
    }
    return cells;
}

output::ExitStatus mib(MibArgs args, const CommandEnv& env) {
    namespace mib = do_vad::mib;
    // What the compiler builds (definitions, objects, their texts, the
    // output) comes to several times the size of the files, and a JSON
    // document of the objects to several times more; it is made room for
    // once, in huge pages where the system allows it.
    std::uintmax_t input = 0;
    for (const std::filesystem::path& file : args.files) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(env.cwd / file, ec);
        if (!ec) input += size;
    }
    cv_core::heap::reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(input, std::uintmax_t{1} << 26)) *
                           (env.streams().json ? 24 : 8));
    std::vector<mib::MibFile> files;
    files.reserve(args.files.size());
    for (const std::filesystem::path& file : args.files) {
        const std::filesystem::path path = env.cwd / file;
        std::string bytes;
        try {
            bytes = cv_core::fs::read_file(path);
        } catch (const std::exception& e) {
            throw err_mib_file(path, e);
        }
        // Nearly every MIB is valid UTF-8 and is then used as read, not copied.
        if (!cv_core::text::is_valid_utf8(bytes)) bytes = cv_core::text::lossy_utf8(bytes);
        files.push_back({importing::path_text(file), std::move(bytes)});
    }
    const mib::MibParse parsed = mib::parse(files);
    std::vector<const mib::MibObject*> chosen;
    std::optional<std::string> options;
    try {
        chosen = mib::select(parsed, args.objects);
        if (args.telegraf) {
            if (args.objects.empty()) throw cv_core::Error("--telegraf needs --object NAME");
            options = mib::telegraf_options(parsed, args.objects, args.instance);
        }
    } catch (const mib::UnknownObjects& unknown) {
        throw err_unknown_objects(unknown);
    }
    const output::Streams s = env.streams();
    for (const mib::MibUnresolved& u : parsed.unresolved) {
        output::err_line(s, output::one_line(fill("unresolved: {} ({}) is under {}, which no given file defines",
                                                  {u.name, u.module, u.parent})));
    }
    if (s.json) {
        json objects = json::array();
        objects.get_ref<json::array_t&>().reserve(chosen.size());
        for (const mib::MibObject* object : chosen) objects.push_back(object->serialize());
        json unresolved = json::array();
        for (const mib::MibUnresolved& u : parsed.unresolved) unresolved.push_back(u.serialize());
        json document = json::object();
        document["modules"] = parsed.modules;
        document["objects"] = std::move(objects);
        document["unresolved"] = std::move(unresolved);
        if (options) document["telegraf"] = *options;
        output::print_json(s, document);
    } else if (options) {
        output::write_out(s, *options);
    } else {
        // The table sanitizes the cells as it writes them.
        const std::vector<std::string> headers = {"NAME", "OID", "KIND", "SYNTAX", "ACCESS", "UNITS"};
        output::write_out(s, output::table_cells(headers, mib_rows(chosen)));
    }
    return 0;
}

}  // namespace va_deveziru::cmds::tools
