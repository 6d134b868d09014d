// `changeset submit`: from the working copy's overlay to a change set that is
// validated and submitted for review, one request after another.

#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/changeset.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/preview.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/output/pieces.hpp"
#include "va-deveziru/views/changeset.hpp"

namespace va_deveziru::changeset {

using cv_core::Error;
using cv_core::UsageError;
using cv_core::text::fill;
using nlohmann::json;
using output::json_text;
using output::member;

namespace {

// The change set's id. Without one every later request would go to the
// collection path and base.json would record an empty id.
std::string id_of(const json& change_set) {
    if (const std::string* id = cmds::text_member(change_set, "id")) return *id;
    throw Error(fill("no change set id in {}", {cv_core::text::excerpt(json_text(change_set))}));
}

// Every file the change set holds, page by page: a file named only on a
// later page must still be put back when the working copy dropped it.
std::vector<json> listed_files(const api::ApiClient& client, const std::string& cs) {
    const std::string first = cs + "/files?include_content=false";
    std::vector<json> items;
    std::set<std::string> cursors;
    // Of each file its path alone, a text at most.
    static constexpr std::array<std::string_view, 1> path_member{"path"};
    static constexpr render::RecordReads path_reads{path_member, {.cells = 0, .parts = 1, .within = {}}};
    json page = cmds::read_list_reply(client, first, path_reads);
    for (;;) {
        if (const json& list = member(page, "items"); list.is_array()) items.insert(items.end(), list.begin(), list.end());
        const std::string* cursor = cmds::text_member(page, "next_cursor");
        if (!cursor) return items;
        // A server that hands out a cursor again would be paged forever.
        if (!cursors.insert(*cursor).second) {
            throw Error(fill("the server repeated the page cursor {} while listing {}; try again later",
                             {cv_core::text::quoted(*cursor), first}));
        }
        page = cmds::read_list_reply(client, first + "&cursor=" + api::encode_segment(*cursor), path_reads);
    }
}

// The overlay's changes, then every file of the change set that the working
// copy no longer changes, put back to its base text (null when the base
// lacks it).
json change_list(const Overlay& overlay, const FileMap& base, const std::vector<json>& listed) {
    json changes = json::array();
    for (const auto& [path, content] : overlay) changes.push_back(cmds::file_change(path, content));
    std::set<std::string> restored;
    for (const json& item : listed) {
        const std::string* path = cmds::text_member(item, "path");
        if (!path || overlay.contains(*path) || !restored.insert(*path).second) continue;
        const auto found = base.find(*path);
        changes.push_back(cmds::file_change(*path, found == base.end() ? std::nullopt : std::optional(found->second)));
    }
    return changes;
}

// Brings the recorded change set at `cs` up to the working copy: its base,
// its files, its title and reference. Gives the change set read afterwards.
json update(const cmds::CommandEnv& env, const std::string& cs, const json& change_set, const WorkCopy& wc,
            const Overlay& overlay, const FileMap& base, const std::string& title,
            const std::optional<std::string>& external_ref) {
    const api::ApiClient& client = env.client();
    if (output::int64_of(member(change_set, "base_revision")) != wc.base.revision)
        api::post_unread(client, cs + "/rebase", {{"onto", wc.base.revision}});
    json changes = change_list(overlay, base, listed_files(client, cs));
    if (!changes.empty()) api::patch_unread(client, cs + "/files", {{"changes", std::move(changes)}});

    json metadata = json::object();
    const std::string* old_title = cmds::text_member(change_set, "title");
    if (!old_title || *old_title != title) metadata["title"] = title;
    const std::string* old_ref = cmds::text_member(change_set, "external_ref");
    if (external_ref && (!old_ref || *old_ref != *external_ref)) metadata["external_ref"] = *external_ref;
    if (!metadata.empty()) api::patch_unread(client, cs, std::move(metadata));
    return api::get(client, cs);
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
    std::optional<json> reused;
    if (wc.base.change_set) {
        std::optional<json> found = api::get_opt(client, path(wc.base.change_set->id));
        const std::string* state = found ? cmds::text_member(*found, "state") : nullptr;
        if (found && !(state && (*state == "merged" || *state == "closed"))) reused = std::move(found);
    }

    json change_set;
    if (reused) {
        change_set = update(env, path(id_of(*reused)), *reused, wc, overlay, base, title, external_ref);
    } else {
        if (overlay.empty()) throw UsageError("nothing to submit: the working copy has no changes");
        json changes = json::array();
        for (json& change : cmds::overlay_file_entries(overlay)) changes.push_back(std::move(change));
        change_set = api::post(client, "/api/v1/change-sets",
                               {{"title", title},
                                {"external_ref", external_ref ? json(*external_ref) : json(nullptr)},
                                {"base_revision", wc.base.revision},
                                {"changes", std::move(changes)}});
    }

    // Recorded before validation, so a run that stops later is picked up
    // again by the next submit instead of creating another change set.
    const std::string id = id_of(change_set);
    const std::optional<std::string> state =
        cmds::text_member(change_set, "state") ? std::optional(*cmds::text_member(change_set, "state")) : std::nullopt;
    wc.base.change_set = ChangeSetRef{id, output::int64_of(member(change_set, "number")).value_or(0), state};
    workcopy::write_base_info(wc);
    const std::string cs = path(id);
    const std::string number = std::to_string(wc.base.change_set->number);

    const json& files_changed = member(change_set, "files_changed");
    output::err_line(s, fill("CS-{}: {} file(s)", {number, json_text(files_changed)}));
    if (files_changed.is_number_integer() && files_changed == 0) {
        throw UsageError(fill("nothing to submit: CS-{} has no changes against r{}",
                              {number, std::to_string(wc.base.revision)}));
    }

    const json operation = api::post(client, cs + "/validate", json::object());
    if (env.no_wait) {
        if (s.json) {
            output::print_json(s, {{"change_set", change_set}, {"operation", operation}});
        } else {
            const std::string* op_id = cmds::text_member(operation, "id");
            output::write_out(s, fill("CS-{}: validating, operation {}; submit again to submit\n{}\n",
                                      {number, op_id ? output::one_line(*op_id) : std::string(),
                                       output::one_line(web_link(env, member(change_set, "number")))}));
        }
        return 0;
    }

    const cmds::RecordAndText validated = finish_validation(env, cs, operation);
    if (!validation_passed(validated.record)) {
        show_validation(env, validated, false);
        return 3;
    }

    const json reply = api::post(client, cs + "/submit", {{"digest", member(validated.record, "digest")}});
    const std::string* new_state = cmds::text_member(reply, "state");
    wc.base.change_set->state = new_state ? std::optional(*new_state) : std::nullopt;
    workcopy::write_base_info(wc);
    render::change_set_submitted(s, reply, web_link(env, member(reply, "number")));
    return 0;
}

}  // namespace va_deveziru::changeset
