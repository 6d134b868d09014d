#include "va-deveziru/cmds/lists.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "cv-core/heap.hpp"
#include "cv-core/json.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/views/preview.hpp"

namespace va_deveziru::cmds {

using nlohmann::json;

namespace {

// The body of a 2xx reply to `request`, and the call it answers.
std::pair<std::string, std::string> send_body(const api::ApiClient& client, api::Request request) {
    std::string line = api::request_line(client, request);
    std::string body = api::send_checked(client, std::move(request)).body;
    return {std::move(body), std::move(line)};
}

// The body of a 2xx reply to GET `path`, and the call it answers.
std::pair<std::string, std::string> get_body(const api::ApiClient& client, std::string_view path) {
    return send_body(client, api::Request(api::Method::Get, std::string(path)));
}

// Hands `add` the body of every page of the list at `path`, or of its one
// reply; `add` gives the page's next cursor, and throws NotAListPage for a
// body that is no list page, which then names its call.
void read_list(const api::ApiClient& client, std::string_view path, render::Pages pages,
               const std::function<std::optional<std::string>(std::string_view body)>& add) {
    if (pages == render::Pages::all) {
        api::for_each_page_body(client, path, add);
        return;
    }
    auto [body, line] = get_body(client, path);
    try {
        add(body);
    } catch (api::NotAListPage& e) {
        e.add_context(std::move(line));
        throw;
    }
}

// The items a lookup keeps, at most `most`, and how many it took in all; a
// page's own dropped when the page turns out not to count.
class Matches : public api::ItemSink {
public:
    Matches(const std::function<bool(const json& item)>& matches, std::size_t most, std::size_t members)
        : matches_(matches),
          most_(most),
          scalars_(members >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << members) - 1) {}

    void page_begins() {
        page_ = found.size();
        page_taken_ = taken;
    }
    void item(json& item) override {
        if (!matches_(item)) return;
        ++taken;
        if (found.size() < most_) found.push_back(item);
    }
    void drop_page_items() override {
        found.resize(page_);
        taken = page_taken_;
    }
    // A lookup reads of its members no more than a scalar each.
    std::uint64_t part_members() const override { return scalars_; }
    bool reads_members_only() const override { return scalars_ != 0; }

    std::vector<json> found;
    std::size_t taken = 0;

private:
    const std::function<bool(const json& item)>& matches_;
    std::size_t most_;
    std::uint64_t scalars_;
    std::size_t page_ = 0;
    std::size_t page_taken_ = 0;
};

// A record read as the one item of its reply, built of what `reads` says.
class RecordSink : public api::ItemSink {
public:
    explicit RecordSink(const render::RecordReads& reads) : reads_(reads) {}

    json record;

private:
    void item(json& item) override { record = std::move(item); }
    std::uint64_t cell_members() const override { return reads_.reads.cells; }
    bool every_member_a_cell() const override { return reads_.every_cell; }
    std::uint64_t part_members() const override { return reads_.reads.parts; }
    std::span<const std::string_view> member_parts() const override { return reads_.reads.within; }
    // A record is an object: a reply that is a list is refused, never built.
    bool reads_members_only() const override { return true; }
    void drop_page_items() override { record = nullptr; }

