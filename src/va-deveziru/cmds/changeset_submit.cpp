// `changeset submit`: from the working copy's overlay to a change set that is
// validated and submitted for review, one request after another.

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-core/varint.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/changeset.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/cmds/preview.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/views/changeset.hpp"

namespace va_deveziru::changeset {

using cv_core::Error;
using cv_core::UsageError;
using cv_core::text::fill;
using nlohmann::json;
using output::member;

namespace {

// What submit reads of the change set it finds recorded: texts and a
// number at most.
constexpr std::array<std::string_view, 5> recorded_members{"id", "state", "base_revision", "title", "external_ref"};
const render::RecordReads recorded_reads{recorded_members, {.cells = 0, .parts = 0b11111, .within = {}}};
// Of the change set it goes on with: its id and state, texts at most, its
// number and count of files scalars at most (shown, they are written from
// their text).
constexpr std::array<std::string_view, 4> change_set_members{"id", "state", "number", "files_changed"};
const render::RecordReads change_set_reads{change_set_members, {.cells = 0, .parts = 0b1111, .within = {}}};

// The change set's id. Without one every later request would go to the
// collection path and base.json would record an empty id. The error quotes
// the reply, which is never built whole for it (nothing reads as null).
std::string id_of(const cmds::RecordAndText& change_set) {
    if (const std::string* id = cmds::text_member(change_set.record, "id")) return *id;
    throw Error(fill("no change set id in {}",
                     {change_set.body.empty() ? std::string("null") : cmds::body_excerpt(change_set.body)}));
}

// The change set at `cs`, read as `cmds::read_record` reads a record (and fails), of its
// members what `reads` says, and its body.
cmds::RecordAndText get_change_set(const api::ApiClient& client, const std::string& cs,
                                   const render::RecordReads& reads) {
    return cmds::read_reply_and_body(client, api::Request(api::Method::Get, cs), api::Reads::Object, {}, reads);
}

// The paths of the files a change set lists, in the order listed: each its
// length (`cv_core::varint`) and its bytes, one after the other, never a
// value a file, so that a list of millions takes little more than its text.
class ListedPaths : public api::ItemSink {
public:
    void page_begins() {
        page_bytes_ = bytes_.size();
        page_count_ = count_;
    }

    // Forgets every listing of a path but its first.
    void drop_repeats() {
        std::vector<std::size_t> starts;
        starts.reserve(count_);
        for (std::size_t at = 0; at < bytes_.size(); next(at)) starts.push_back(at);
        // The listings sorted by their paths, a path's first listing first
        // among its repeats.
        std::vector<std::size_t> order(count_);
        std::iota(order.begin(), order.end(), std::size_t{0});
        const auto path = [&](std::size_t n) { return path_at(starts[n]); };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return path(a) < path(b); });
        repeated_.assign(count_, false);
        for (std::size_t i = 1; i < order.size(); ++i) repeated_[order[i]] = path(order[i]) == path(order[i - 1]);
    }

    // Hands `each` every path in the order listed, but those forgotten.
    void each(const std::function<void(std::string_view path)>& each) const {
        std::size_t n = 0;
        for (std::size_t at = 0; at < bytes_.size(); ++n) {
            const std::string_view path = path_at(at);
            next(at);
            if (n >= repeated_.size() || !repeated_[n]) each(path);
        }
    }

    // The bytes the paths take, and how many listings there are.
    std::size_t bytes() const { return bytes_.size(); }
    std::size_t size() const { return count_; }

private:
    std::string_view path_at(std::size_t at) const {
        const std::size_t length = cv_core::varint::take(bytes_, at);
        return std::string_view(bytes_).substr(at, length);
    }
    void next(std::size_t& at) const {
        const std::size_t length = cv_core::varint::take(bytes_, at);
        at += length;
    }

    void item(json& item) override {
        const std::string* path = cmds::text_member(item, "path");
        if (!path) return;
        cv_core::varint::append(bytes_, path->size());
        bytes_ += *path;
        ++count_;
    }
    // Of each file its path alone, a text at most: a list or object there,
    // or an item that is a list, comes empty and is never built.
    std::uint64_t part_members() const override { return 1; }
    bool reads_members_only() const override { return true; }
    void drop_page_items() override {
        bytes_.resize(page_bytes_);
        count_ = page_count_;
    }

    std::string bytes_;
    std::size_t count_ = 0;
    std::vector<bool> repeated_;
    std::size_t page_bytes_ = 0;
    std::size_t page_count_ = 0;
};

