#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The comments of a spec file's TOML text, found by key path so that the
// canonical writer can put each one back beside its key, wherever the
// canonical layout moves that key.
//
// No TOML library at hand keeps comments in this shape (toml++ drops them),
// so this is a small scanner of our own. It follows the text line by line
// and understands only as much TOML as it takes to know which key or header
// each comment belongs to: keys, headers and where a value ends.
namespace cv_spec::toml_comments {

// Table keys from the outside in; an element of an array of tables adds its
// position (from 0, in decimal) after the array's key, so the second stage of
// a rollout policy is {"spec", "stages", "1"}.
using KeyPath = std::vector<std::string>;

// Each stored comment is one source line trimmed of white space at both ends;
// it begins with "#".
struct Comments {
    // The comment lines that stood above a key, a table header or an
    // array-of-tables header, in source order. Blank lines between them are
    // dropped, so a block separated by blank lines comes back as one.
    std::map<KeyPath, std::vector<std::string>> leading;
    // The comment after a value, on the value's own line.
    std::map<KeyPath, std::string> trailing;
    // The comment lines after the last key or header of the text.
    std::vector<std::string> tail;

    bool empty() const { return leading.empty() && trailing.empty() && tail.empty(); }
    bool operator==(const Comments&) const = default;
};

// The same comments in the form the canonical writer looks them up in:
// every key path encoded into one string of all the keys (`append_segment`),
// every comment line a view into the text it was found in (or into the
// `Comments` it was made from), which must outlive the index. A file's
// comments cost a few buffers this way, not a map node, a vector and a string
// per comment.
struct CommentIndex {
    struct Entry {
        std::size_t key_at = 0;      // the encoded key path, in `keys`: after its head, if any
        std::size_t key_size = 0;
        // The path of a long header is kept once for all the entries below
        // it, not copied into each: a text of long headers and many comments
        // would otherwise hold the header's keys once per comment.
        std::size_t head_at = 0;
        std::size_t head_size = 0;
        std::uint32_t first = 0;     // its lines, in `lines`
        std::uint32_t count = 0;
        bool trailing = false;       // a trailing comment (one line), else leading lines
    };
    std::string keys;
    std::vector<std::string_view> lines;
    // Ordered by key path, then leading before trailing; entries of one key
    // path and kind stay in source order.
    std::vector<Entry> entries;
    std::uint32_t tail_first = 0;
    std::uint32_t tail_count = 0;
    // A bit per mark of an encoded key path (`mark_of`): most key paths
    // have no comment, and are told so without a search.
    std::array<std::uint64_t, 16> marks = {};

    bool empty() const { return entries.empty() && tail_count == 0; }
    // Empties the index, keeping its buffers.
    void clear();
    // An entry's encoded key path is its head followed by the rest.
    std::string_view head(const Entry& entry) const { return {keys.data() + entry.head_at, entry.head_size}; }
    std::string_view rest(const Entry& entry) const { return {keys.data() + entry.key_at, entry.key_size}; }
    std::string key(const Entry& entry) const;
    // Orders an entry's key path against `path` (encoded), as strings compare.
    int compare(const Entry& entry, std::string_view path) const {
        return entry.head_size == 0 ? rest(entry).compare(path) : compare_headed(entry, path);
    }
    // Whether `path` (encoded) may have comments; false means it has none.
    bool may_have(std::string_view path) const {
        const std::size_t at = mark_of(path);
        return (marks[at / 64] >> (at % 64)) & 1;
    }
    // The entries of `path`, leading ones first: [begin, end) in `entries`.
    std::pair<std::size_t, std::size_t> find(std::string_view path) const;
    // Sorts the entries and sets the marks, once every entry is in.
    void finish();

    static std::size_t mark_of(std::string_view path);

private:
    int compare_headed(const Entry& entry, std::string_view path) const;
};

// Appends one key to an encoded key path: its length in 7-bit groups (the
// high bit set on all but the last), then its bytes. No encoded path is the
// prefix of another's encoding of a different key, whatever bytes the keys hold.
void append_segment(std::string& path, std::string_view segment);

// The comments of `text` indexed, as `scan` finds them; the index views the text.
CommentIndex scan_index(std::string_view text);
// The same into `index`, which is emptied first and keeps its buffers: for
// a caller that indexes one text after another.
void scan_index(std::string_view text, CommentIndex& index);

// The index of comments held as `Comments`; the index views `comments`.
CommentIndex index_of(const Comments& comments);

// The comments of `text`, a text the TOML reader has accepted. Comments
// above a dotted key (`a.b = 1`) belong to the leaf, {"a", "b"}. A comment
// after a header on its line, and comments inside a multi-line array or
// inline table, are not kept. Never fails: a text the scanner cannot follow
// gives no comments at all.
Comments scan(std::string_view text);

}  // namespace cv_spec::toml_comments
