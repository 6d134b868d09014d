// The WebAssembly test benches: the module cache, the default agent
// version and the `telegraf-parse` and `vector-vrl` commands.

#include <pthread.h>

#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cv-core/digest.hpp"
#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/semver.hpp"
#include "cv-wasm/host_types.hpp"
#include "cv-wasm/vrl_bench.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/cmds/tools.hpp"

namespace va_deveziru::cmds::tools {

namespace {

using nlohmann::json;
using cv_core::text::fill;
namespace digest = cv_core::digest;
namespace fs = std::filesystem;

// This is 32 MiB. `check_sample_sizes` compares it with the Base64 length of the samples, not
// their size on disk, so it allows roughly 24 MiB of raw bytes.
constexpr std::size_t max_request = 33554432;

// ---- module cache --------------------------------------------------------------

fs::path store_dir(const CommandEnv& env) { return env.cache_dir / "wasm"; }

// The digest of a usable cache entry: a digest file that reads as UTF-8
// and, trimmed, is a SHA-256 in lower-case hex naming a regular module
// file. Anything less is no entry. The hex check matters: the digest
// becomes a file name, and "../x" would name any file at all.
std::optional<std::string> cached_digest(const fs::path& store, const fs::path& digest_file) {
    // A missing digest file, an unreadable one and a malformed one all end as "no entry", so a
    // damaged cache leads to a plain download rather than an error. The module's bytes are not
    // hashed here. `fetch_wasm` does that before it uses them.
    std::optional<std::string> text;
    try {
        text = cv_core::fs::read_file_if_exists(digest_file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text || !cv_core::text::is_valid_utf8(*text)) return std::nullopt;
    // `fetch_wasm` writes the digest with a line break after it, which would fail the hex check if
    // it stayed.
    std::string value(cv_core::text::trim(*text));
    if (!digest::is_sha256_hex(value)) return std::nullopt;
    // With the error code argument a file system failure makes the test false instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(store / (value + ".wasm"), ec)) return std::nullopt;
    return value;
}

// An error's outermost line, without its causes.
std::string outermost(const cv_core::Error& e) { return e.context().empty() ? e.message() : e.context().front(); }

// ---- the run's thread ------------------------------------------------------------

// The engine sizes its native stack quota from the thread it runs on, so
// the run gets a thread whose stack size is ours, not the platform's.
constexpr std::size_t run_stack_size = std::size_t(16) << 20;

// Entry point in the form pthreads asks for; `body` points at the `std::function` held by
// `run_joined`. An exception must not leave a thread's start function, so the callable has to
// catch its own, as the one from `on_run_thread` does.
void* run_body(void* body) {
    (*static_cast<std::function<void()>*>(body))();
    return nullptr;
}

// The new thread gets the address of the parameter `body`, not a copy. That holds only because
// this function joins the thread before it returns; detaching it would leave the thread with a
// dangling pointer.
void run_joined(std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, run_stack_size);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, run_body, &body);
    // A started thread no longer needs its attributes, so they are released here, ahead of the
    // throw, and both outcomes free them.
    pthread_attr_destroy(&attr);
    // pthread functions return their error code instead of setting `errno`, so the message is
    // built from `rc`.
    if (rc != 0) throw cv_core::Error("starting the module run: " + cv_core::os_error(rc).message());
    pthread_join(thread, nullptr);
}

// Runs `fn` on a thread of its own and waits for it; what it throws is
// thrown here.
template <class T, class F>
T on_run_thread(F&& fn) {
    // An optional lets `T` go without a default constructor. The run's thread writes `result` or
    // `error` and this thread reads them only after the join, so no lock is needed.
    std::optional<T> result;
    std::exception_ptr error;
    run_joined([&] {
        try {
            result.emplace(fn());
        } catch (...) {
            error = std::current_exception();
        }
    });
    // Without an error the call to `fn` completed and `result` holds a value, which makes the
    // dereference below valid.
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// ---- inputs --------------------------------------------------------------------

// A file's bytes; a failure names the file.
std::string read_named_file(const fs::path& path) {
    try {
        return cv_core::fs::read_file(path);
    } catch (const cv_core::Error& e) {
        throw cv_core::fs::path_error(path, e.message());
    }
}

// Samples that could never fit one request are refused before any is read:
// their Base64 alone is past the host's limit.
void check_sample_sizes(const CommandEnv& env, const std::vector<fs::path>& samples) {
    // The sum runs over all samples, since they travel in one request. A total exactly at the
    // limit passes.
    std::uintmax_t total = 0;
    for (const fs::path& sample : samples) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(env.cwd / sample, ec);
        if (ec) continue;  // the read reports it
        // Base64 writes 4 characters for each started group of 3 bytes: 4 bytes give (4 + 2) / 3 *
        // 4 = 8. A single sample of 25165824 bytes gives exactly 33554432 and passes; one byte
        // more gives 33554436 and is refused.
        total += (size + 2) / 3 * 4;
        if (total > max_request) {
            throw cv_wasm::WasmError::invalid_request("request larger than " + std::to_string(max_request) + " bytes");
        }
    }
}

// The events of one file: one JSON document (an array gives its elements),
// else JSON lines, blank ones skipped but counted.
void read_events(const fs::path& path, std::string_view text, std::vector<json>& events) {
    // The whole text is tried first, so a document spread over many lines is not cut apart. Events
    // are appended to what `events` already holds, which lets several files fill one list in the
    // order given.
    try {
        json whole = json_from_text(text);
        if (whole.is_array()) {
            for (json& event : whole) events.push_back(std::move(event));
        } else {
            events.push_back(std::move(whole));
        }
        return;
    } catch (const cv_core::Error&) {
        // Not one document: JSON lines.
    }
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further line break `find` returns `npos`, and the minimum turns that into the
        // end of the text. For "a\nb" the first pass takes 0 to 1 and the second 2 to 3, after
        // which `start` is 4 and the loop ends.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // Files with Windows line ends leave a carriage return before each break.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (cv_core::text::trim(line).empty()) continue;
        try {
            // Here a line is one event even when it is an array; only an array that is the whole
            // document is spread into its elements.
            events.push_back(json_from_text(line));
        } catch (const cv_core::Error& e) {
            // `number` counts from 1 and includes blank lines, so it matches what an editor shows.
            // One bad line ends the command, and no event of the file is skipped silently.
            throw cv_core::UsageError(fill("{}:{}: {}", {path.string(), std::to_string(number), e.message()}));
        }
    }
}

