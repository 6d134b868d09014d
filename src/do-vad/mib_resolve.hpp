#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cv-core/error.hpp"
#include "cv-core/words.hpp"
#include "do-vad/mib.hpp"

// Resolution half of the MIB compiler: numeric OIDs for the definitions the
// reader collected, object kinds and order, and the selection of objects.
namespace do_vad::mib {

enum class MibKind { Node, Scalar, Table, Row, Column, Notification, Conformance };

}  // namespace do_vad::mib

template <>
struct cv_core::Words<do_vad::mib::MibKind> {
    static constexpr std::array<std::string_view, 7> list{"node",   "scalar",       "table",      "row",
                                                          "column", "notification", "conformance"};
};

namespace do_vad::mib {

// "node", "scalar", ...
constexpr std::string_view name(MibKind kind) { return cv_core::word(kind); }

struct MibObject {
    std::string name;
    std::string module;
    std::string oid;
    MibKind kind = MibKind::Node;
    std::optional<std::string> syntax;
    std::optional<std::string> access;
    std::optional<std::string> units;
    std::optional<std::string> description;
    std::vector<std::string> index;

    nlohmann::json serialize() const;
};

// A definition whose value hangs below a name that resolves nowhere.
struct MibUnresolved {
    std::string name;
    std::string module;
    std::string parent;  // empty when the value had no parent name

    nlohmann::json serialize() const;
};

struct MibParse {
    std::vector<std::string> modules;
    std::vector<MibObject> objects;  // in `object_order`
    std::vector<MibUnresolved> unresolved;  // in reading order
};

// Names given to `select` or `telegraf_options` that match no object.
class UnknownObjects : public cv_core::Error {
public:
    explicit UnknownObjects(std::vector<std::string> names);
    const std::vector<std::string>& names() const noexcept { return names_; }

private:
    std::vector<std::string> names_;
};

// Reads the files and resolves their definitions across all of them and the
// built-in roots. Never fails: what does not resolve is listed as unresolved.
MibParse parse(std::span<const MibFile> files);

// Where a name in a definition's OID value is looked up: the definition of
// that name in the definition's own module, then the one in the module its
// IMPORTS take the name from (a built-in root when that module defines none),
// then the definition of the name read last in any module, then the
// built-in roots. Vendor MIBs reuse names of the
// standard tree (PowerNet-MIB has a `system` of its own, below `products`),
// so a name means what its own module means by it, whatever the order the
// files were read in. Keys view into the files' texts.
class NameScope {
public:
    NameScope(const std::vector<MibDefinition>& definitions, std::span<const MibImport> imports);

    // The index of the definition `name` stands for in the module of
    // definition `at`; nullopt when it stands for a root or for nothing.
    std::optional<std::size_t> find(std::size_t at, std::string_view name) const;
    // The OID of a built-in root.
    std::optional<std::string_view> root(std::string_view name) const;

private:
    // A name within one module, the module given by its number.
    struct Key {
        std::uint32_t module;
        std::string_view name;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<std::string_view>{}(k.name) ^ (std::size_t{k.module} * 0x9E3779B97F4A7C15ull);
        }
    };
    std::vector<std::uint32_t> module_of_;  // each definition's module number
    std::unordered_map<Key, std::size_t, KeyHash> in_module_;  // the last definition of a name in a module
    std::unordered_map<Key, std::uint32_t, KeyHash> imported_;  // the module a module takes a name from
    std::unordered_map<std::string_view, std::size_t> anywhere_;  // the last definition of a name
    std::unordered_map<std::string_view, std::string_view> roots_;
};

// The memo of resolution, one entry per definition. Root names need no
// memo: their answer is one lookup.
struct Memo {
    enum class State : unsigned char { Unknown, Failed, Resolved };
    std::vector<State> states;
    std::vector<std::string> oids;

    explicit Memo(std::size_t definitions) : states(definitions, State::Unknown), oids(definitions) {}
};

// The OID of definition `index`, or nullopt when it hangs below nothing
// known, on a cycle, or deeper than the recursion limit. Results are
// memoised; the OID returned is the memo's, valid while it lives.
std::optional<std::string_view> resolve(std::size_t index, const std::vector<MibDefinition>& definitions,
                                        const NameScope& scope, Memo& memo, int depth);

// The numbers of a dotted OID that compare in `object_order`.
std::vector<std::uint64_t> oid_numbers(std::string_view oid);
// True when `a` comes before `b`: by OID numbers, then by name.
bool object_order(const MibObject& a, const MibObject& b);

// Whether `oid` equals `root` or lies below it.
bool is_selected(std::string_view oid, std::string_view root);

// The objects named and everything below them, in object order; every
// object when `names` is empty. Throws UnknownObjects.
std::vector<const MibObject*> select(const MibParse& parse, std::span<const std::string> names);

}  // namespace do_vad::mib