// Every file the change set holds, page by page: a file named only on a
// later page must still be put back when the working copy dropped it.
ListedPaths listed_files(const api::ApiClient& client, const std::string& cs) {
    static constexpr std::array<std::string_view, 1> path_member{"path"};
    ListedPaths listed;
    api::ListPageReader reader;
    api::for_each_page_body(client, cs + "/files?include_content=false", [&](std::string_view body) {
        listed.page_begins();
        return reader.read(body, path_member, listed).next_cursor;
    }, api::PageSize::servers);
    listed.drop_repeats();
    return listed;
}

// The body of the PATCH of the change set's files, as `api::Request::json`
// writes `{"changes": [...]}`: the overlay's changes, then every file of the
// change set that the working copy no longer changes, put back to its base
// text (null when the base lacks it). Written change by change, never a
// value of them all; empty when there is no change.
std::string changes_text(const Overlay& overlay, const FileMap& base, const ListedPaths& listed) {
    std::string text;
    // Room made once for about all of it (a change's own bytes are some 30,
    // a text put back there at most once, its line ends escaped), so that
    // a list of millions is not copied as the text grows.
    std::size_t room = listed.bytes() + 27 * listed.size();
    for (const auto& [path, content] : base) room += 2 * content.size();
    for (const auto& [path, content] : overlay) room += 32 + path.size() + (content ? 2 * content->size() : 0);
    text.reserve(room);
    const auto add = [&text](const json& change) {
        text += text.empty() ? R"({"changes":[)" : ",";
        text += api::json_body(change);
    };
    for (const auto& [path, content] : overlay) add(cmds::file_change(path, content));
    listed.each([&](std::string_view listed_path) {
        std::string path(listed_path);
        if (overlay.contains(path)) return;
        const auto found = base.find(path);
        add(cmds::file_change(std::move(path), found == base.end() ? std::nullopt : std::optional(found->second)));
    });
    if (!text.empty()) text += "]}";
    return text;
}

// Brings the recorded change set at `cs` up to the working copy: its base,
// its files, its title and reference. Gives the change set read afterwards.
cmds::RecordAndText update(const cmds::CommandEnv& env, const std::string& cs, const json& change_set,
                           const WorkCopy& wc, const Overlay& overlay, const FileMap& base, const std::string& title,
                           const std::optional<std::string>& external_ref) {
    const api::ApiClient& client = env.client();
    if (output::int64_of(member(change_set, "base_revision")) != wc.base.revision)
        api::post_unread(client, cs + "/rebase", {{"onto", wc.base.revision}});
    std::string changes = changes_text(overlay, base, listed_files(client, cs));
    if (!changes.empty())
        api::send_checked(client, api::Request(api::Method::Patch, cs + "/files").json_text(std::move(changes)));

    json metadata = json::object();
    const std::string* old_title = cmds::text_member(change_set, "title");
    if (!old_title || *old_title != title) metadata["title"] = title;
    const std::string* old_ref = cmds::text_member(change_set, "external_ref");
    if (external_ref && (!old_ref || *old_ref != *external_ref)) metadata["external_ref"] = *external_ref;
    if (!metadata.empty()) api::patch_unread(client, cs, std::move(metadata));
    return get_change_set(client, cs, change_set_reads);
}

}  // namespace

