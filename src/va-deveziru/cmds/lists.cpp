#include "va-deveziru/cmds/lists.hpp"

#include <array>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "cv-core/heap.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"

namespace va_deveziru::cmds {

using nlohmann::json;

namespace {

// The body of a 2xx reply to GET `path`, and the call it answers.
std::pair<std::string, std::string> get_body(const CommandEnv& env, std::string_view path) {
    api::Request request(api::Method::Get, std::string(path));
    std::string line = api::request_line(env.client(), request);
    return {api::send_checked(env.client(), std::move(request)).body, std::move(line)};
}

// Hands `add` the body of every page of the list at `path`, or of its one
// reply; `add` gives the page's next cursor, and throws NotAListPage for a
// body that is no list page, which then names its call.
void read_list(const CommandEnv& env, std::string_view path, render::Pages pages,
               const std::function<std::optional<std::string>(std::string_view body)>& add) {
    if (pages == render::Pages::all) {
        api::for_each_page_body(env.client(), path, add);
        return;
    }
    auto [body, line] = get_body(env, path);
    try {
        add(body);
    } catch (api::NotAListPage& e) {
        e.add_context(std::move(line));
        throw;
    }
}

// The items a lookup keeps, a page's own dropped when the page turns out
// not to count.
class Matches : public api::ItemSink {
public:
    explicit Matches(const std::function<bool(const json& item)>& matches) : matches_(matches) {}

    void page_begins() { page_ = found.size(); }
    void item(json& item) override {
        if (matches_(item)) found.push_back(item);
    }
    void drop_page_items() override { found.resize(page_); }

    std::vector<json> found;

private:
    const std::function<bool(const json& item)>& matches_;
    std::size_t page_ = 0;
};

// A record read as the one item of its reply, built of what `reads` says.
class RecordSink : public api::ItemSink {
public:
    explicit RecordSink(const render::PagedList::Reads& reads) : reads_(reads) {}

    json record;

private:
    void item(json& item) override { record = std::move(item); }
    std::uint64_t cell_members() const override { return reads_.cells; }
    std::uint64_t part_members() const override { return reads_.parts; }
    std::span<const std::string_view> member_parts() const override { return reads_.within; }
    void drop_page_items() override { record = nullptr; }

    render::PagedList::Reads reads_;
};

// The record of `reply`, built of `members` as `reads` says, failing as
// `api::get` fails for a reply that is not the record, `needs` naming the
// member it cannot be without (which `members` holds) and `line` the call.
json read_checked(api::ListPageReader& reader, std::string_view reply, std::span<const std::string_view> members,
                  const render::PagedList::Reads& reads, std::string_view needs, std::string line) {
    RecordSink sink(reads);
    try {
        try {
            reader.read_record(reply, members, sink);
        } catch (const api::NotAListPage&) {
            throw api::UnreadableReply("a JSON object");
        }
        if (!sink.record.is_object()) throw api::UnreadableReply("a JSON object");
        if (!needs.empty()) {
            if (const auto it = sink.record.find(needs); it == sink.record.end() || it->is_null()) {
                throw api::UnreadableReply(
                    cv_core::text::fill("a JSON object holding the record's {}", {cv_core::text::quoted(needs)}));
            }
        }
    } catch (cv_core::Error& e) {
        e.add_context(std::move(line));
        throw;
    }
    return std::move(sink.record);
}

// A record's text held as the events it was read as.
class HeldRecord : public api::ItemSink {
public:
    output::HeldItems text;

private:
    void item(json& item) override { text.append_value(item); }
    output::HeldItems* held_items() override { return &text; }
    void drop_page_items() override { text.truncate(output::HeldItems::Mark()); }
};

}  // namespace

output::ExitStatus print_record_json(const CommandEnv& env, std::string_view path, std::string_view needs) {
    auto [body, line] = get_body(env, path);
    api::ListPageReader reader;
    // Checked first, of `needs` no more than whether it is there.
    const std::array<std::string_view, 1> member{needs};
    read_checked(reader, body, member, {.cells = 0, .parts = 1, .within = {}}, needs, std::move(line));
    HeldRecord record;
    reader.read_record(body, {}, record);
    // Held as an item of a list is, every line after a line break: the
    // record's first line has none before it.
    bool first = true;
    record.text.write("\n", [&](std::string_view part) {
        if (first && !part.empty()) {
            part.remove_prefix(1);
            first = false;
        }
        output::write_out(env.streams(), part);
    });
    output::write_out(env.streams(), "\n");
    return 0;
}

json read_record(const CommandEnv& env, std::string_view path, std::string_view needs, const render::RecordReads& reads) {
    auto [body, line] = get_body(env, path);
    api::ListPageReader reader;
    return read_checked(reader, body, reads.members, reads.reads, needs, std::move(line));
}

output::ExitStatus print_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                                const render::RecordReads& reads,
                                const std::function<void(const output::Streams&, const json&)>& show) {
    if (env.json) return print_record_json(env, path, needs);
    show(env.streams(), read_record(env, path, needs, reads));
    return 0;
}

output::ExitStatus print_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                                const render::RecordWithList& view) {
    if (env.json) return print_record_json(env, path, needs);
    auto [body, line] = get_body(env, path);
    api::ListPageReader reader;
    const json record = read_checked(reader, body, view.reads.members, view.reads.reads, needs, std::move(line));
    render::PagedList list = view.table(env.streams());
    // Read as no more than a scalar, a list there came empty.
    if (output::member(record, view.list).is_array()) list.add_items_of(body, view.list);
    std::string text = view.head(record);
    const bool shown = view.shown_empty || list.has_rows();
    if (shown) text += '\n';
    output::write_out(env.streams(), text);
    if (shown) list.finish();
    return 0;
}

output::ExitStatus print_pages(render::PagedList list, const CommandEnv& env, std::string_view path) {
    // Each page's body, its reading and the rows or text it adds come and go
    // by the thousand: made room for once, in huge pages where the system
    // allows it, a freed page body is reused by the next one rather than
    // handed back and faulted in again, page by small page. JSON mode keeps
    // the printed text of every item until the end.
    cv_core::heap::reserve((env.json ? std::size_t{64} : std::size_t{32}) << 20);
    read_list(env, path, render::Pages::all, [&](std::string_view body) { return list.add(body); });
    list.finish(render::Pages::all);
    return 0;
}

output::ExitStatus print_reply(render::PagedList list, const CommandEnv& env, std::string_view path) {
    read_list(env, path, render::Pages::one, [&](std::string_view body) { return list.add(body); });
    list.finish(render::Pages::one);
    return 0;
}

std::vector<json> matching_items(const CommandEnv& env, std::string_view path, render::Pages pages,
                                 std::span<const std::string_view> members,
                                 const std::function<bool(const json& item)>& matches) {
    Matches sink(matches);
    api::ListPageReader reader;
    read_list(env, path, pages, [&](std::string_view body) -> std::optional<std::string> {
        sink.page_begins();
        return api::next_cursor(reader.read(body, members, sink));
    });
    return std::move(sink.found);
}

}  // namespace va_deveziru::cmds
