#include "cv-spec/yaml.hpp"

#include <algorithm>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"
#include "cv-spec/yaml_scalar.hpp"

namespace cv_spec::yaml {
namespace {

using nlohmann::json;

constexpr std::string_view str_tag = "tag:yaml.org,2002:str";

// Reads a text in place; yaml-cpp wants a stream.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// Bytes a comment may lose without yaml-cpp reading the text otherwise:
// within a comment it skips them one by one up to the line break.
bool is_comment_filler(char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; }

// `text` with each line that is only a comment cut after its '#', or
// nothing when no line is. yaml-cpp crawls a comment through its pattern
// matcher character by character, which makes the comments of a well
// commented configuration the dearest part of reading it. The cut keeps
// every line, every column before the '#' and the '#' itself, so wherever
// yaml-cpp reads the line as a comment it reads the same tokens; a line
// that is really part of a quoted or block scalar leaves its '#' in a
// scalar, which `Builder` reports (`CutScalar`) so the text is read again
// uncut. A NUL byte anywhere can make yaml-cpp take the text for UTF-16 or
// UTF-32, so such a text is left alone.
std::optional<std::string> comments_cut(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t first = at;
        while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
        if (first < text.size() && text[first] == '#') {
            std::size_t end = first + 1;
            while (end < text.size() && is_comment_filler(text[end])) ++end;
            if (end > first + 1) {
                if (out.empty()) out.reserve(text.size());
                out.append(text, copied, first + 1 - copied);
                copied = end;
            }
            at = end;
        }
        const std::size_t line_end = text.find('\n', at);
        if (line_end == std::string_view::npos) break;
        at = line_end + 1;
    }
    if (copied == 0) return std::nullopt;
    out.append(text, copied);
    return out;
}

// Whether `value`, read from a text whose comments were cut, may hold a cut
// line. Such a line leaves its '#' followed by what stopped the cut (a line
// break, folded to a space or kept, a control or non-ASCII byte) or by the
// end of the scalar; a '#' followed by anything else, as in "#fff", was
// written so.
bool may_hold_cut(const std::string& value) {
    for (std::size_t at = value.find('#'); at != std::string::npos; at = value.find('#', at + 1)) {
        if (at + 1 == value.size()) return true;
        const char next = value[at + 1];
        if (next == ' ' || next == '\t' || !is_comment_filler(next)) return true;
    }
    return false;
}

// Thrown while reading a text whose comments were cut, on a scalar that
// `may_hold_cut`.
struct CutScalar {};

[[noreturn]] void fail(const YAML::Mark& mark, const std::string& message) {
    throw YAML::ParserException(mark, message);
}

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

enum class Encoding { utf8, utf16be, utf16le, utf32be, utf32le };

// The encoding YAML's rules give a text by its first bytes: a byte order
// mark, else the zero bytes around its first character.
Encoding encoding_of(std::string_view text) {
    auto at = [&](std::size_t i) { return i < text.size() ? static_cast<int>(static_cast<unsigned char>(text[i])) : -1; };
    if (at(0) == 0 && at(1) == 0 && ((at(2) == 0xFE && at(3) == 0xFF) || at(2) == 0)) return Encoding::utf32be;
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return Encoding::utf32le;
    if (at(0) >= 0 && at(1) == 0 && at(2) == 0 && at(3) == 0) return Encoding::utf32le;
    if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0 && at(1) >= 0)) return Encoding::utf16be;
    if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) >= 0 && at(1) == 0)) return Encoding::utf16le;
    return Encoding::utf8;
}

// Where a text stops being its encoding, counted in characters.
struct TextPlace {
    std::size_t line = 1;
    std::size_t column = 1;