    const render::RecordReads& reads_;
};

// The record of `reply`, built as `reads` says, failing as
// `read_reply_record` says for a reply that is not the record, `needs`
// naming the member it cannot be without (which `reads` reads) and `line`
// the call. With `null_taken`, a `null` reply is read as null.
json read_checked(api::ListPageReader& reader, std::string_view reply, const render::RecordReads& reads,
                  std::string_view needs, std::string line, bool null_taken = false) {
    RecordSink sink(reads);
    try {
        try {
            reader.read_record(reply, reads.members, sink);
        } catch (const api::NotAListPage& e) {
            // Data after the record is named as a page's is.
            if (e.data_after_json()) throw;
            throw api::UnreadableReply("a JSON object");
        }
        if (null_taken && sink.record.is_null()) return nullptr;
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

// The list a record's member holds, read from the record's reply.
class ReplyList : public render::RecordList {
public:
    ReplyList(std::string_view body, std::string_view member, bool listed)
        : body_(body), member_(member), listed_(listed) {}

    void read(std::span<const std::string_view> members, api::ItemSink& sink) const override {
        if (listed_) api::ListPageReader().read_member_items(body_, member_, members, sink);
    }

private:
    std::string_view body_;
    std::string_view member_;
    // Whether the member is a list: anything else has no elements.
    bool listed_;
};

// Hands `each` the items of a page as they are read, built as `reads` says.
// A page read again (see `api::ListPageReader::read`) hands its items again from
// the first, alike: those handed already are not handed twice.
class EachSink : public api::ItemSink {
public:
    EachSink(const render::RecordReads& reads, const render::RecordLists::Each& each) : reads_(reads), each_(each) {}

private:
    void item(json& item) override {
        if (read_ < handed_) {
            ++read_;
            return;
        }
        each_(item);
        handed_ = ++read_;
    }
    std::uint64_t cell_members() const override { return reads_.reads.cells; }
    std::uint64_t part_members() const override { return reads_.reads.parts; }
    std::span<const std::string_view> member_parts() const override { return reads_.reads.within; }
    bool reads_members_only() const override { return reads_.members_only; }
    void drop_page_items() override { read_ = 0; }

    const render::RecordReads& reads_;
    const render::RecordLists::Each& each_;
    // Items handed over, and read in this reading of the page.
    std::size_t handed_ = 0;
    std::size_t read_ = 0;
};

// A record's text held as the events it was read as.
class HeldRecord : public api::ItemSink, public HeldReply {
public:
    output::HeldItems text;

    void write(std::size_t depth, const std::function<void(std::string_view)>& put) const override {
        // Held as an item of a list is, every line after a line break: the
        // record's first line has none before it.
        const std::string line_break = "\n" + std::string(2 * depth, ' ');
        std::size_t skip = line_break.size();
        text.write(line_break, [&](std::string_view part) {
            const std::size_t cut = std::min(skip, part.size());
            part.remove_prefix(cut);
            skip -= cut;
            if (!part.empty()) put(part);
        });
    }

private:
    void item(json& item) override { text.append_value(item); }
    output::HeldItems* held_items() override { return &text; }
    void drop_page_items() override { text.truncate(output::HeldItems::Mark()); }
};

// A list reply's text: its items held as the events they were read as, its
// other members as values.
class HeldList : public api::ItemSink, public HeldReply {
public:
    output::HeldItems items;
    output::HeldPage page;

    void write(std::size_t depth, const std::function<void(std::string_view)>& put) const override {
        page.write(items, depth, put);
    }

private:
    void item(json& item) override { items.append_value(item); }
    output::HeldItems* held_items() override { return &items; }
    output::HeldPage* held_rest() override { return &page; }
    void drop_page_items() override { items.truncate(output::HeldItems::Mark()); }
};

}  // namespace

std::unique_ptr<HeldReply> hold_record(const CommandEnv& env, std::string_view path, std::string_view needs) {
    return hold_reply(env, api::Request(api::Method::Get, std::string(path)), api::Reads::Object, needs);
}

std::unique_ptr<HeldReply> hold_list_reply(const CommandEnv& env, std::string_view path) {
    auto list = std::make_unique<HeldList>();
    api::ListPageReader reader;
    read_list(env.client(), path, render::Pages::one, [&](std::string_view body) -> std::optional<std::string> {
        reader.read(body, {}, *list);
        return std::nullopt;
    });
    return list;
}

namespace {

// `read_checked` for a reply that `kind` reads: a mutation's result may be
// nothing, an empty body or `null`, then read as null.
json read_reply_checked(api::ListPageReader& reader, std::string_view reply, const render::RecordReads& reads,
                        std::string_view needs, std::string line, api::Reads kind) {
    const bool result = kind == api::Reads::Result;
    if (result && reply.empty()) return nullptr;
    return read_checked(reader, reply, reads, needs, std::move(line), result);
}

// What a reply that is nothing prints as.
class HeldNull : public HeldReply {
public:
    void write(std::size_t, const std::function<void(std::string_view)>& put) const override { put("null"); }
};

}  // namespace

json read_reply_record(const api::ApiClient& client, api::Request request, api::Reads kind, std::string_view needs,
                       const render::RecordReads& reads) {
    auto [body, line] = send_body(client, std::move(request));
    api::ListPageReader reader;
    return read_reply_checked(reader, body, reads, needs, std::move(line), kind);
}

RecordAndText read_reply_and_text(const CommandEnv& env, api::Request request, api::Reads kind, std::string_view needs,
                                  const render::RecordReads& reads) {
    auto [body, line] = send_body(env.client(), std::move(request));
    api::ListPageReader reader;
    RecordAndText read{read_reply_checked(reader, body, reads, needs, std::move(line), kind), nullptr, {}};
    if (env.json)
        read.text = hold_body(body);
    else
        read.body = std::move(body);
    return read;
}

std::unique_ptr<HeldReply> hold_reply(const CommandEnv& env, api::Request request, api::Reads kind,
                                      std::string_view needs) {
    auto [body, line] = send_body(env.client(), std::move(request));
    api::ListPageReader reader;
    // Checked first, of `needs` no more than whether it is there.
    const std::array<std::string_view, 1> member{needs};
    read_reply_checked(reader, body, {member, {.cells = 0, .parts = 1, .within = {}}}, needs, std::move(line), kind);
    return hold_body(body);
}

output::ExitStatus print_reply_json(const CommandEnv& env, api::Request request, api::Reads kind,
                                    std::string_view needs) {
    return print_held_json(env, *hold_reply(env, std::move(request), kind, needs));
}

output::ExitStatus print_reply_record(const CommandEnv& env, api::Request request, api::Reads kind,
                                      std::string_view needs, const render::RecordReads& reads,
                                      const std::function<void(const output::Streams&, const json&)>& show) {
    if (env.json) return print_reply_json(env, std::move(request), kind, needs);
    show(env.streams(), read_reply_record(env.client(), std::move(request), kind, needs, reads));
    return 0;
}

output::ExitStatus print_reply_ok(const CommandEnv& env, api::Request request, const render::RecordReads& reads,
                                  const std::function<std::string(const json& record)>& text) {
    if (!env.json) {
        const json record = read_reply_record(env.client(), std::move(request), api::Reads::Result, {}, reads);
        return output::print_ok(env.streams(), record, text(record));
    }
    const RecordAndText read = read_reply_and_text(env, std::move(request), api::Reads::Result, {}, no_members);
    if (read.record.is_null()) return output::print_ok(env.streams(), nullptr, {});
    return print_held_json(env, *read.text);
}

output::ExitStatus print_json_members(const CommandEnv& env,
                                      std::span<const std::pair<std::string_view, const HeldReply*>> members) {
    const auto put = [&](std::string_view part) { output::write_out(env.streams(), part); };
    bool first = true;
    for (const auto& [name, reply] : members) {
        std::string text = first ? "{\n  " : ",\n  ";
        first = false;
        cv_core::json::append_quoted(text, name);
        text += ": ";
        put(text);
        reply->write(1, put);
    }
    put("\n}\n");
    return 0;
}

output::ExitStatus print_held_json(const CommandEnv& env, const HeldReply& text) {
    text.write(0, [&](std::string_view part) { output::write_out(env.streams(), part); });
    output::write_out(env.streams(), "\n");
    return 0;
}

output::ExitStatus print_record_json(const CommandEnv& env, std::string_view path, std::string_view needs) {
    return print_held_json(env, *hold_record(env, path, needs));
}

RecordAndText read_record_and_text(const CommandEnv& env, std::string_view path, std::string_view needs,
                                   const render::RecordReads& reads) {
    return read_reply_and_text(env, api::Request(api::Method::Get, std::string(path)), api::Reads::Object, needs,
                               reads);
}

json read_record(const CommandEnv& env, std::string_view path, std::string_view needs, const render::RecordReads& reads) {
    return read_record(env.client(), path, needs, reads);
}

json read_record(const api::ApiClient& client, std::string_view path, std::string_view needs,
                 const render::RecordReads& reads) {
    return read_record_and_body(client, path, needs, reads).first;
}

std::pair<json, std::string> read_record_and_body(const api::ApiClient& client, std::string_view path,
                                                  std::string_view needs, const render::RecordReads& reads) {
    auto [body, line] = get_body(client, path);
    api::ListPageReader reader;
    json record = read_checked(reader, body, reads, needs, std::move(line));
    return {std::move(record), std::move(body)};
}

std::optional<json> read_record_opt(const api::ApiClient& client, std::string_view path, std::string_view needs,
                                    const render::RecordReads& reads) {
    try {
        return read_record(client, path, needs, reads);
    } catch (const api::ApiError& e) {
        if (e.status() == 404) return std::nullopt;
        throw;
    }
}


std::optional<std::string> read_list_items(const api::ApiClient& client, std::string_view path,
                                           std::span<const std::string_view> members, api::ItemSink& sink) {
    api::ListPageReader reader;
    std::optional<std::string> next;
    read_list(client, path, render::Pages::one, [&](std::string_view body) -> std::optional<std::string> {
        next = reader.read(body, members, sink).next_cursor;
        return std::nullopt;
    });
    return next;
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
    const auto [record, body] = read_record_and_body(env.client(), path, needs, view.reads);
    // Read as no more than a scalar, a list there came empty.
    const bool listed = output::member(record, view.list).is_array();
    const ReplyList elements(body, view.list, listed);
    render::PagedList list = view.table(env.streams(), elements);
    if (listed) list.add_items_of(body, view.list);
    const bool shown = view.shown_empty || list.has_rows();
    if (view.write_head != nullptr) {
        output::TextOut out(env.streams());
        view.write_head(out, record);
        if (shown) out.add("\n");
        out.finish();
    } else {
        std::string text = view.head(record);
        if (shown) text += '\n';
        output::write_out(env.streams(), text);
    }
    if (shown) list.finish();
    return 0;
}

output::ExitStatus print_record(const CommandEnv& env, std::string_view path, std::string_view needs,
                                const render::RecordWithLists& view) {
    return print_reply_record(env, api::Request(api::Method::Get, std::string(path)), api::Reads::Object, needs, view);
}

ReplyLists::ReplyLists(std::string_view body)
    : body_(body), own_reader_(std::make_unique<api::ListPageReader>()), reader_(own_reader_.get()) {}
ReplyLists::ReplyLists(std::string_view body, api::ListPageReader& reader) : body_(body), reader_(&reader) {}
ReplyLists::~ReplyLists() = default;

bool ReplyLists::text_at(std::span<const std::string_view> path, std::optional<std::string_view>& text) const {
    if (whole_ != nullptr) return false;
    std::string_view at = body_;
    for (const std::string_view name : path) {
        std::optional<std::string_view> found;
        if (!reader_->member_text(at, name, found)) {
            whole_ = std::make_unique<json>(api::parse_body(body_));
            return false;
        }
        if (!found) {
            text.reset();
            return true;
        }
        at = *found;
    }
    text = at;
    return true;
}

namespace {

// Whether `text`, a JSON value's, begins with `first`; a reply's may open
// with a byte-order mark.
bool begins_with(std::string_view text, char first) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t at = text.find_first_not_of(" \t\r\n");
    return at != text.npos && text[at] == first;
}

}  // namespace

void ReplyLists::each(std::span<const std::string_view> path, const render::RecordReads& reads,
                      const Each& each) const {
    std::optional<std::string_view> text;
    if (!text_at(path, text)) {
        render::ValueLists(*whole_).each(path, reads, each);
        return;
    }
    if (!text || !begins_with(*text, '[')) return;
    EachSink sink(reads, each);
    reader_->read_list_items(*text, reads.members, sink);
}

json ReplyLists::object(std::span<const std::string_view> path, const render::RecordReads& reads) const {
    std::optional<std::string_view> text;
    if (!text_at(path, text)) return render::ValueLists(*whole_).object(path, reads);
    if (!text || !begins_with(*text, '{')) return nullptr;
    RecordSink sink(reads);
    reader_->read_record(*text, reads.members, sink);
    return sink.record.is_object() ? std::move(sink.record) : json();
}

void ReplyLists::compact_text(std::span<const std::string_view> path,
                              const std::function<void(std::string_view)>& put) const {
    std::optional<std::string_view> text;
    if (!text_at(path, text)) {
        render::ValueLists(*whole_).compact_text(path, put);
        return;
    }
    if (!text) {
        put("null");
        return;
    }
    // A short one built: cheaper than the room held texts take.
    if (static constexpr std::size_t short_text = std::size_t{1} << 16; text->size() <= short_text) {
        put(output::json_text(api::parse_body(*text)));
        return;
    }
    HeldRecord held;
    reader_->read_record(*text, {}, held);
    write_compact(held, put);
}

namespace {

// The members of an object of a reply, where they lie in its text: a
// value's lists and members are read from its text, with the reader of the
// reply's.
class ReplyMembers final : public render::ObjectMembers {
public:
    explicit ReplyMembers(api::ListPageReader& reader) : reader_(reader) {}
    std::size_t size() const override { return places.size(); }
    std::string key(std::size_t i) const override { return places.key(i); }
    json value(std::size_t i) const override { return places.value(i); }
    void value_lists(std::size_t i, const std::function<void(const render::RecordLists&)>& read) const override {
        read(ReplyLists(places.value_text(i), reader_));
    }
    std::size_t find(std::string_view name) const override { return places.find(name); }

