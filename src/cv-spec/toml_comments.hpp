#pragma once

#include <map>
#include <string>
#include <string_view>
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

// The comments of `text`, a text the TOML reader has accepted. Comments
// above a dotted key (`a.b = 1`) belong to the leaf, {"a", "b"}. A comment
// after a header on its line, and comments inside a multi-line array or
// inline table, are not kept. Never fails: a text the scanner cannot follow
// gives no comments at all.
Comments scan(std::string_view text);

}  // namespace cv_spec::toml_comments
