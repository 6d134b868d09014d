#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-spec/diagnostic.hpp"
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
// printed; a reply that is no list page fails naming the call
// (`api::NotAListPage`).
output::ExitStatus print_reply(render::PagedList list, const CommandEnv& env, std::string_view path);
// The same list read into `list`, not printed.
void read_reply(render::PagedList& list, const CommandEnv& env, std::string_view path);

// The record at `path` in JSON mode: the reply as `read_record` reads it (and
// fails, `needs` naming the member a record cannot be without), printed as
// its text is read, never built.
output::ExitStatus print_record_json(const CommandEnv& env, std::string_view path, std::string_view needs = {});

// The record at `path` as `read_reply_record` reads a GET's reply as
// `api::Reads::Object` (and fails), of its members only what `reads` says
// its view reads, which holds `needs`.
nlohmann::json read_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                           const render::RecordReads& reads);

// `read_record` through `client`.
nlohmann::json read_record(const api::ApiClient& client, std::string_view path, std::string_view needs,
                           const render::RecordReads& reads);
// `read_record` through `client`, and the reply's body, to be read again
// or quoted.
std::pair<nlohmann::json, std::string> read_record_and_body(const api::ApiClient& client, std::string_view path,
                                                            std::string_view needs, const render::RecordReads& reads);
// `read_record`, absent when the server answers 404.
std::optional<nlohmann::json> read_record_opt(const api::ApiClient& client, std::string_view path,
                                              std::string_view needs, const render::RecordReads& reads);
// What a lookup reads of a record it only needs to be there: none of its
// members. Walked, of an element no more than a scalar: one that is a
// list or object comes empty.
using render::no_members;

// The record at `path` printed: in JSON mode as `print_record_json` prints
// it, else by `show`, of the record `read_record` builds as `reads` says.
output::ExitStatus print_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                                const render::RecordReads& reads,
                                const std::function<void(const output::Streams&, const nlohmann::json&)>& show);

// The record at `path` printed: in JSON mode as `print_record_json` prints
// it, else by `view`, its list read from the reply element by element.
output::ExitStatus print_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                                const render::RecordWithList& view);

// The record at `path` printed: in JSON mode as `print_record_json` prints
// it, else by `view`, the lists it shows read from the reply element by
// element.
output::ExitStatus print_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                                const render::RecordWithLists& view);

// The lists of a record read from its reply `body`, which a record reading
// has found to be JSON: each read element by element from the text. Where
// the page scanner cannot read the text alike with nlohmann-json, the
// record is built whole once, and its lists read from the value.
class ReplyLists final : public render::RecordLists {
public:
    explicit ReplyLists(std::string_view body);
    // The lists of `body` read with `reader`, which outlives them.
    ReplyLists(std::string_view body, api::ListPageReader& reader);
    ~ReplyLists() override;
    void each(std::span<const std::string_view> path, const render::RecordReads& reads,
              const Each& each) const override;
    nlohmann::json object(std::span<const std::string_view> path, const render::RecordReads& reads) const override;
    void compact_text(std::span<const std::string_view> path,
                      const std::function<void(std::string_view)>& put) const override;
    std::unique_ptr<render::ObjectMembers> members(std::span<const std::string_view> path) const override;
    // Each element's lists are read from its text.
    void each_with_lists(std::span<const std::string_view> path, const render::RecordReads& reads,
                         const EachWithLists& each) const override;
    void value_text(std::span<const std::string_view> path,
                    const std::function<void(std::string_view text)>& read) const override;

private:
    // Finds the text of the value at `path` (none when there is none);
    // false when the page scanner cannot read the body alike with
    // nlohmann-json, the record then built whole in `whole_`.
    bool text_at(std::span<const std::string_view> path, std::optional<std::string_view>& text) const;

    std::string_view body_;
    std::unique_ptr<api::ListPageReader> own_reader_;
    api::ListPageReader* reader_;
    mutable std::unique_ptr<nlohmann::json> whole_;
};

// Hands `sink` the items of the one reply of GET `path` that holds a list,
// read as a list page (and failing, naming the call, where it is none),
// each built of `members`;
// gives the reply's "next_cursor" when that is a text.
std::optional<std::string> read_list_items(const api::ApiClient& client, std::string_view path,
                                           std::span<const std::string_view> members, api::ItemSink& sink);

// A reply's JSON text, held as the events it was read as, to be printed as
// one member of an object (`print_json_members`).
class HeldReply {
public:
    virtual ~HeldReply() = default;
    // Hands on the text as `output::print_json` writes the value nested
    // `depth` deep: no line break before its first line.
    virtual void write(std::size_t depth, const std::function<void(std::string_view)>& put) const = 0;
};