// ---- output --------------------------------------------------------------------

std::string_view type_name(const json& value) {
    // Signed and unsigned integers share one name, so a field that is -1 in one metric and 1 in
    // another is no type conflict. The views point at string literals and stay valid, which
    // `telegraf_summary` relies on when it stores them in its sets.
    switch (value.type()) {
        case json::value_t::boolean: return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer";
        case json::value_t::number_float: return "float";
        case json::value_t::string: return "string";
        default: return "other";
    }
}

std::string telegraf_text(const cv_wasm::ParseResponse& response, const json& summary) {
    // Everything the module wrote is sanitized: it must not drive the terminal.
    std::string text;
    for (const cv_wasm::SampleResult& result : response.results) {
        text += "# " + output::sanitize(result.sample) + "\n";
        text += output::sanitize(result.line_protocol);
        // Line protocol without a final line break gets one, or the next "#" line would be glued
        // to the last metric.
        if (!result.line_protocol.empty() && !result.line_protocol.ends_with('\n')) text += '\n';
        for (const std::string& warning : result.warnings) text += "# warning: " + output::one_line(warning) + "\n";
        if (result.error) text += "# error: " + output::sanitize(*result.error) + "\n";
    }
    text += fill("# telegraf {}: {} metric(s); tags: {}; fields: {}\n",
                 {output::sanitize(response.telegraf_version), summary.at("metrics").dump(),
                  output::value_text(summary.at("tag_keys")), output::value_text(summary.at("field_keys"))});
    const json& conflicts = summary.at("type_conflicts");
    if (conflicts.is_object()) {
        for (const auto& [key, names] : conflicts.items()) {
            text += fill("# type conflict: {} is {}\n", {output::sanitize(key), output::value_text(names)});
        }
    }
    return text;
}

