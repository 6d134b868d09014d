#include "va-deveziru/cmds/workcopy_pending.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "cv-core/error.hpp"
#include "cv-core/fs.hpp"
#include "cv-core/text.hpp"

namespace va_deveziru::workcopy {

namespace fs = std::filesystem;
using cv_core::Error;
using cv_core::os_error;
using nlohmann::json;

namespace {

constexpr const char* meta_dir = ".corvane";

void default_writer(const fs::path& path, std::string_view bytes, bool sync) {
    cv_core::fs::write_file_atomic(path, bytes, {.sync = sync});
}

FileWriter current_writer = default_writer;

void rename_or_throw(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw os_error(errno);
}

// Moves `dir` aside under a hidden name first, so a deletion that stops
// halfway never leaves a partial tree under the real name.
void remove_tree(const fs::path& dir, std::string_view aside_name) {
    const fs::path aside = cv_core::fs::temp_sibling(dir.parent_path() / std::string(aside_name));
    rename_or_throw(dir, aside);
    std::error_code ec;
    fs::remove_all(aside, ec);
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The temporaries a stopped write of root/path leaves beside it
// (".{name}.tmp-" and ten characters, see cv_core::fs::temp_sibling).
void remove_write_temporaries(const fs::path& root, std::string_view path) {
    const fs::path full = root / std::string(path);
    const std::string prefix = "." + full.filename().string() + ".tmp-";
    std::error_code ec;
    fs::directory_iterator it(full.parent_path(), ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 10 && name.starts_with(prefix)) ::unlink(it->path().c_str());
    }
}

json path_list(const Overlay& updates, bool written) {
    json list = json::array();
    for (const auto& [path, content] : updates) {
        if (content.has_value() == written) list.push_back(path);
    }
    return list;
}

std::vector<std::string> texts(const json& record, const char* key) {
    std::vector<std::string> out;
    const auto found = record.find(key);
    if (found == record.end() || !found->is_array()) throw Error(cv_core::text::fill("no `{}` in the record", {key}));
    for (const json& item : *found) out.push_back(item.get<std::string>());
    return out;
}

std::optional<json> read_record(const fs::path& root) {
    const fs::path file = root / meta_dir / "pending" / "record.json";
    std::optional<std::string> text = cv_core::fs::read_file_if_exists(file);
    if (!text) return std::nullopt;
    try {
        json record = json::parse(*text);
        if (!record.is_object() || !record.contains("command") || !record["command"].is_string()) {
            throw Error("not a record of an interrupted command");
        }
        return record;
    } catch (const json::exception& e) {
        Error error(e.what());
        error.add_context(cv_core::text::fill("reading {}", {file.string()}));
        throw error;
    } catch (Error& e) {
        e.add_context(cv_core::text::fill("reading {}", {file.string()}));
        throw;
    }
}

}  // namespace

FileWriter set_file_writer(FileWriter writer) { return std::exchange(current_writer, writer); }

void write_whole_file(const fs::path& path, std::string_view bytes, bool sync) { current_writer(path, bytes, sync); }

void remove_leftovers(const fs::path& root) {
    const fs::path meta = root / meta_dir;
    std::error_code ec;
    fs::directory_iterator it(meta, ec);
    if (ec) return;
    std::vector<fs::path> stale;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".pending") || name.starts_with(".base")) stale.push_back(it->path());
    }
    for (const fs::path& path : stale) fs::remove_all(path, ec);
}

std::optional<std::string> pending_command(const fs::path& root) {
    std::optional<json> record = read_record(root);
    if (!record) return std::nullopt;
    return (*record)["command"].get<std::string>();
}

void run_pending(const fs::path& root, const Pending& pending) {
    const fs::path meta = root / meta_dir;
    std::error_code ec;
    fs::create_directories(meta, ec);
    if (ec) throw Error(ec.message());
    remove_leftovers(root);

    // Built under a hidden name and renamed into place whole: a record that
    // exists is complete.
    const fs::path staged = cv_core::fs::temp_sibling(meta / "pending");
    fs::create_directory(staged, ec);
    if (ec) throw Error(ec.message());
    fs::create_directory(staged / "base", ec);
    if (ec) throw Error(ec.message());
    for (const auto& [path, text] : pending.base_files) write_file(staged / "base", path, text);
    for (const auto& [path, content] : pending.updates) {
        if (content) write_file(staged / "files", path, *content);
    }
    const json record = {{"command", pending.command},
                         {"base", json::parse(base_info_text(pending.base))},
                         {"write", path_list(pending.updates, true)},
                         {"delete", path_list(pending.updates, false)},
                         {"result", pending.result},
                         {"exit", pending.exit_status}};
    write_whole_file(staged / "record.json", record.dump(2) + "\n", true);
    rename_or_throw(staged, meta / "pending");
    finish_pending(root);
}

std::optional<PendingOutcome> finish_pending(const fs::path& root) {
    std::optional<json> found = read_record(root);
    if (!found) return std::nullopt;
    const json& record = *found;
    const fs::path meta = root / meta_dir;
    const fs::path dir = meta / "pending";
    remove_leftovers(root);

    // The new base tree still in the record means the working files and
    // base.json may not all be written yet: do it all (again).
    if (present(dir / "base")) {
        for (const std::string& path : texts(record, "write")) {
            remove_write_temporaries(root, path);
            std::string text;
            try {
                text = cv_core::fs::read_file(dir / "files" / path);
            } catch (Error& e) {
                e.add_context(cv_core::text::fill("reading {}", {(dir / "files" / path).string()}));
                throw;
            }
            write_file(root, path, text);
        }
        for (const std::string& path : texts(record, "delete")) remove_file(root, path);
        const auto base = record.find("base");
        if (base == record.end()) throw Error("no `base` in the record");
        write_base_info(WorkCopy{root, parse_base_info(base->dump())});
        if (present(meta / "base")) remove_tree(meta / "base", "base-old");
        rename_or_throw(dir / "base", meta / "base");
    }
    remove_tree(dir, "pending-done");

    PendingOutcome outcome{record["command"].get<std::string>(), record.value("result", json()),
                           record.value("exit", 0)};
    return outcome;
}

}  // namespace va_deveziru::workcopy
