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
#include <yaml.h>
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

// A place in the text, counted from 0; none where `line` is negative.
struct Mark {
    int pos = -1;
    int line = -1;
    int column = -1;
};

Mark mark_of(const YAML::Mark& mark) { return Mark{mark.pos, mark.line, mark.column}; }

// An error of the text found while building its value.
struct Failure {
    Mark mark;
    std::string message;
};

[[noreturn]] void fail(const Mark& mark, const std::string& message) { throw Failure{mark, message}; }

// yaml-cpp's numbering of anchors: each definition a new number, none 0.
using AnchorId = std::size_t;
constexpr AnchorId no_anchor = 0;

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
const std::string& mend_escapes(const std::string& value, const Mark& mark, std::string& out) {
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
    Mark mark;
};

struct Frame {
    bool is_map = false;
    AnchorId anchor = no_anchor;
    Node node;
    // Mapping state: the key waiting for its value.
    bool have_key = false;
    bool key_is_merge = false;
    std::string key;
    Mark key_mark;
    std::vector<Merge> merges;
};

// Builds one document's JSON value from a parser's events, in yaml-cpp's
// terms: a plain scalar that yaml-cpp takes for null ("~", "null", "Null",
// "NULL" or nothing, with no tag) comes as `null`, and a scalar's tag
// is "?" when it is plain and has none, "!" when it is quoted or a block
// and has none.
class Builder {
public:
    // `watch_cuts`: the text's comments were cut (`comments_cut`).
    Builder(Schema schema, std::size_t& expanded, bool watch_cuts)
        : schema_(schema), expanded_(expanded), watch_cuts_(watch_cuts) {}

    const std::optional<json>& root() const { return root_; }
    json take_root() { return root_ ? std::move(*root_) : json(nullptr); }

    const Mark& start() const { return start_; }

    void document_start(const Mark& mark) { start_ = mark; }

    void null(const Mark& mark, AnchorId anchor) {
        if (expecting_key()) {
            take_key(mark, "", false, anchor, [] { return json(nullptr); });
            return;
        }
        finish_leaf(Node{json(nullptr)}, anchor, std::string());
    }

    void scalar(const Mark& mark, std::string_view tag, AnchorId anchor, const std::string& value) {
        if (watch_cuts_ && may_hold_cut(value)) throw CutScalar{};
        auto typed = [&] { return tag == "!" || tag == str_tag ? json(value) : yaml_scalar::resolve(value, schema_); };
        if (expecting_key()) {
            take_key(mark, value, tag == "?" && value == "<<", anchor, typed);
            return;
        }
        finish_leaf(Node{typed()}, anchor, anchor == no_anchor ? std::string() : value);
    }

    void alias(const Mark& mark, AnchorId anchor) {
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

    void sequence_start(const Mark& mark, AnchorId anchor) { open(mark, false, anchor); }
    void sequence_end() { close(); }

    void map_start(const Mark& mark, AnchorId anchor) { open(mark, true, anchor); }
    void map_end() {
        apply_merges(frames_.back());
        close();
    }

private:
    static std::string too_deep() {
        return cv_core::text::fill("collections nest deeper than {} levels", {std::to_string(max_depth)});
    }

    bool expecting_key() const { return !frames_.empty() && frames_.back().is_map && !frames_.back().have_key; }

    void set_key(const Mark& mark, std::string key, bool merge) {
        Frame& f = frames_.back();
        f.have_key = true;
        f.key_is_merge = merge;
        f.key = std::move(key);
        f.key_mark = mark;
    }

    // A scalar in key position becomes the pending key; its typed value is
    // only needed when an alias may use it elsewhere.
    template <class Typed>
    void take_key(const Mark& mark, const std::string& text, bool merge, AnchorId anchor,
                  const Typed& typed) {
        if (anchor != no_anchor) anchors_[anchor] = Anchored{Node{typed()}, text};
        set_key(mark, text, merge);
    }

    void finish_leaf(Node&& node, AnchorId anchor, std::string text) {
        if (anchor != no_anchor) anchors_[anchor] = Anchored{node, std::move(text)};
        add(std::move(node));
    }

    void open(const Mark& mark, bool is_map, AnchorId anchor) {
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
        const AnchorId anchor = frames_.back().anchor;
        frames_.pop_back();
        if (anchor != no_anchor) anchors_[anchor] = Anchored{node, std::nullopt};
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

    static void check_merge(const json& value, const Mark& mark) {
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
    std::unordered_map<AnchorId, Anchored> anchors_;
    std::optional<json> root_;
    Mark start_;
};

// yaml-cpp's events, handed on to a `Builder`.
class CppEvents : public YAML::EventHandler {
public:
    explicit CppEvents(Builder& builder) : builder_(builder) {}

    void OnDocumentStart(const YAML::Mark& mark) override { builder_.document_start(mark_of(mark)); }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { builder_.null(mark_of(mark), anchor); }
    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& written) override {
        std::string mended;
        builder_.scalar(mark_of(mark), tag, anchor, mend_escapes(written, mark_of(mark), mended));
    }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override { builder_.alias(mark_of(mark), anchor); }
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        builder_.sequence_start(mark_of(mark), anchor);
    }
    void OnSequenceEnd() override { builder_.sequence_end(); }
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        builder_.map_start(mark_of(mark), anchor);
    }
    void OnMapEnd() override { builder_.map_end(); }

private:
    Builder& builder_;
};