// The record at `path` read as `print_record_json` reads it (and fails).
std::unique_ptr<HeldReply> hold_record(const CommandEnv& env, std::string_view path, std::string_view needs = {});
// The one reply of GET `path` that holds a whole list, read as `print_reply`
// reads it (and fails).
std::unique_ptr<HeldReply> hold_list_reply(const CommandEnv& env, std::string_view path);

// A record a command reads some members of, and may then print whole.
struct RecordAndText {
    // What `read_record` builds of it.
    nlohmann::json record;
    // In JSON mode its text as `hold_record` holds it, else none.
    std::unique_ptr<HeldReply> text;
    // Else the body it was read from, which `ReplyLists` reads its lists of.
    std::string body;
};
// The record at `path`, read once for both (and failing as `read_record`).
RecordAndText read_record_and_text(const CommandEnv& env, std::string_view path, std::string_view needs,
                                   const render::RecordReads& reads);
// Prints a held record as `print_record_json` prints it.
output::ExitStatus print_held_json(const CommandEnv& env, const HeldReply& text);

// The reply of a request of any method, sent once, checked to be what
// `kind` names: a JSON object, one that holds `needs` (when not empty) other
// than null, or for `api::Reads::Result` nothing as well (an empty body, or
// `null`: the record is then null). Any other reply fails, after "{METHOD}
// {URL}", as `api::UnreadableReply`: the one check of what a record reply
// must be. Of its members only what `reads` says its view reads, which
// holds `needs`.
nlohmann::json read_reply_record(const api::ApiClient& client, api::Request request, api::Reads kind,
                                 std::string_view needs, const render::RecordReads& reads);
// `read_reply_record`, and in JSON mode the reply's text held as
// `hold_reply` holds it.
RecordAndText read_reply_and_text(const CommandEnv& env, api::Request request, api::Reads kind, std::string_view needs,
                                  const render::RecordReads& reads);
// The reply of `request` read as `read_reply_record` reads it (and fails),
// held as the events it was read as: a null reply as `null`.
std::unique_ptr<HeldReply> hold_reply(const CommandEnv& env, api::Request request, api::Reads kind,
                                      std::string_view needs = {});
// Prints the reply of `request` from its held text, as `output::print_json`
// prints its value (`api::parse_body`), once `read_reply_record` took it.
output::ExitStatus print_reply_json(const CommandEnv& env, api::Request request, api::Reads kind,
                                    std::string_view needs = {});
// The reply of `request` printed: in JSON mode as `print_reply_json`
// prints it, else by `show`, of the record `read_reply_record` builds.
output::ExitStatus print_reply_record(const CommandEnv& env, api::Request request, api::Reads kind,
                                      std::string_view needs, const render::RecordReads& reads,
                                      const std::function<void(const output::Streams&, const nlohmann::json&)>& show);

// The reply of `request`, a mutation's result (`api::Reads::Result`),
// printed as `output::print_ok` prints it: in JSON mode from its held text
// (`{"ok": true}` for nothing), else the line `text` makes of the record
// built as `reads` says.
output::ExitStatus print_reply_ok(const CommandEnv& env, api::Request request, const render::RecordReads& reads,
                                  const std::function<std::string(const nlohmann::json& record)>& text);

// Prints the object of `members` (name and reply, in key order, at least
// one) as `output::print_json` prints it, each reply written from its held
// text.
output::ExitStatus print_json_members(const CommandEnv& env,
                                      std::span<const std::pair<std::string_view, const HeldReply*>> members);

// A top-level member of a reply set before it is printed, or dropped.
struct MemberEdit {
    std::string_view name;
    // Its value; none drops every naming of it.
    const nlohmann::json* value = nullptr;
};

// Members dropped from each object of a list that a top-level member of a
// reply holds (its last naming).
struct ElementEdits {
    std::string_view list;
    // Whether the member `name` of the element numbered `element` (from 0,
    // whatever their types) goes.
    std::function<bool(std::size_t element, std::string_view name)> drops;
};

// `body`, a JSON text that a reading took, held to be written as
// `output::print_json` writes its value where that is an object with
// `elements` then `members` edited (each in turn; anything else as it is):
// the members not set written from their text, never built. Where the page
// scanner cannot read the body alike with nlohmann-json it is built once
// and edited as a value.
std::unique_ptr<HeldReply> hold_edited(std::string body, std::span<const MemberEdit> members,
                                       const ElementEdits& elements = {});
// `hold_edited`, `body` left as the text held where the page scanner read
// it: the members dropped blanked out, those set added at its end.
std::unique_ptr<HeldReply> hold_edited_in_place(std::string& body, std::span<const MemberEdit> members,
                                                const ElementEdits& elements = {});
// Prints `hold_edited`'s text as `output::print_json` prints a value.
output::ExitStatus print_edited_json(const CommandEnv& env, std::string body, std::span<const MemberEdit> members,
                                     const ElementEdits& elements = {});