    void pass(char32_t cp) {
        if (cp == U'\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
};

[[noreturn]] void not_encoded(std::string_view encoding, const TextPlace& place) {
    throw cv_core::Error(cv_core::text::fill("not valid {} at line {}, column {}",
                                             {encoding, std::to_string(place.line), std::to_string(place.column)}));
}

// A UTF-16 or UTF-32 text as UTF-8 behind a byte order mark, which holds
// yaml-cpp to reading it as UTF-8. yaml-cpp would decode such a text
// itself, but writes a code unit past U+10FFFF or a surrogate as bytes
// that are no UTF-8 and an unpaired surrogate as U+FFFD; here either
// refuses the text, as does a text that ends within a character.
std::string transcoded(std::string_view text, Encoding encoding) {
    const bool wide = encoding == Encoding::utf32be || encoding == Encoding::utf32le;
    const bool big = encoding == Encoding::utf16be || encoding == Encoding::utf32be;
    const std::string_view name = wide ? "UTF-32" : "UTF-16";
    const std::size_t unit = wide ? 4 : 2;
    auto unit_at = [&](std::size_t at) {
        char32_t value = 0;
        for (std::size_t k = 0; k < unit; ++k) {
            value = value << 8 | static_cast<unsigned char>(text[at + (big ? k : unit - 1 - k)]);
        }
        return value;
    };
    std::string out(utf8_bom);
    out.reserve(text.size() + utf8_bom.size());
    TextPlace place;
    for (std::size_t at = 0; at < text.size();) {
        if (text.size() - at < unit) not_encoded(name, place);
        char32_t cp = unit_at(at);
        at += unit;
        if (!wide && cp >= 0xD800 && cp < 0xDC00) {
            if (text.size() - at < unit) not_encoded(name, place);
            const char32_t low = unit_at(at);
            if (low < 0xDC00 || low >= 0xE000) not_encoded(name, place);
            at += unit;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            not_encoded(name, place);
        }
        // The text's own byte order mark gives way to the one in front.
        if (cp != 0xFEFF || at != unit) cv_core::text::append_utf8(out, cp);
        place.pass(cp);
    }
    return out;
}

// The text as yaml-cpp is to read it: none for a valid UTF-8 text, read as
// it is; a UTF-16 or UTF-32 one transcoded. Fails with "not valid
// {encoding} at line L, column C" at the first character that is not.
std::optional<std::string> as_utf8(std::string_view text) {
    const Encoding encoding = encoding_of(text);
    if (encoding != Encoding::utf8) return transcoded(text, encoding);
    if (cv_core::text::is_valid_utf8(text)) return std::nullopt;
    TextPlace place;
    for (std::size_t at = 0;;) {
        const cv_core::text::Decoded d = cv_core::text::decode(text, at);
        if (!d.valid) not_encoded("UTF-8", place);
        place.pass(d.cp);
        at += d.length;
    }
}

// yaml-cpp decodes the escapes "\_" and "\N" into the lone bytes A0 and 85
// (the characters' numbers) where every other escape gives UTF-8. In a
// scalar read from valid UTF-8 such a byte comes from nowhere else and
// cannot be part of another character's encoding, so each becomes the
// character YAML means, U+00A0 or U+0085. Any other byte that is no UTF-8
// is refused. Gives `value` itself, or `out` holding its mended form.
const std::string& mend_escapes(const std::string& value, const YAML::Mark& mark, std::string& out) {
    if (cv_core::text::is_valid_utf8(value)) return value;
    out.reserve(value.size() + 8);
    for (std::size_t at = 0; at < value.size();) {
        const cv_core::text::Decoded d = cv_core::text::decode(value, at);
        const auto byte = static_cast<unsigned char>(value[at]);
        if (d.valid) {
            out.append(value, at, d.length);
            at += d.length;
        } else if (byte == 0xA0 || byte == 0x85) {
            out += '\xC2';
            out += static_cast<char>(byte);
            ++at;
        } else {
            fail(mark, "a scalar is not valid UTF-8");
        }
    }
    return out;
}

// A finished value with what an alias to it costs: the number of values it
// holds (itself included) and how many collections deep it goes.
struct Node {
    json value;
    std::size_t count = 1;
    std::size_t height = 0;
};

struct Anchored {
    Node node;
    // The scalar as written, for an alias used as a mapping key.
    std::optional<std::string> key_text;
};

// A merge key's value, checked to be a mapping or a list of mappings.
struct Merge {
    Node node;
    YAML::Mark mark;
};

struct Frame {
    bool is_map = false;
    YAML::anchor_t anchor = YAML::NullAnchor;
    Node node;
    // Mapping state: the key waiting for its value.
    bool have_key = false;
    bool key_is_merge = false;
    std::string key;
    YAML::Mark key_mark;
    std::vector<Merge> merges;
};

// Builds one document's JSON value from yaml-cpp's events.
class Builder : public YAML::EventHandler {
public:
    // `watch_cuts`: the text's comments were cut (`comments_cut`).
    Builder(Schema schema, std::size_t& expanded, bool watch_cuts)
        : schema_(schema), expanded_(expanded), watch_cuts_(watch_cuts) {}

    const std::optional<json>& root() const { return root_; }
    json take_root() { return root_ ? std::move(*root_) : json(nullptr); }

    const YAML::Mark& start() const { return start_; }

    void OnDocumentStart(const YAML::Mark& mark) override { start_ = mark; }
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        if (expecting_key()) {
            take_key(mark, "", false, anchor, [] { return json(nullptr); });
            return;
        }
        finish_leaf(Node{json(nullptr)}, anchor, std::string());
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& written) override {
        std::string mended;
        const std::string& value = mend_escapes(written, mark, mended);
        if (watch_cuts_ && may_hold_cut(value)) throw CutScalar{};
        auto typed = [&] { return tag == "!" || tag == str_tag ? json(value) : yaml_scalar::resolve(value, schema_); };
        if (expecting_key()) {
            take_key(mark, value, tag == "?" && value == "<<", anchor, typed);
            return;
        }
        finish_leaf(Node{typed()}, anchor, anchor == YAML::NullAnchor ? std::string() : value);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        auto it = anchors_.find(anchor);
        if (it == anchors_.end()) fail(mark, "an alias refers to the node that holds it");
        const Anchored& target = it->second;
        if (expecting_key()) {
            if (!target.key_text) fail(mark, "a mapping key must be a scalar");
            set_key(mark, *target.key_text, false);
            return;
        }
        expanded_ += target.node.count;
        if (expanded_ > alias_budget) {
            fail(mark, cv_core::text::fill("aliases expand to more than {} values",
                                           {std::to_string(alias_budget)}));
        }
        if (frames_.size() + target.node.height > max_depth) fail(mark, too_deep());
        add(Node(target.node));
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(mark, false, anchor);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(mark, true, anchor);
    }
    void OnMapEnd() override {
        apply_merges(frames_.back());
        close();
    }

private:
    static std::string too_deep() {
        return cv_core::text::fill("collections nest deeper than {} levels", {std::to_string(max_depth)});
    }

    bool expecting_key() const { return !frames_.empty() && frames_.back().is_map && !frames_.back().have_key; }

    void set_key(const YAML::Mark& mark, std::string key, bool merge) {
        Frame& f = frames_.back();
        f.have_key = true;
        f.key_is_merge = merge;
        f.key = std::move(key);
        f.key_mark = mark;
    }

    // A scalar in key position becomes the pending key; its typed value is
    // only needed when an alias may use it elsewhere.
    template <class Typed>
    void take_key(const YAML::Mark& mark, const std::string& text, bool merge, YAML::anchor_t anchor,
                  const Typed& typed) {
        if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{Node{typed()}, text};
        set_key(mark, text, merge);
    }

    void finish_leaf(Node&& node, YAML::anchor_t anchor, std::string text) {
        if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{node, std::move(text)};
        add(std::move(node));
    }

    void open(const YAML::Mark& mark, bool is_map, YAML::anchor_t anchor) {
        if (expecting_key()) fail(mark, "a mapping key must be a scalar");
        if (frames_.size() >= max_depth) fail(mark, too_deep());
        Frame& f = frames_.emplace_back();
        f.is_map = is_map;
        f.anchor = anchor;
        f.node.value = is_map ? json(json::value_t::object) : json(json::value_t::array);
        f.node.height = 1;
    }

    void close() {
        Node node = std::move(frames_.back().node);
        const YAML::anchor_t anchor = frames_.back().anchor;
        frames_.pop_back();
        if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{node, std::nullopt};
        add(std::move(node));
    }

    void add(Node&& node) {
        if (frames_.empty()) {
            root_ = std::move(node.value);
            return;
        }
        Frame& f = frames_.back();
        f.node.count += node.count;
        f.node.height = std::max(f.node.height, node.height + 1);
        if (!f.is_map) {
            f.node.value.get_ref<json::array_t&>().push_back(std::move(node.value));
            return;
        }
        f.have_key = false;
        if (f.key_is_merge) {
            check_merge(node.value, f.key_mark);
            f.merges.push_back(Merge{std::move(node), f.key_mark});
            return;
        }
        // The key moves into the mapping only when it is new; a repeated key
        // keeps its last value.
        auto& object = f.node.value.get_ref<json::object_t&>();
        auto [it, inserted] = object.try_emplace(std::move(f.key), std::move(node.value));
        if (inserted) return;
        if (schema_ == Schema::vector) {
            fail(f.key_mark, cv_core::text::fill("duplicate key {}", {cv_core::text::quoted(f.key)}));
        }
        it->second = std::move(node.value);
    }

    static void check_merge(const json& value, const YAML::Mark& mark) {
        bool ok = value.is_object() ||
                  (value.is_array() && std::all_of(value.begin(), value.end(),
                                                   [](const json& v) { return v.is_object(); }));
        if (!ok) fail(mark, "a merge key (<<) takes a mapping or a list of mappings");
    }

    // Keys written in the mapping win over merged ones; of merged mappings the
    // earlier wins, as YAML's merge key defines.
    static void apply_merges(Frame& f) {
        if (f.merges.empty()) return;
        auto& target = f.node.value.get_ref<json::object_t&>();
        for (Merge& m : f.merges) {
            auto merge_one = [&](json& source) {
                for (auto& [key, value] : source.get_ref<json::object_t&>()) target.try_emplace(key, std::move(value));
            };
            if (m.node.value.is_object()) {
                merge_one(m.node.value);
            } else {
                for (json& source : m.node.value) merge_one(source);
            }
        }
        f.merges.clear();
    }

    Schema schema_;
    std::size_t& expanded_;
    bool watch_cuts_;
    std::vector<Frame> frames_;
    std::unordered_map<YAML::anchor_t, Anchored> anchors_;
    std::optional<json> root_;
    YAML::Mark start_ = YAML::Mark::null_mark();
};

std::string located(const YAML::Mark& mark, const std::string& message) {
    if (mark.is_null() || mark.line < 0) return message;
    return cv_core::text::fill("{} at line {}, column {}",
                               {message, std::to_string(mark.line + 1), std::to_string(mark.column + 1)});
}

// yaml-cpp starts a document at a token that can begin no node, such as a
// ',' outside brackets, hands out an empty one and stays there, so the
// next document starts at the same place, and so on without end.
[[noreturn]] void stuck_at(std::string_view text, const YAML::Mark& mark) {
    // yaml-cpp counts positions from behind a byte order mark.
    const std::size_t at = static_cast<std::size_t>(mark.pos) + (text.starts_with(utf8_bom) ? utf8_bom.size() : 0);
    if (mark.pos < 0 || at >= text.size()) fail(mark, "no value can start here");
    fail(mark, cv_core::text::fill("unexpected {}", {cv_core::text::quoted_char(cv_core::text::decode(text, at).cp)}));
}

json parse_text(std::string_view text, Schema schema, bool watch_cuts) {
    ViewBuffer buffer(text);
    std::istream in(&buffer);
    std::size_t expanded = 0;
    try {
        YAML::Parser parser(in);
        Builder first(schema, expanded, watch_cuts);
        if (!parser.HandleNextDocument(first)) return nullptr;
        json root = first.take_root();
        // Later documents: Vector refuses any; the others only non-empty ones.
        // Each starts further on than the one before, so the text's length
        // bounds their number.
        YAML::Mark previous = first.start();
        for (;;) {
            Builder later(schema, expanded, watch_cuts);
            if (!parser.HandleNextDocument(later)) break;
            if (later.start().pos <= previous.pos) stuck_at(text, later.start());
            if (schema == Schema::vector || !later.take_root().is_null()) {
                fail(later.start(), "a file holds one document; found a second");
            }
            previous = later.start();
        }
        return root;
    } catch (const YAML::Exception& e) {
        throw cv_core::Error(located(e.mark, e.msg));
    }
}

}  // namespace

json parse(std::string_view whole, Schema schema) {
    const std::optional<std::string> utf8 = as_utf8(whole);
    const std::string_view text = utf8 ? std::string_view(*utf8) : whole;
    if (const std::optional<std::string> cut = comments_cut(text)) {
        // Any doubt, a failure included, is settled by the text as written,
        // which also words the error and places it.
        try {
            return parse_text(*cut, schema, true);
        } catch (...) {
        }
    }
    return parse_text(text, schema, false);
}

json read(std::string_view text, std::string_view name, Schema schema) {
    try {
        return parse(text, schema);
    } catch (cv_core::Error& e) {
        e.add_context(cv_core::text::fill("{}: not valid YAML", {name}));
        throw;
    }
}

}  // namespace cv_spec::yaml