std::string located(const Mark& mark, const std::string& message) {
    if (mark.line < 0) return message;
    return cv_core::text::fill("{} at line {}, column {}",
                               {message, std::to_string(mark.line + 1), std::to_string(mark.column + 1)});
}

// yaml-cpp starts a document at a token that can begin no node, such as a
// ',' outside brackets, hands out an empty one and stays there, so the
// next document starts at the same place, and so on without end.
[[noreturn]] void stuck_at(std::string_view text, const Mark& mark) {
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
        CppEvents first_events(first);
        if (!parser.HandleNextDocument(first_events)) return nullptr;
        json root = first.take_root();
        // Later documents: Vector refuses any; the others only non-empty ones.
        // Each starts further on than the one before, so the text's length
        // bounds their number.
        Mark previous = first.start();
        for (;;) {
            Builder later(schema, expanded, watch_cuts);
            CppEvents later_events(later);
            if (!parser.HandleNextDocument(later_events)) break;
            if (later.start().pos <= previous.pos) stuck_at(text, later.start());
            if (schema == Schema::vector || !later.take_root().is_null()) {
                fail(later.start(), "a file holds one document; found a second");
            }
            previous = later.start();
        }
        return root;
    } catch (const YAML::Exception& e) {
        throw cv_core::Error(located(mark_of(e.mark), e.msg));
    } catch (const Failure& f) {
        throw cv_core::Error(located(f.mark, f.message));
    }
}