    render::MemberPlaces places;

private:
    api::ListPageReader& reader_;
};

}  // namespace

std::unique_ptr<render::ObjectMembers> ReplyLists::members(std::span<const std::string_view> path) const {
    std::optional<std::string_view> text;
    if (!text_at(path, text)) return render::ValueLists(*whole_).members(path);
    auto members = std::make_unique<ReplyMembers>(*reader_);
    if (!text || !begins_with(*text, '{')) return members;
    if (members->places.find(*reader_, *text)) return members;
    // Text the page scanner cannot read alike is built whole.
    whole_ = std::make_unique<json>(api::parse_body(body_));
    return render::ValueLists(*whole_).members(path);
}

void ReplyLists::each_with_lists(std::span<const std::string_view> path, const render::RecordReads& reads,
                                 const EachWithLists& each) const {
    std::optional<std::string_view> text;
    if (!text_at(path, text)) {
        render::ValueLists(*whole_).each_with_lists(path, reads, each);
        return;
    }
    if (!text || !begins_with(*text, '[')) return;
    // An element is built as an item of a page is: never every member a
    // cell.
    render::RecordReads element_reads = reads;
    element_reads.every_cell = false;
    // The elements' own lists are read by a reader of their own, one
    // element after the other.
    api::ListPageReader element_reader;
    render::each_element_text(*text, [&](std::string_view element_text) {
        const ReplyLists lists(element_text, element_reader);
        // The reply was read through, so the element's text is JSON: one
        // that is a list where the view reads members only comes empty.
        const json element = begins_with(element_text, '{')                             ? lists.object({}, element_reads)
                             : reads.members_only && begins_with(element_text, '[') ? json::array()
                                                                                      : api::parse_body(element_text);
        each(element, lists);
    });
}

void ReplyLists::value_text(std::span<const std::string_view> path,
                            const std::function<void(std::string_view text)>& read) const {
    std::optional<std::string_view> text;
    if (!text_at(path, text)) {
        render::ValueLists(*whole_).value_text(path, read);
        return;
    }
    if (!text) return;
    const std::size_t from = text->find_first_not_of(" \t\r\n");
    if (from == text->npos || text->substr(from).starts_with("null")) return;
    read(text->substr(from, text->find_last_not_of(" \t\r\n") + 1 - from));
}

namespace {

// `list.add(body)`; a page whose rows show a list or object as its JSON text
// has them made again, those texts written from the page's.
std::optional<std::string> add_page(render::PagedList& list, std::string_view body) {
    std::optional<std::string> next = list.add(body);
    if (list.page_needs_texts()) list.add_page_texts(ReplyLists(body));
    return next;
}

}  // namespace

output::ExitStatus print_pages(render::PagedList list, const CommandEnv& env, std::string_view path) {
    // Each page's body, its reading and the rows or text it adds come and go
    // by the thousand: made room for once, in huge pages where the system
    // allows it, a freed page body is reused by the next one rather than
    // handed back and faulted in again, page by small page. JSON mode keeps
    // the printed text of every item until the end.
    cv_core::heap::reserve((env.json ? std::size_t{64} : std::size_t{32}) << 20);
    read_list(env.client(), path, render::Pages::all, [&](std::string_view body) { return add_page(list, body); });
    list.finish(render::Pages::all);
    return 0;
}

void read_reply(render::PagedList& list, const CommandEnv& env, std::string_view path) {
    read_list(env.client(), path, render::Pages::one, [&](std::string_view body) { return add_page(list, body); });
}

output::ExitStatus print_reply(render::PagedList list, const CommandEnv& env, std::string_view path) {
    read_reply(list, env, path);
    list.finish(render::Pages::one);
    return 0;
}

std::vector<json> matching_items(const CommandEnv& env, std::string_view path, render::Pages pages,
                                 std::span<const std::string_view> members,
                                 const std::function<bool(const json& item)>& matches, std::size_t most,
                                 std::size_t* taken) {
    Matches sink(matches, most, members.size());
    api::ListPageReader reader;
    read_list(env.client(), path, pages, [&](std::string_view body) -> std::optional<std::string> {
        sink.page_begins();
        return reader.read(body, members, sink).next_cursor;
    });
    if (taken != nullptr) *taken = sink.taken;
    return std::move(sink.found);
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the member whose value's text begins at `value` begins in `text`:
// the opening quote of its name. Within a name a quote is escaped, so
// follows an odd run of backslashes.
std::size_t name_start(std::string_view text, std::size_t value) {
    std::size_t at = value;
    while (at > 0 && is_blank(text[at - 1])) --at;
    --at;  // the colon
    while (at > 0 && is_blank(text[at - 1])) --at;
    --at;  // the closing quote
    for (;;) {
        at = text.rfind('"', at - 1);
        std::size_t slashes = 0;
        while (slashes < at && text[at - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) return at;
    }
}

// The stretches of a JSON text to blank out to drop members of its objects,
// as `ListPageReader::member_texts` hands them over: a member with the
// comma before it; the first member kept of an object after dropped ones,
// the comma before it.
class Blanks {
public:
    Blanks(std::string_view text, std::function<bool(std::size_t element, std::string_view name)> drops)
        : text_(text), drops_(std::move(drops)) {}

    void member(std::size_t element, std::string_view name, std::string_view value) {
        if (element != element_ || first_) {
            element_ = element;
            first_ = false;
            before_ = std::string_view::npos;
            kept_ = false;
        }
        const std::size_t from = static_cast<std::size_t>(value.data() - text_.data());
        const std::size_t to = from + value.size();
        if (drops_(element, name)) {
            spans_.emplace_back(before_ == std::string_view::npos ? name_start(text_, from) : before_, to);
        } else {
            if (!kept_ && before_ != std::string_view::npos) {
                const std::size_t comma = text_.find(',', before_);
                spans_.emplace_back(comma, comma + 1);
            }
            kept_ = true;
        }
        before_ = to;
    }

    // Whether any member of the last object met is kept.
    bool kept() const { return kept_; }

    void blank(std::string& text) const {
        for (const auto& [from, to] : spans_) text.replace(from, to - from, to - from, ' ');
    }

private:
    std::string_view text_;
    std::function<bool(std::size_t, std::string_view)> drops_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
    std::size_t element_ = 0;
    bool first_ = true;
    std::size_t before_ = std::string_view::npos;
    bool kept_ = false;
};

// A value built whole, written as `output::print_json` writes it.
class HeldValue : public HeldReply {
public:
    explicit HeldValue(json value) : value_(std::move(value)) {}

    void write(std::size_t depth, const std::function<void(std::string_view)>& put) const override {
        std::string text;
        output::append_pretty(text, value_, depth);
        put(text);
    }

private:
    json value_;
};

bool sets(std::span<const MemberEdit> members, std::string_view name) {
    return std::any_of(members.begin(), members.end(), [&](const MemberEdit& edit) { return edit.name == name; });
}

// `body` edited as a value: where the page scanner cannot read it alike.
std::unique_ptr<HeldReply> edited_whole(std::string_view body, std::span<const MemberEdit> members,
                                        const ElementEdits& elements) {
    json value = api::parse_body(body);
    if (value.is_object()) {
        if (elements.drops) {
            if (const auto list = value.find(elements.list); list != value.end() && list->is_array()) {
                std::size_t number = 0;
                for (json& element : *list) {
                    if (element.is_object()) {
                        for (auto it = element.begin(); it != element.end();) {
                            it = elements.drops(number, it.key()) ? element.erase(it) : std::next(it);
                        }
                    }
                    ++number;
                }
            }
        }
        for (const MemberEdit& edit : members) {
            if (edit.value != nullptr)
                value[std::string(edit.name)] = *edit.value;
            else
                value.erase(std::string(edit.name));
        }
    }
    return std::make_unique<HeldValue>(std::move(value));
}

}  // namespace

std::unique_ptr<HeldReply> hold_edited(std::string body, std::span<const MemberEdit> members,
                                       const ElementEdits& elements) {
    return hold_edited_in_place(body, members, elements);
}

std::unique_ptr<HeldReply> hold_edited_in_place(std::string& body, std::span<const MemberEdit> members,
                                                const ElementEdits& elements) {
    api::ListPageReader reader;
    using Members = api::ListPageReader::Members;
    // The members of the body that are set or dropped go, every naming of
    // them; and the text of the list whose elements are edited is found.
    Blanks top(body, [&](std::size_t, std::string_view name) { return sets(members, name); });
    std::optional<std::string_view> list;
    const Members found =
        reader.member_texts(body, false, [&](std::size_t element, std::string_view name, std::string_view value) {
            top.member(element, name, value);
            if (elements.drops && name == elements.list) list = value;
        });
    if (found == Members::refused || (found == Members::other && begins_with(body, '{')))
        return edited_whole(body, members, elements);
    if (found == Members::found) {
        if (list && !sets(members, elements.list)) {
            Blanks inner(body, elements.drops);
            const Members listed = reader.member_texts(
                *list, true, [&](std::size_t element, std::string_view name, std::string_view value) {
                    inner.member(element, name, value);
                });
            if (listed == Members::refused) return edited_whole(body, members, elements);
            inner.blank(body);
        }
        bool kept = top.kept();
        top.blank(body);
        bool added = false;
        for (const MemberEdit& edit : members) added = added || edit.value != nullptr;
        if (added) {
            // The members set join the object at its end, after a comma where
            // one is kept before them; the held text puts them in key order.
            body.resize(body.find_last_of('}'));
            for (std::size_t i = 0; i < members.size(); ++i) {
                const MemberEdit& edit = members[i];
                // A member set twice, or set then dropped, as its last edit.
                bool last = true;
                for (std::size_t j = i + 1; j < members.size(); ++j) last = last && members[j].name != edit.name;
                if (edit.value == nullptr || !last) continue;
                if (kept) body += ',';
                kept = true;
                cv_core::json::append_quoted(body, edit.name);
                body += ':';
                body += output::json_text(*edit.value);
            }
            body += '}';
        }
    }
    auto text = std::make_unique<HeldRecord>();
    try {
        reader.read_record(body, {}, *text);
    } catch (const api::NotAListPage&) {
        // Nested deeper than a reply may be: as `api::parse_body` reads it.
        return edited_whole(body, members, elements);
    }
    return text;
}

output::ExitStatus print_edited_json(const CommandEnv& env, std::string body, std::span<const MemberEdit> members,
                                     const ElementEdits& elements) {
    return print_held_json(env, *hold_edited(std::move(body), members, elements));
}

RecordAndText read_reply_and_body(const api::ApiClient& client, api::Request request, api::Reads kind,
                                  std::string_view needs, const render::RecordReads& reads) {
    auto [body, line] = send_body(client, std::move(request));
    api::ListPageReader reader;
    json record = read_reply_checked(reader, body, reads, needs, std::move(line), kind);
    return {std::move(record), nullptr, std::move(body)};
}

void write_record_lists(const output::Streams& s, const json& record, std::string_view body, const ShowLists& show) {
    output::TextOut out(s);
    // A reply that was nothing may be no JSON text at all.
    if (record.is_null())
        show(out, record, render::ValueLists(record));
    else
        show(out, record, ReplyLists(body));
    out.finish();
}

output::ExitStatus print_reply_lists(const CommandEnv& env, api::Request request, api::Reads kind,
                                     std::string_view needs, const render::RecordReads& reads, const ShowLists& show) {
    if (env.json) return print_reply_json(env, std::move(request), kind, needs);
    const RecordAndText read = read_reply_and_body(env.client(), std::move(request), kind, needs, reads);
    write_record_lists(env.streams(), read.record, read.body, show);
    return 0;
}

output::ExitStatus print_reply_record(const CommandEnv& env, api::Request request, api::Reads kind,
                                      std::string_view needs, const render::RecordWithLists& view) {
    return print_reply_lists(env, std::move(request), kind, needs, view.reads, view.show);
}

void each_problem_finding(std::string_view body, const std::function<void(const cv_spec::Diagnostic&)>& finding) {
    // A problem is an object: any other body has no findings, and is never
    // read again here.
    const std::size_t start = body.find_first_not_of(" \t\r\n", body.starts_with("\xef\xbb\xbf") ? 3 : 0);
    if (start == std::string_view::npos || body[start] != '{') return;
    const ReplyLists lists(body);
    static constexpr std::array<std::string_view, 1> at{"diagnostics"};
    std::size_t elements = 0;
    std::size_t findings = 0;
    lists.each(at, no_members, [&](const json&) { ++elements; });
    render::each_finding(lists, at, [&](const cv_spec::Diagnostic&) { ++findings; });
    if (findings == elements) render::each_finding(lists, at, finding);
}

json record_of_body(std::string_view body, const render::RecordReads& reads) {
    if (!begins_with(body, '{')) return nullptr;
    RecordSink sink(reads);
    try {
        api::ListPageReader().read_record(body, reads.members, sink);
    } catch (const api::NotAListPage&) {
        return nullptr;
    }
    return sink.record.is_object() ? std::move(sink.record) : json();
}

std::unique_ptr<HeldReply> hold_body(std::string_view body) {
    if (body.empty()) return std::make_unique<HeldNull>();
    auto text = std::make_unique<HeldRecord>();
    try {
        api::ListPageReader().read_record(body, {}, *text);
    } catch (const api::NotAListPage&) {
        json whole = cv_core::text::lossy_utf8(body);
        text->text.append_value(whole);
    }
    return text;
}

namespace {

// A body that is no JSON, written as the JSON string of its text with
// invalid UTF-8 replaced, a piece at a time rather than as a copy of it.
class HeldBodyText : public HeldReply {
public:
    explicit HeldBodyText(std::string_view text) : text_(text) {}

    void write(std::size_t, const std::function<void(std::string_view)>& put) const override {
        static constexpr std::size_t piece = std::size_t{1} << 20;
        put("\"");
        std::string quoted;
        for (std::size_t at = 0; at < text_.size();) {
            const std::size_t end = api::text_piece_end(text_, at, at + piece);
            quoted.clear();
            cv_core::json::append_quoted(quoted, cv_core::text::lossy_utf8(text_.substr(at, end - at)));
            put(std::string_view(quoted).substr(1, quoted.size() - 2));
            at = end;
        }
        put("\"");
    }

private:
    std::string_view text_;
};

}  // namespace

std::unique_ptr<HeldReply> hold_body_view(std::string_view body) {
    auto held = std::make_unique<HeldRecord>();
    try {
        api::ListPageReader().read_record(body, {}, *held);
    } catch (const api::NotAListPage&) {
        return std::make_unique<HeldBodyText>(body);
    }
    return held;
}

std::unique_ptr<HeldReply> hold_member(std::string_view body, std::string_view name) {
    api::ListPageReader reader;
    std::optional<std::string_view> text;
    auto held = std::make_unique<HeldRecord>();
    if (reader.member_text(body, name, text)) {
        if (!text) return std::make_unique<HeldNull>();
        reader.read_record(*text, {}, *held);
        return held;
    }
    // Text the page scanner cannot read alike is built whole.
    const json whole = api::parse_body(body);
    held->text.append_value(output::member(whole, name));
    return held;
}

namespace {

// Takes an indented JSON text part after part and hands on its compact
// text: the blanks and line breaks between values dropped, a text's own
// kept. Handed on in parts of some size: an indented list of numbers comes
// a number a part.
class Compacting {
public:
    explicit Compacting(const std::function<void(std::string_view)>& put) : put_(put) {}

    void operator()(std::string_view part) {
        for (const char c : part) {
            if (in_text_) {
                if (escaped_)
                    escaped_ = false;
                else if (c == '\\')
                    escaped_ = true;
                else if (c == '"')
                    in_text_ = false;
            } else if (c == ' ' || c == '\n') {
                continue;
            } else if (c == '"') {
                in_text_ = true;
            }
            text_ += c;
        }
        if (text_.size() >= part_size) flush();
    }
    // Hands on what is left.
    void flush() {
        if (!text_.empty()) put_(text_);
        text_.clear();
    }

private:
    static constexpr std::size_t part_size = std::size_t{1} << 16;
    const std::function<void(std::string_view)>& put_;
    std::string text_;
    bool in_text_ = false;
    bool escaped_ = false;
};

// Thrown to stop a writing that wrote enough.
struct Enough {};

}  // namespace

void write_compact(const HeldReply& text, const std::function<void(std::string_view)>& put) {
    Compacting compacting(put);
    text.write(0, [&](std::string_view part) { compacting(part); });
    compacting.flush();
}

std::string compact_excerpt(const HeldReply& text) {
    // Past the excerpt's bytes, the longest character that may end it.
    static constexpr std::size_t enough = cv_core::text::excerpt_bytes + 4;
    std::string start;
    try {
        write_compact(text, [&](std::string_view part) {
            start.append(part.substr(0, enough + 1 - std::min(start.size(), enough + 1)));
            if (start.size() > enough) throw Enough{};
        });
    } catch (const Enough&) {
    }
    return cv_core::text::excerpt(start);
}

std::string body_excerpt(std::string_view body) {
    if (!body.empty()) {
        HeldRecord text;
        try {
            api::ListPageReader().read_record(body, {}, text);
            return compact_excerpt(text);
        } catch (const api::NotAListPage&) {
        }
    }
    // No JSON: its text quoted, of which the excerpt shows less than the
    // bytes taken (a character cut at their end is shown no more).
    static constexpr std::size_t taken = 4 * cv_core::text::excerpt_bytes;
    return cv_core::text::excerpt(output::json_text(cv_core::text::lossy_utf8(body.substr(0, taken))));
}

void print_first_item(const CommandEnv& env, std::string_view path,
                      const std::function<void(const render::RecordLists& item)>& take) {
    read_list(env.client(), path, render::Pages::one, [&](std::string_view body) -> std::optional<std::string> {
        // Read through as a list page, each item built of no member.
        const render::RecordLists::Each none = [](const json&) {};
        EachSink check(no_members, none);
        api::ListPageReader reader;
        reader.read(body, no_members.members, check);
        std::optional<std::string_view> items;
        std::optional<std::string_view> first;
        if (!reader.member_text(body, "items", items)) {
            // Text the page scanner cannot read alike is built whole.
            const json page = api::parse_body(body);
            const json& list = output::member(page, "items");
            const json item = list.is_array() && !list.empty() ? list.front() : json();
            if (env.json) output::print_json(env.streams(), item);
            take(render::ValueLists(item));
            return std::nullopt;
        }
        if (items && begins_with(*items, '[')) {
            render::each_element_text(*items, [&first](std::string_view text) {
                if (!first) first = text;
            });
        }
        if (!first) {
            if (env.json) output::print_json(env.streams(), nullptr);
            take(render::ValueLists(json()));
            return std::nullopt;
        }
        if (env.json) print_held_json(env, *hold_body(*first));
        take(ReplyLists(*first));
        return std::nullopt;
    });
}

// ---- Request bodies written from a reply's text -----------------------------

namespace {

// Takes the compact JSON text `output::json_text` writes of a value, part
// after part, and appends the text `nlohmann::json::dump` writes of the same
// value: a fraction or exponent as nlohmann-json writes the number, DEL and
// the C1 controls as their own bytes; the rest is alike.
class DumpedText {
public:
    explicit DumpedText(std::string& out) : out_(out) {}

    void put(std::string_view part) {
        for (const char c : part) take(c);
    }
    void finish() { end_number(); }

private:
    static bool in_number(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    void take(char c) {
        if (in_text_) return take_text(c);
        if (!number_.empty()) {
            if (in_number(c)) {
                number_ += c;
                return;
            }
            end_number();
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            number_ += c;
            return;
        }
        in_text_ = c == '"';
        out_ += c;
    }

    void take_text(char c) {
        if (escape_.empty()) {
            if (c == '\\') {
                escape_ += c;
                return;
            }
            out_ += c;
            in_text_ = c != '"';
            return;
        }
        escape_ += c;
        if (escape_.size() == 2 && c != 'u') {
            out_ += escape_;
            escape_.clear();
        } else if (escape_.size() == 6) {
            // "\u00XX": the compact text escapes no other code this way.
            unsigned code = 0;
            std::from_chars(escape_.data() + 2, escape_.data() + 6, code, 16);
            if (code == 0x7F) {
                out_ += '\x7F';
            } else if (code >= 0x80 && code <= 0x9F) {
                out_ += '\xC2';
                out_ += static_cast<char>(code);
            } else {
                out_ += escape_;
            }
            escape_.clear();
        }
    }

    void end_number() {
        if (number_.empty()) return;
        if (number_.find_first_of(".eE") == std::string::npos) {
            out_ += number_;
        } else {
            double value = 0;
            std::from_chars(number_.data(), number_.data() + number_.size(), value);
            out_ += json(value).dump();
        }
        number_.clear();
    }

    std::string& out_;
    bool in_text_ = false;
    std::string escape_;
    std::string number_;
};

}  // namespace

void append_dumped(const render::RecordLists& lists, std::span<const std::string_view> path, std::string& out) {
    // Room made once for about the compact text, which the dumped text
    // differs from only in a few bytes of a fraction or control: a huge
    // value is not grown by copying.
    out.reserve(out.size() + render::compact_size(lists, path) + 64);
    DumpedText text(out);
    lists.compact_text(path, [&text](std::string_view part) { text.put(part); });
    text.finish();
}

std::string dump_with(const json& body, std::string_view name, const render::RecordLists& lists,
                      std::span<const std::string_view> path) {
    std::string text = "{";
    bool put = false;
    const auto put_member = [&](std::string_view key) {
        if (text.size() > 1) text += ',';
        text += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
        text += ':';
    };
    for (auto it = body.cbegin(); it != body.cend(); ++it) {
        if (it.key() == name) continue;
        if (!put && std::string_view(it.key()) > name) {
            put_member(name);
            append_dumped(lists, path, text);
            put = true;
        }
        put_member(it.key());
        text += it->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (!put) {
        put_member(name);
        append_dumped(lists, path, text);
    }
    // Within the room made for the value: a huge text is not copied.
    text += '}';
    return text;
}

}  // namespace va_deveziru::cmds
