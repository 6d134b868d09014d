/*
 * Turns the names typed on the command line into the ids the API paths take, and holds the list,
 * create and delete steps the administration commands share. A look-up returns UUID text at once
 * without a request; otherwise it fetches a list, compares a field and returns the "id" of the
 * match, or throws. Deleting and enabling or disabling run such a look-up before they build a
 * path, so an unknown name throws before anything is changed. Enrollment tokens use the shared
 * list and delete steps but have their own creation, which prints the token apart from its install
 * instructions.
 */
#include "va-deveziru/cmds/admin.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/cmds/enrollment.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/cmds/lists.hpp"
#include "va-deveziru/views/admin.hpp"

namespace va_deveziru::cmds {

using nlohmann::json;
using cv_core::text::fill;
// Named in full: for a std::string, std::quoted would win by argument-dependent
// lookup wherever <iomanip> came first.
namespace text = cv_core::text;

namespace admin {

namespace {

// Plain range tests take a char of either sign, so a byte of UTF-8 text is simply no digit;
// std::isxdigit would need a cast to unsigned char first.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 8-4-4-4-12 hexadecimal digits.
bool is_hyphenated(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The hyphens follow groups of 8, 4, 4 and 4 digits: index 8, then 8+1+4 = 13, 18 and 23,
        // which leaves 24 to 35 for the last 12 digits.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

// `prefix` must be in lower case: only the letters of `text` are folded, so a capital in the
// prefix would never match.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The "id" of the first item of the list at `path` whose `field` is the text
// `key`, compared byte for byte; nothing when there is none or that item's
// "id" is no text.
std::optional<std::string> first_id(const CommandEnv& env, std::string_view path, render::Pages pages,
                                    std::string_view field, std::string_view key) {
    const std::array<std::string_view, 2> members{field, "id"};
    const std::vector<json> found = matching_items(
        env, path, pages, members,
        [&](const json& item) {
            // The type is tested first because `get_ref` throws on a value that is no string; an
            // item with a number or null in `field` is just no match.
            const json& value = output::member(item, field);
            return value.is_string() && value.get_ref<const std::string&>() == key;
        },
        1);
    if (found.empty()) return std::nullopt;
    const json& id = output::member(found.front(), "id");
    // Only one match was asked for, so a later item with the same text is not tried when this one
    // has no usable id.
    if (!id.is_string()) return std::nullopt;
    return id.get<std::string>();
}

}  // namespace

// The length picks the single form to test: 32 bare digits, 36 with four hyphens, 38 with two
// braces more, 45 with the nine characters of "urn:uuid:" in front. It also keeps `front`, `back`
// and `substr` within the text, since an empty text ends in the default case.
bool is_uuid(std::string_view text) {
    switch (text.size()) {
        case 32:
            return std::all_of(text.begin(), text.end(), is_hex);
        case 36:
            return is_hyphenated(text);
        case 38:
            return text.front() == '{' && text.back() == '}' && is_hyphenated(text.substr(1, 36));
        case 45:
            return starts_with_ascii_ci(text, "urn:uuid:") && is_hyphenated(text.substr(9));
        default:
            return false;
    }
}

std::string find_id(const CommandEnv& env, std::string_view list_path, std::string_view field,
                    std::string_view name) {
    // UUID text wins over a name: an item whose `field` itself looks like a UUID can be reached
    // here only by its id.
    if (is_uuid(name)) return std::string(name);
    if (auto id = first_id(env, list_path, render::Pages::one, field, name)) return std::move(*id);
    throw cv_core::Error(fill("no {} in {}", {text::quoted(name), list_path}));
}

std::string tenant_id(const CommandEnv& env, std::string_view slug) {
    if (is_uuid(slug)) return std::string(slug);
    // The query only narrows the list. Whatever the server matches by "q", `first_id` accepts just
    // an item whose slug equals the text in full.
    const std::string path = api::with_query("/api/v1/platform/tenants", {{"q", std::string(slug)}});
    if (auto id = first_id(env, path, render::Pages::all, "slug", slug)) return std::move(*id);
    throw cv_core::Error(fill("no tenant {}", {text::quoted(slug)}));
}

std::string team_id(const CommandEnv& env, std::string_view slug) {
    if (is_uuid(slug)) return std::string(slug);
    if (auto id = first_id(env, "/api/v1/teams", render::Pages::all, "slug", slug)) return std::move(*id);
    throw cv_core::Error(fill("no team {}", {text::quoted(slug)}));
}

std::string member_id(const CommandEnv& env, std::string_view name) {
    if (is_uuid(name)) return std::string(name);
    const std::string path = api::with_query("/api/v1/users", {{"q", std::string(name)}});
    static constexpr std::array<std::string_view, 4> members{"subject", "email", "display_name", "id"};
    // Two tell that the name is not one member's.
    const std::vector<json> found = matching_items(
        env, path, render::Pages::all, members, [&](const json& item) { return matches_member(item, name); }, 2);
    // Three fields can match, so one member's display name may equal another's subject. Neither is
    // picked then, as the id may go on to a change of that member.
    if (found.size() > 1) throw cv_core::Error(fill("{} matches several members; give the id", {text::quoted(name)}));
    if (found.empty()) throw cv_core::Error(fill("no member {}", {text::quoted(name)}));
    const json& id = output::member(found.front(), "id");
    return id.is_string() ? id.get<std::string>() : std::string();
}

std::string existing_member_id(const CommandEnv& env, std::string_view name) {
    std::string id = member_id(env, name);
    if (id.empty()) throw cv_core::Error(fill("no member {}", {text::quoted(name)}));
    return id;
}

// `disabled` is the value sent to the server, so true turns the member off, although the function
// is named for enabling.
void set_member_enabled(const CommandEnv& env, std::string_view name, bool disabled) {
    // Encoded even when the server gave it, as `remove` does.
    const std::string path = "/api/v1/users/" + api::encode_segment(existing_member_id(env, name));
    const std::string text = fill("{} {}", {disabled ? "disabled" : "enabled", name});
    print_reply_ok(env, api::Request(api::Method::Patch, path).json(json{{"disabled", disabled}}), no_members,
                   [&](const json&) { return text; });
}

// A handler passes only a path and a render function; the function is given the streams here, and
// the list it makes takes in the reply.
output::ExitStatus list(const CommandEnv& env, std::string_view collection, ListView view) {
    return print_reply(view(env.streams()), env, collection);
}

// "cidr" is there for zones, whose message prints the server's form of the block. A new message
// that reads another member of the reply needs it added to `made_members`.
output::ExitStatus create(const CommandEnv& env, std::string_view collection, const json& body,
                          const std::function<std::string(const json& reply)>& message) {
    // What the messages of the things made read of them.
    static constexpr std::array<std::string_view, 2> made_members{"id", "cidr"};
    return print_reply_ok(env, api::Request(api::Method::Post, std::string(collection)).json(body), {made_members, {}},
                          message);
}

output::ExitStatus remove(const CommandEnv& env, std::string_view collection, std::string_view field,
                          std::string_view argument, std::string_view message) {
    // Throws when nothing matches, so no DELETE goes out for an unknown name. With `field` "name"
    // and argument "ci", the item named "ci" gives its id and the path becomes the collection, "/"
    // and that id. A UUID skips the list, which leaves it to the server whether the thing exists.
    const std::string id = find_id(env, collection, field, argument);
    // Encoded even when the server gave it: an id holding "/" or "?" must not
    // reach another path.
    api::delete_(env.client(), std::string(collection) + "/" + api::encode_segment(id));
    return output::print_ok(env.streams(), nullptr, message);
}

}  // namespace admin

namespace {

using ET = EnrollmentTokenCommand;
constexpr std::string_view enrollment_tokens = "/api/v1/enrollment-tokens";

// An option left out is sent as an explicit null; its member is not dropped from the body.
json or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

output::ExitStatus create_enrollment_token(ET::Create args, const CommandEnv& env) {
    // Checked before anything is sent.
    const std::map<std::string, std::string> labels = parse_key_values(args.labels);
    const std::string kind(word(args.kind));
    const json body{
        {"name", args.name},
        {"agent_kind", kind},
        {"labels", labels},
        {"host_kind", or_null(args.host_kind)},
        {"owner", or_null(args.owner)},
        {"mode", or_null(args.mode)},
        {"requires_approval", args.requires_approval},
        {"max_uses", args.max_uses ? json(*args.max_uses) : json(nullptr)},
        {"expires_at", or_null(args.expires)},
    };
    // Of the reply its token as a text at most, its name and id as cells.
    static constexpr std::array<std::string_view, 3> token_members{"token", "name", "id"};
    // Bit i of a mask stands for entry i of `token_members`: 0b110 sets bits 1 and 2, "name" and
    // "id", and 0b1 sets bit 0, "token". Reordering the array means changing the masks with it.
    auto [reply, held, text] =
        read_reply_and_body(env.client(), api::Request(api::Method::Post, std::string(enrollment_tokens)).json(body),
                            api::Reads::Result, {}, {token_members, {.cells = 0b110, .parts = 0b1, .within = {}}});

    const std::optional<std::string> server = env.client().server();
    // Made before the two output modes part, because both carry the instructions: JSON mode as a
    // member, table mode on standard error.
    const std::string instructions = enroll_instructions(kind, server ? agent_url_from_server(*server) : "");
    const output::Streams s = env.streams();
    if (s.json) {
        // A reply of another shape was refused as it was read.
        if (reply.is_null()) text = "{}";
        // `added` holds the address of this value, so it must live until `print_edited_json` has
        // returned.
        const json install = instructions;
        const MemberEdit added{"install", &install};
        return print_edited_json(env, std::move(text), {&added, 1});
    }
    const json& token = output::member(reply, "token");
    output::writeln_out(s, token.is_string() ? token.get_ref<const std::string&>() : std::string());
    output::err_line(s, fill("enrollment token {} ({}): shown once\n\n{}",
                             {line_cell(reply, "name"), line_cell(reply, "id"), instructions}));
    return 0;
}

}  // namespace

output::ExitStatus enrollment_token_list(EnrollmentTokenCommand::List, const CommandEnv& env) {
    return admin::list(env, enrollment_tokens, render::enrollment_tokens_list);
}
output::ExitStatus enrollment_token_create(EnrollmentTokenCommand::Create c, const CommandEnv& env) {
    return create_enrollment_token(std::move(c), env);
}
output::ExitStatus enrollment_token_revoke(EnrollmentTokenCommand::Revoke c, const CommandEnv& env) {
    // `c.id` may hold a token's name as well as its id: anything but UUID text is looked up by
    // "name".
    return admin::remove(env, enrollment_tokens, "name", c.id, fill("revoked enrollment token {}", {c.id}));
}

}  // namespace va_deveziru::cmds