// The items of the list at `path` (every page, or the one reply, failing
// as the printing of it fails) that `matches` takes, in order, the first
// `most` of them: a lookup keeps only what it found. Each is built of its
// `members` alone, each of those a text, number, boolean or null at most
// (a list or object there, or an item that is a list, comes empty and is
// never built); of all of it when none is named. `taken`, when given, gets
// how many `matches` took in all.
std::vector<nlohmann::json> matching_items(const CommandEnv& env, std::string_view path, render::Pages pages,
                                           std::span<const std::string_view> members,
                                           const std::function<bool(const nlohmann::json& item)>& matches,
                                           std::size_t most = SIZE_MAX, std::size_t* taken = nullptr);

// ---- Replies kept as their text --------------------------------------------

// The reply of `request` read as `read_reply_record` reads it (and fails),
// and its body, in either output, to be read again, held or quoted.
RecordAndText read_reply_and_body(const api::ApiClient& client, api::Request request, api::Reads kind,
                                  std::string_view needs, const render::RecordReads& reads);
// The record of a body that a reading took, read again as `reads` says;
// null for a body that is no JSON object.
nlohmann::json record_of_body(std::string_view body, const render::RecordReads& reads);
// The value of a reply's body held as `hold_reply` holds it: `null` for
// nothing, and the body's text as a JSON string where it is no JSON (as
// `api::parse_body` reads it).
std::unique_ptr<HeldReply> hold_body(std::string_view body);
// The value `api::parse_body` reads of `body` (the empty body as the
// empty text), held to be written as `output::print_json` writes it: a body
// that is no JSON is written from `body` itself as the JSON string of its
// text, a piece at a time, so `body` must outlive what is held.
std::unique_ptr<HeldReply> hold_body_view(std::string_view body);
// The value of the member `name` of a body that is a JSON object (its
// last naming), held alike: `null` without one.
std::unique_ptr<HeldReply> hold_member(std::string_view body, std::string_view name);
// Hands `finding` the findings of a failed call's problem, the body of its
// reply (`api::ApiError::body_text`): its "diagnostics", all or none (a list
// the client cannot read whole is dropped rather than shown in part), read
// from the text a finding at a time, never built whole.
void each_problem_finding(std::string_view body, const std::function<void(const cv_spec::Diagnostic&)>& finding);
// Hands on the value that `text` holds as `output::json_text` writes it,
// part after part (a part may end inside a character).
void write_compact(const HeldReply& text, const std::function<void(std::string_view)>& put);
// `cv_core::text::excerpt` of that text, of which no more is written than
// the excerpt shows.
std::string compact_excerpt(const HeldReply& text);
// `cv_core::text::excerpt` of the compact text of the value `api::parse_body`
// reads of `body`, which is never built whole.
std::string body_excerpt(std::string_view body);

// ---- Replies whose views walk lists -----------------------------------------

// What a view writes of a record (`render::RecordWithLists::show`), when it
// needs more than the record and its lists.
using ShowLists =
    std::function<void(output::TextOut& out, const nlohmann::json& record, const render::RecordLists& lists)>;

// Writes by `show` the text of `record`, read from `body`, the lists it
// shows read from the body element by element (`ReplyLists`); a null record
// (a reply that was nothing) holds none.
void write_record_lists(const output::Streams& s, const nlohmann::json& record, std::string_view body,
                        const ShowLists& show);

// The reply of `request` printed: in JSON mode as `print_reply_json` prints
// it, else by `view`, the lists it shows read from the reply element by
// element.
output::ExitStatus print_reply_record(const CommandEnv& env, api::Request request, api::Reads kind,
                                      std::string_view needs, const render::RecordWithLists& view);
// The same, `show` writing the text of the record built as `reads` says.
output::ExitStatus print_reply_lists(const CommandEnv& env, api::Request request, api::Reads kind,
                                     std::string_view needs, const render::RecordReads& reads, const ShowLists& show);

// The first item of the one reply of GET `path`, read as `matching_items`
// reads it (and fails): in JSON mode printed as `output::print_json` prints
// it (`null` when there is none), from its text; then, in either output,
// handed to `take` as the lists it holds (paths from the item down), read
// from its text, never built whole.
void print_first_item(const CommandEnv& env, std::string_view path,
                      const std::function<void(const render::RecordLists& item)>& take);

// ---- Request bodies written from a reply's text -----------------------------

// Appends the value at `path` in `lists` as `nlohmann::json::dump` writes
// it (as `api::Request::json` sends it), written from the reply's text,
// never built whole ("null" when none is there).
void append_dumped(const render::RecordLists& lists, std::span<const std::string_view> path, std::string& out);
// The text `api::Request::json` sends of the object `body` with its member
// `name` set to the value at `path` in `lists`: the members in key order,
// that one appended as `append_dumped` writes it.
std::string dump_with(const nlohmann::json& body, std::string_view name, const render::RecordLists& lists,
                      std::span<const std::string_view> path);

}  // namespace va_deveziru::cmds
