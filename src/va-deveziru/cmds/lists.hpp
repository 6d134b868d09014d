#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Lists printed, or looked through, and records printed as JSON, as their
// replies are read: a long list, or one huge value in a reply, is never one
// tree in memory.
namespace va_deveziru::cmds {

struct CommandEnv;

// Every page of the list at `path` (`api::for_each_page_body`), each read
// into `list` as it comes, then the list printed.
output::ExitStatus print_pages(render::PagedList list, const CommandEnv& env, std::string_view path);
// The list that the one reply of GET `path` holds, read into `list` and
// printed; a reply that is no list page fails as `api::get_list` fails.
output::ExitStatus print_reply(render::PagedList list, const CommandEnv& env, std::string_view path);

// The record at `path` in JSON mode: the reply as `api::get` reads it (and
// fails, `needs` naming the member a record cannot be without), printed as
// its text is read, never built.
output::ExitStatus print_record_json(const CommandEnv& env, std::string_view path, std::string_view needs = {});

// The record at `path` as `api::get` reads it (and fails), of its members
// only what `reads` says its view reads, which holds `needs`.
nlohmann::json read_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                           const render::RecordReads& reads);

// The record at `path` printed: in JSON mode as `print_record_json` prints
// it, else by `show`, of the record `read_record` builds as `reads` says.
output::ExitStatus print_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                                const render::RecordReads& reads,
                                const std::function<void(const output::Streams&, const nlohmann::json&)>& show);

// The record at `path` printed: in JSON mode as `print_record_json` prints
// it, else by `view`, its list read from the reply element by element.
output::ExitStatus print_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                                const render::RecordWithList& view);

// The items of the list at `path` (every page, or the one reply, failing
// as the printing of it fails) that `matches` takes, in order, each built
// of its `members` alone: a lookup keeps only what it found.
std::vector<nlohmann::json> matching_items(const CommandEnv& env, std::string_view path, render::Pages pages,
                                           std::span<const std::string_view> members,
                                           const std::function<bool(const nlohmann::json& item)>& matches);

}  // namespace va_deveziru::cmds