// Whether libyaml may read `text` as yaml-cpp does, judged by the
// characters it holds (`parse_by_libyaml_events` judges the rest by the
// events): libyaml follows YAML 1.1, which breaks lines also at U+0085,
// U+2028 and U+2029 and at a lone CR, and skips a byte order mark at the
// start of any line, where yaml-cpp reads each as a character. Directives,
// explicit keys, tabs among indentation, explicit indentation and keep
// chomping of block scalars are left to yaml-cpp too: on each the two were
// seen to part ways, and configurations rarely use them.
bool libyaml_reads_alike(std::string_view text) {
    if (text.starts_with(utf8_bom)) text.remove_prefix(utf8_bom.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (n > 0 && p[0] == '%') return false;
    // A last line of blanks alone, which yaml-cpp folds into a block scalar
    // before it.
    const std::size_t last_line = text.find_last_of('\n') + 1;
    if (last_line < n && text.find_first_not_of(" \t", last_line) == std::string_view::npos) return false;
    // Whether only blanks came since the line's start.
    bool indenting = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\n') indenting = false;
        switch (p[i]) {
            case '\t':
                // yaml-cpp refuses a tab where it looks for indentation.
                if (indenting) return false;
                break;
            case '|':
            case '>':
                // An explicit indentation, which yaml-cpp counts otherwise.
                if (i + 1 < n && p[i + 1] >= '0' && p[i + 1] <= '9') return false;
                break;
            case '\r':
                if (i + 1 == n || p[i + 1] != '\n') return false;
                break;
            case '\n':
                indenting = true;
                if (i + 1 < n && p[i + 1] == '%') return false;
                break;
            case '+':
                // Keep chomping: yaml-cpp drops a kept block scalar's last
                // line breaks at the end of the text.
                if (i > 0 && (p[i - 1] == '|' || p[i - 1] == '>' ||
                              (i > 1 && p[i - 1] >= '0' && p[i - 1] <= '9' && (p[i - 2] == '|' || p[i - 2] == '>')))) {
                    return false;
                }
                break;
            case '?':
                // An explicit key, which the two place differently.
                if (i + 1 == n || std::strchr(" \t\r\n,[]{}~", p[i + 1]) != nullptr) return false;
                if (i > 0 && std::strchr(" \t,[{", p[i - 1]) != nullptr) return false;
                break;
            case ':':
                // A value indicator that starts a token: an empty key, or in
                // a flow collection (YAML 1.1) where yaml-cpp reads a scalar.
                if (i == 0 || std::strchr(" \t\n,[{", p[i - 1]) != nullptr) return false;
                break;
            case 0xC2:
                if (i + 1 < n && p[i + 1] == 0x85) return false;
                break;
            case 0xE2:
                if (i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) return false;
                break;
            case 0xEF:
                if (i + 2 < n && p[i + 1] == 0xBB && p[i + 2] == 0xBF) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

// One libyaml parser over one text, through the library's public calls only.
class LibyamlParser {
public:
    explicit LibyamlParser(std::string_view text) {
        if (yaml_parser_initialize(&parser_) == 0) throw std::bad_alloc();
        // The text is valid UTF-8, so libyaml takes it for UTF-8 and skips
        // a byte order mark in front before it counts columns.
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~LibyamlParser() { yaml_parser_delete(&parser_); }
    LibyamlParser(const LibyamlParser&) = delete;
    LibyamlParser& operator=(const LibyamlParser&) = delete;

    yaml_parser_t* get() { return &parser_; }

private:
    yaml_parser_t parser_{};
};

class LibyamlEvent {
public:
    LibyamlEvent() = default;
    ~LibyamlEvent() { yaml_event_delete(&event_); }
    LibyamlEvent(const LibyamlEvent&) = delete;
    LibyamlEvent& operator=(const LibyamlEvent&) = delete;

    yaml_event_t* get() { return &event_; }

private:
    yaml_event_t event_{};
};

std::string_view text_of(const yaml_char_t* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool is_null_word(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// Anchors as yaml-cpp numbers them within a document: a definition takes
// the next number, an alias the number its name last took.
class AnchorNames {
public:
    AnchorId define(const yaml_char_t* name) {
        if (!name) return no_anchor;
        const AnchorId id = ++last_;
        ids_[std::string(text_of(name))] = id;
        return id;
    }
    std::optional<AnchorId> find(const yaml_char_t* name) const {
        const auto it = ids_.find(std::string(text_of(name)));
        if (it == ids_.end()) return std::nullopt;
        return it->second;
    }
    void clear() {
        ids_.clear();
        last_ = no_anchor;
    }

private:
    std::unordered_map<std::string, AnchorId> ids_;
    AnchorId last_ = no_anchor;
};

// What libyaml read set beside the text as written, where the two parsers
// part ways on the same characters: yaml-cpp takes in an anchor's or an
// alias's name every character up to a blank or a flow indicator, libyaml
// only letters, digits, '_' and '-'; yaml-cpp scans tags on its own terms.
class Written {
public:
    explicit Written(std::string_view text) : text_(text) {}

    // The anchor is written "&name" and ends where yaml-cpp's name ends too.
    bool anchor_alike(const yaml_mark_t& start, const yaml_char_t* anchor) {
        if (!anchor) return true;
        const std::string_view name = text_of(anchor);
        // The node's properties, a tag and an anchor in either order, start
        // at its mark.
        for (std::size_t at = offset(start); at < text_.size() && (text_[at] == '!' || text_[at] == '&');) {
            const std::size_t end = std::min(text_.find_first_of(" \t\r\n", at), text_.size());
            if (text_[at] == '&') return text_.substr(at + 1, end - at - 1) == name;
            at = text_.find_first_not_of(" \t", end);
        }
        return false;
    }

    bool alias_alike(const yaml_mark_t& start, const yaml_char_t* alias) {
        const std::string_view name = text_of(alias);
        const std::size_t at = offset(start);
        if (text_.substr(at, 1) != "*" || text_.substr(at + 1, name.size()) != name) return false;
        const std::size_t end = at + 1 + name.size();
        return end == text_.size() || std::string_view(" \t\r\n,]}").find(text_[end]) != std::string_view::npos;
    }

private:
    // The byte offset of a mark, which libyaml counts in characters.
    std::size_t offset(const yaml_mark_t& mark) {
        if (line_starts_.empty()) {
            line_starts_.push_back(text_.starts_with(utf8_bom) ? utf8_bom.size() : 0);
            for (std::size_t at = text_.find('\n'); at != std::string_view::npos; at = text_.find('\n', at + 1)) {
                line_starts_.push_back(at + 1);
            }
        }
        if (mark.line >= line_starts_.size()) return text_.size();
        std::size_t at = line_starts_[mark.line];
        for (std::size_t column = 0; column < mark.column && at < text_.size(); ++column) {
            at += std::max<std::size_t>(1, cv_core::text::decode(text_, at).length);
        }
        return at;
    }

    std::string_view text_;
    std::vector<std::size_t> line_starts_;
};

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A tag both parsers read alike: none, "!", "!name" or "!!name" of plain
// word characters.
bool tag_alike(const yaml_char_t* tag) {
    if (!tag) return true;
    std::string_view t = text_of(tag);
    if (t.starts_with(str_tag.substr(0, str_tag.size() - 3))) {
        t.remove_prefix(str_tag.size() - 3);
    } else if (t.starts_with("!")) {
        t.remove_prefix(1);
        if (t.empty()) return true;
    } else {
        return false;
    }
    return !t.empty() && std::all_of(t.begin(), t.end(), is_word_char);
}

// Reads `text` by libyaml's events into what yaml-cpp's reading builds:
// nothing where the two could differ (`libyaml_reads_alike`) or where the
// reading fails, a bound or a later document included, so that yaml-cpp
// reads such a text again and words its error as ever.
std::optional<json> parse_by_libyaml_events(std::string_view text, Schema schema) {
    if (!libyaml_reads_alike(text)) return std::nullopt;
    LibyamlParser parser(text);
    Written written_text(text);
    // The open collections, and how many of them are flow ones.
    struct Open {
        bool flow = false;
        // A block sequence: the column of its dashes.
        std::optional<std::size_t> dashes;
    };
    std::vector<Open> opens;
    std::size_t flow_depth = 0;
    // yaml-cpp ends a block sequence's item where its node starts no
    // further right than the dash, even on a later line.
    auto under_dash = [&](const yaml_event_t& e) {
        return !opens.empty() && opens.back().dashes && e.start_mark.column <= *opens.back().dashes;
    };
    std::size_t expanded = 0;
    std::optional<Builder> document;
    AnchorNames anchors;
    std::optional<json> root;
    const Mark unplaced;
    std::string value;
    try {
        for (;;) {
            LibyamlEvent event;
            if (yaml_parser_parse(parser.get(), event.get()) == 0) return std::nullopt;
            const yaml_event_t& e = *event.get();
            if ((e.type == YAML_SCALAR_EVENT || e.type == YAML_ALIAS_EVENT || e.type == YAML_SEQUENCE_START_EVENT ||
                 e.type == YAML_MAPPING_START_EVENT) &&
                under_dash(e)) {
                return std::nullopt;
            }
            switch (e.type) {
                case YAML_STREAM_END_EVENT:
                    return root ? std::move(*root) : json(nullptr);
                case YAML_DOCUMENT_START_EVENT:
                    document.emplace(schema, expanded, false);
                    anchors.clear();
                    break;
                case YAML_DOCUMENT_END_EVENT:
                    if (!root) {
                        root = document->take_root();
                    } else if (schema == Schema::vector || !document->take_root().is_null()) {
                        return std::nullopt;
                    }
                    break;
                case YAML_SCALAR_EVENT: {
                    const std::string_view written(reinterpret_cast<const char*>(e.data.scalar.value),
                                                   e.data.scalar.length);
                    const bool plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                    // yaml-cpp indents a block scalar in a sequence its own way.
                    const bool block = e.data.scalar.style == YAML_LITERAL_SCALAR_STYLE ||
                                       e.data.scalar.style == YAML_FOLDED_SCALAR_STYLE;
                    if (block && !opens.empty() && opens.back().dashes) return std::nullopt;
                    // yaml-cpp folds the line breaks of a quoted scalar
                    // otherwise, and refuses some in flow collections.
                    if (!plain && !block && e.start_mark.line != e.end_mark.line) return std::nullopt;
                    // It ends a plain scalar at other line starts than
                    // libyaml, and in a flow collection at any ':' or '?'
                    // (YAML 1.2) or quote; it takes a tag on nothing for null,
                    // and a flow mapping's key with no value otherwise.
                    if (plain && (e.start_mark.line != e.end_mark.line ||
                                  (flow_depth > 0 && written.find_first_of(":?'\"") != std::string_view::npos) ||
                                  (written.empty() && (e.data.scalar.tag || flow_depth > 0)))) {
                        return std::nullopt;
                    }
                    if (!tag_alike(e.data.scalar.tag) || !written_text.anchor_alike(e.start_mark, e.data.scalar.anchor)) {
                        return std::nullopt;
                    }
                    const AnchorId anchor = anchors.define(e.data.scalar.anchor);
                    if (plain && !e.data.scalar.tag && is_null_word(written)) {
                        document->null(unplaced, anchor);
                        break;
                    }
                    const std::string_view tag = e.data.scalar.tag ? text_of(e.data.scalar.tag)
                                                 : plain           ? std::string_view("?")
                                                                   : std::string_view("!");
                    value.assign(written);
                    document->scalar(unplaced, tag, anchor, value);
                    break;
                }
                case YAML_ALIAS_EVENT: {
                    if (!written_text.alias_alike(e.start_mark, e.data.alias.anchor)) return std::nullopt;
                    const std::optional<AnchorId> anchor = anchors.find(e.data.alias.anchor);
                    if (!anchor) return std::nullopt;
                    document->alias(unplaced, *anchor);
                    break;
                }
                case YAML_SEQUENCE_START_EVENT: {
                    const auto& start = e.data.sequence_start;
                    if (!tag_alike(start.tag) || !written_text.anchor_alike(e.start_mark, start.anchor)) {
                        return std::nullopt;
                    }
                    const bool flow = start.style == YAML_FLOW_SEQUENCE_STYLE;
                    // Properties put the sequence's mark before its dashes.
                    if (!flow && (start.anchor || start.tag)) return std::nullopt;
                    opens.push_back(Open{flow, flow ? std::nullopt : std::optional<std::size_t>(e.start_mark.column)});
                    flow_depth += flow ? 1 : 0;
                    document->sequence_start(unplaced, anchors.define(start.anchor));
                    break;
                }
                case YAML_MAPPING_START_EVENT: {
                    const auto& start = e.data.mapping_start;
                    if (!tag_alike(start.tag) || !written_text.anchor_alike(e.start_mark, start.anchor)) {
                        return std::nullopt;
                    }
                    opens.push_back(Open{start.style == YAML_FLOW_MAPPING_STYLE, std::nullopt});
                    flow_depth += opens.back().flow ? 1 : 0;
                    document->map_start(unplaced, anchors.define(start.anchor));
                    break;
                }
                case YAML_SEQUENCE_END_EVENT:
                case YAML_MAPPING_END_EVENT:
                    flow_depth -= opens.back().flow ? 1 : 0;
                    opens.pop_back();
                    if (e.type == YAML_SEQUENCE_END_EVENT) {
                        document->sequence_end();
                    } else {
                        document->map_end();
                    }
                    break;
                default:
                    break;
            }
        }
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// Reads a UTF-8 `text` by yaml-cpp, comment lines cut where that reads
// the same.
json parse_by_yaml_cpp_events(std::string_view text, Schema schema) {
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

}  // namespace

json parse_by_yaml_cpp(std::string_view whole, Schema schema) {
    const std::optional<std::string> utf8 = as_utf8(whole);
    return parse_by_yaml_cpp_events(utf8 ? std::string_view(*utf8) : whole, schema);
}

std::optional<json> parse_by_libyaml(std::string_view whole, Schema schema) {
    const std::optional<std::string> utf8 = as_utf8(whole);
    return parse_by_libyaml_events(utf8 ? std::string_view(*utf8) : whole, schema);
}

json parse(std::string_view whole, Schema schema) {
    const std::optional<std::string> utf8 = as_utf8(whole);
    const std::string_view text = utf8 ? std::string_view(*utf8) : whole;
    if (std::optional<json> value = parse_by_libyaml_events(text, schema)) return std::move(*value);
    return parse_by_yaml_cpp_events(text, schema);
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