// `errors` is counted by the caller, which uses the same number for the exit status, so the footer
// and the status agree.
std::string vrl_text(const cv_wasm::VrlResponse& response, std::size_t errors) {
    std::string text = output::sanitize(response.diagnostics_text);
    for (const cv_wasm::VrlResult& result : response.results) {
        // A dropped event prints its marker even if it also carries an output. The error line is
        // independent and can follow either.
        if (result.dropped) text += "# dropped (abort)\n";
        else if (result.output) text += output::sanitize(result.output->dump()) + "\n";
        if (result.error) text += "# error: " + output::sanitize(*result.error) + "\n";
    }
    text += fill("# vector {} (vrl {}): {} event(s), {} error(s)\n",
                 {output::sanitize(response.vector_version), output::sanitize(response.vrl_version),
                  std::to_string(response.results.size()), std::to_string(errors)});
    return text;
}

}  // namespace

void ensure_dir(const fs::path& path) { cv_core::fs::make_directories(path); }

// The steps are: look up the cached digest, ask the server with it, then return the cached module
// or store the new one. Storage is by content, so two identities with the same bytes share one
// module file and differ only in their digest files.
std::string fetch_wasm(const CommandEnv& env, std::string_view kind, std::string_view version,
                       std::string_view component) {
    const fs::path store = store_dir(env);
    ensure_dir(store);
    std::string version_part(version);
    // Slashes would split the file name into folders. Only the file name is changed: a version
    // "a/b" is stored as "a_b", while the request below carries the original text, encoded as a
    // path segment.
    for (char& c : version_part)
        if (c == '/' || c == '\\') c = '_';
    const fs::path digest_file = store / fill("{}-{}-{}.sha256", {kind, version_part, component});
    const std::optional<std::string> cached = cached_digest(store, digest_file);
    const auto module_file = [&store](const std::string& hex) { return store / (hex + ".wasm"); };

    const std::string path = fill("/api/v1/catalog/{}/{}/wasm/{}",
                                  {kind, api::encode_segment(version), api::encode_segment(component)});
    api::Request request(api::Method::Get, path);
    // The digest serves as the entity tag, which HTTP requires to be in double quotes.
    if (cached) request.header("if-none-match", "\"" + *cached + "\"");
    api::Response reply;
    try {
        reply = api::send(env.client(), std::move(request));
    } catch (const cv_core::Error& e) {
        // Offline, the cached module serves only while it still matches its digest.
        if (cached) {
            // A failed read here is swallowed on purpose: the error worth reporting is the one
            // from the request.
            std::optional<std::string> bytes;
            try {
                bytes = cv_core::fs::read_file(module_file(*cached));
            } catch (const std::exception&) {
            }
            if (bytes && digest::sha256_hex(*bytes) == *cached) {
                output::err_line(env.streams(), fill("offline ({}); using the cached module", {output::one_line(outermost(e))}));
                return std::move(*bytes);
            }
        }
        // The inner handler has finished by now, so this rethrows the request's own error, not
        // that of the cache read.
        throw;
    }

    if (reply.status == 304 && cached) {
        std::string bytes = read_named_file(module_file(*cached));
        // A module that no longer matches its digest falls through to the request below instead of
        // being returned.
        if (digest::sha256_hex(bytes) == *cached) return bytes;
    }
    // The 304 carries no module, so the request is repeated without the `if-none-match` header to
    // get the full body, which then replaces the cache entry.
    if (reply.status == 304) reply = api::send_checked(env.client(), api::Request(api::Method::Get, path));
    if (!reply.is_success()) {
        // The repeat goes through `send_checked` for the error it raises; its reply is discarded.
        // The plain status line after it is reached only when the repeat does not throw.
        api::send_checked(env.client(), api::Request(api::Method::Get, path));
        throw cv_core::Error(fill("HTTP {}", {std::to_string(reply.status)}));
    }
    const std::string hex = digest::sha256_hex(reply.body);
    // The module is written before the digest file that names it. An interruption between the two
    // leaves the old digest file in place, never one that names a module not yet stored.
    cv_core::fs::write_file_atomic(module_file(hex), reply.body);
    cv_core::fs::write_file_atomic(digest_file, hex + "\n");
    return std::move(reply.body);
}