output::ExitStatus submit(std::string title, std::optional<std::string> external_ref, const cmds::CommandEnv& env) {
    WorkCopy wc = workcopy::open(env.cwd);
    const FileMap base = workcopy::read_base(wc);
    const Overlay overlay = workcopy::diff_working(base, wc.root);
    const api::ApiClient& client = env.client();
    const output::Streams s = env.streams();

    // The recorded change set is reused unless the server no longer knows it
    // or it is done with.
    std::optional<cmds::RecordAndText> reused;
    if (wc.base.change_set) {
        std::optional<cmds::RecordAndText> found;
        try {
            found = get_change_set(client, path(wc.base.change_set->id), recorded_reads);
        } catch (const api::ApiError& e) {
            if (e.status() != 404) throw;
        }
        const std::string* state = found ? cmds::text_member(found->record, "state") : nullptr;
        if (found && !(state && (*state == "merged" || *state == "closed"))) reused = std::move(found);
    }

    cmds::RecordAndText created;
    if (reused) {
        created = update(env, path(id_of(*reused)), reused->record, wc, overlay, base, title, external_ref);
    } else {
        if (overlay.empty()) throw UsageError("nothing to submit: the working copy has no changes");
        json changes = json::array();
        for (json& change : cmds::overlay_file_entries(overlay)) changes.push_back(std::move(change));
        const json body = {{"title", title},
                           {"external_ref", external_ref ? json(*external_ref) : json(nullptr)},
                           {"base_revision", wc.base.revision},
                           {"changes", std::move(changes)}};
        created = cmds::read_reply_and_body(client, api::Request(api::Method::Post, "/api/v1/change-sets").json(body),
                                            api::Reads::Result, {}, change_set_reads);
    }
    const json& change_set = created.record;

    // Recorded before validation, so a run that stops later is picked up
    // again by the next submit instead of creating another change set.
    const std::string id = id_of(created);
    const std::optional<std::string> state =
        cmds::text_member(change_set, "state") ? std::optional(*cmds::text_member(change_set, "state")) : std::nullopt;
    wc.base.change_set = ChangeSetRef{id, output::int64_of(member(change_set, "number")).value_or(0), state};
    workcopy::write_base_info(wc);
    const std::string cs = path(id);
    const std::string number = std::to_string(wc.base.change_set->number);

    // The count from its text, of which no more is kept than its excerpt
    // shows (past those bytes, the longest character that may end it).
    static constexpr std::array<std::string_view, 1> files_changed_at{"files_changed"};
    static constexpr std::size_t enough = cv_core::text::excerpt_bytes + 4;
    std::string count;
    cmds::ReplyLists(created.body).compact_text(files_changed_at, [&count](std::string_view part) {
        count.append(part.substr(0, enough + 1 - std::min(count.size(), enough + 1)));
    });
    output::err_line(s, "CS-" + number + ": " + cv_core::text::excerpt(count) + " file(s)");
    const json& files_changed = member(change_set, "files_changed");
    if (files_changed.is_number_integer() && files_changed == 0) {
        throw UsageError(fill("nothing to submit: CS-{} has no changes against r{}",
                              {number, std::to_string(wc.base.revision)}));
    }

    const api::Request validate = api::Request(api::Method::Post, cs + "/validate").json(json::object());
    if (env.no_wait) {
        if (s.json) {
            const std::unique_ptr<cmds::HeldReply> held = cmds::hold_body(created.body);
            const std::unique_ptr<cmds::HeldReply> operation = cmds::hold_reply(env, validate, api::Reads::Result);
            const std::array<std::pair<std::string_view, const cmds::HeldReply*>, 2> members{
                {{"change_set", held.get()}, {"operation", operation.get()}}};
            return cmds::print_json_members(env, members);
        }
        const json operation = cmds::read_reply_record(client, validate, api::Reads::Result, {}, id_reads);
        const std::string* op_id = cmds::text_member(operation, "id");
        output::TextOut out(s);
        out.add(fill("CS-{}: validating, operation {}; submit again to submit\n",
                     {number, op_id ? output::one_line(*op_id) : std::string()}));
        out.add(output::one_line(web_link_prefix(env)));
        static constexpr std::array<std::string_view, 1> number_at{"number"};
        render::add_compact(out, cmds::ReplyLists(created.body), number_at);
        out.add("\n");
        out.finish();
        return 0;
    }
    cmds::RecordAndText operation = cmds::read_reply_and_body(client, validate, api::Reads::Result, {}, id_reads);
    cmds::RecordAndText validated = finish_validation(env, cs, std::move(operation.body));
    if (!validation_passed(validated.record)) {
        show_validation(env, validated, false);
        return 3;
    }

    api::Request submitted(api::Method::Post, cs + "/submit");
    submitted.json_text(submit_body(validated));
    // The change set goes before the submit's reply is read.
    validated.body.clear();
    validated.body.shrink_to_fit();
    const cmds::RecordAndText reply =
        cmds::read_reply_and_body(client, std::move(submitted), api::Reads::Result, {}, render::submitted_reads);
    const std::string* new_state = cmds::text_member(reply.record, "state");
    wc.base.change_set->state = new_state ? std::optional(*new_state) : std::nullopt;
    workcopy::write_base_info(wc);
    if (s.json) {
        cmds::print_held_json(env, *cmds::hold_body(reply.body));
    } else {
        cmds::write_record_lists(s, reply.record, reply.body,
                                 [&](output::TextOut& out, const json& submitted, const render::RecordLists& lists) {
                                     render::change_set_submitted(out, submitted, lists, web_link_prefix(env));
                                 });
    }
    return 0;
}

}  // namespace va_deveziru::changeset