std::optional<VersionGroup> version_group_entry(const json& group) {
    const json& version = output::member(output::member(group, "key"), "version");
    // The type is tested first because `get_ref` throws on a value that is not a string.
    if (!version.is_string() || version.get_ref<const std::string&>().empty()) return std::nullopt;
    return VersionGroup{version.get<std::string>(), output::int64_of(output::member(group, "count")).value_or(0)};
}

bool larger_version_group(const VersionGroup& candidate, const VersionGroup& best) {
    // Versions are compared only at equal counts: with 5 agents each, "1.30.2" beats "1.9.0", but
    // 6 agents on "1.9.0" beat both. At a full tie the candidate wins, so the later group is kept.
    return candidate.count > best.count ||
           (candidate.count == best.count && cv_spec::semver::compare_texts(candidate.version, best.version) >= 0);
}

std::string default_version(const CommandEnv& env, std::string_view kind) {
    // The groups one by one, of each its key's version and its count: a
    // summary may hold any number of them, of any size.
    static constexpr std::array<std::string_view, 1> groups_member{"groups"};
    static const render::RecordReads summary_reads{groups_member, {.cells = 0, .parts = 1, .within = {}}};
    static constexpr std::array<std::string_view, 2> group_members{"key", "count"};
    static const render::RecordReads group_reads{group_members, {.cells = 0, .parts = 0b11, .within = {}}};
    static constexpr std::array<std::string_view, 1> key_at{"key"};
    static constexpr std::array<std::string_view, 1> version_member{"version"};
    static const render::RecordReads key_reads{version_member, {.cells = 0, .parts = 1, .within = {}}};
    const std::string body =
        read_record_and_body(env.client(), fill("/api/v1/agents/summary?kind={}&group_by=version", {kind}), {},
                             summary_reads)
            .second;
    std::optional<VersionGroup> best;
    ReplyLists(body).each_with_lists(groups_member, group_reads, [&best](const json& read, const render::RecordLists& lists) {
        // The group arrives read-only and its `key` object is read separately, so a copy is made
        // and `key` put back into it. `version_group_entry` then finds `key.version` where it
        // expects it.
        json group = read;
        if (group.is_object()) group["key"] = lists.object(key_at, key_reads);
        std::optional<VersionGroup> entry = version_group_entry(group);
        // The first usable group becomes the best without a comparison. With 1.30.2 on 5 agents,
        // 1.31.0 on 5 and 1.29.0 on 7, `best` moves through all three and ends at 1.29.0.
        if (entry && (!best || larger_version_group(*entry, *best))) best = std::move(entry);
    });
    if (!best) throw cv_core::UsageError(fill("no {} agents to take the version from; give --version", {kind}));
    return best->version;
}

json telegraf_summary(std::span<const cv_wasm::SampleResult> results) {
    std::int64_t metrics = 0;
    std::int64_t errors = 0;
    std::set<std::string> tag_keys;
    std::map<std::string, std::set<std::string_view>> field_types;
    for (const cv_wasm::SampleResult& result : results) {
        // A sample with an error still has its metrics counted, so both totals can include the
        // same sample.
        if (result.error) ++errors;
        for (const cv_wasm::Metric& metric : result.metrics) {
            ++metrics;
            for (const auto& [key, value] : metric.tags) tag_keys.insert(key);
            // The map and its sets keep keys and type names sorted, so the output does not depend
            // on the order of the samples.
            for (const auto& [key, value] : metric.fields) field_types[key].insert(type_name(value));
        }
    }
    json field_keys = json::array();
    json conflicts = json::object();
    for (const auto& [key, types] : field_types) {
        field_keys.push_back(key);
        // A field seen as 1 and as 1.5 is listed with ["float", "integer"]; a field with one type
        // is left out.
        if (types.size() >= 2) conflicts[key] = json(std::vector<std::string>(types.begin(), types.end()));
    }
    return {{"metrics", metrics},
            {"tag_keys", tag_keys},
            {"field_keys", std::move(field_keys)},
            {"type_conflicts", std::move(conflicts)},
            {"errors", errors}};
}

output::ExitStatus telegraf_parse(TelegrafParseArgs args, const CommandEnv& env) {
    // The server is asked for a version only when none was given.
    const std::string version = args.version ? *args.version : default_version(env, "telegraf");
    cv_wasm::ParseRequest request;
    request.parser = args.parser;
    // Joining with an absolute path yields that path alone, so absolute arguments work unchanged.
    request.config_toml = read_file_arg(env.cwd / args.config);
    request.metric_name = std::move(args.metric_name);
    request.default_time = std::move(args.time);
    // This must stay ahead of the loop, which reads and encodes each sample in memory.
    check_sample_sizes(env, args.samples);
    for (const fs::path& sample : args.samples) {
        const std::string bytes = read_named_file(env.cwd / sample);
        // The name is the path as typed, not as joined.
        request.samples.push_back({cv_spec::importing::file_name(cv_spec::importing::path_text(sample)).value_or(""),
                                   digest::base64_encode(bytes)});
    }
    const std::string component = args.parser == "parquet" ? "parsers-parquet" : "parsers";
    // The module is fetched after all local files are read, so a bad path fails before any
    // download.
    std::string module = fetch_wasm(env, "telegraf", version, component);
    const fs::path compiled = store_dir(env) / "compiled";
    ensure_dir(compiled);
    // The lambda captures by reference and moves `module` and `request` out. That is sound because
    // `on_run_thread` waits for the thread, but neither may be used afterwards.
    const cv_wasm::ParseResponse response = on_run_thread<cv_wasm::ParseResponse>([&] {
        return cv_wasm::wasm::run_telegraf_parser(compiled, std::move(module), std::move(request));
    });

    const json summary = telegraf_summary(response.results);
    const output::ExitStatus status = output::int64_of(summary.at("errors")).value_or(0) > 0 ? 3 : 0;
    const output::Streams s = env.streams();
    if (s.json) {
        json document = response.serialize();
        // In JSON mode the summary becomes a member of the response document; in text mode it
        // forms the closing lines.
        document["summary"] = summary;
        output::print_json(s, document);
    } else {
        output::write_out(s, telegraf_text(response, summary));
    }
    return status;
}

output::ExitStatus vector_vrl(VectorVrlArgs args, const CommandEnv& env) {
    const std::string version = args.version ? *args.version : default_version(env, "vector");
    cv_wasm::VrlRequest request;
    request.program = read_file_arg(env.cwd / args.program);
    for (const fs::path& file : args.events) {
        const fs::path path = env.cwd / file;
        // The joined path is passed on as well, so a bad line is reported under it, not under the
        // path as typed.
        read_events(path, read_file_arg(path), request.events);
    }
    request.default_time = std::move(args.time);
    request.timezone = std::move(args.timezone);
    std::string module = fetch_wasm(env, "vector", version, "vrl");
    const fs::path compiled = store_dir(env) / "compiled";
    ensure_dir(compiled);
    const cv_wasm::VrlResponse response = on_run_thread<cv_wasm::VrlResponse>(
        [&] { return cv_wasm::wasm::run_vrl(compiled, std::move(module), std::move(request)); });

    std::size_t errors = 0;
    for (const cv_wasm::VrlResult& result : response.results) errors += result.error ? 1 : 0;
    // A program that did not compile gives 3 even when no event carries an error.
    const output::ExitStatus status = !response.compiled || errors > 0 ? 3 : 0;
    const output::Streams s = env.streams();
    if (s.json) output::print_json(s, response.serialize());
    else output::write_out(s, vrl_text(response, errors));
    return status;
}

}  // namespace va_deveziru::cmds::tools
