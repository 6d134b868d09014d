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
#include "do-vad/mib.hpp"

// Resolution half of the MIB compiler: numeric OIDs for the definitions the
// reader collected, object kinds and order, and the selection of objects.
namespace do_vad::mib {

enum class MibKind { Node, Scalar, Table, Row, Column, Notification, Conformance };

// "node", "scalar", ...
std::string_view name(MibKind kind);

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

// The working tables of one call; keys and values view into the files'
// texts.
using DefinitionMap = std::unordered_map<std::string_view, std::size_t>;  // name to index in the list
using RootMap = std::unordered_map<std::string_view, std::string_view>;

// The memo of resolution, one entry per name that a definition defines,
// found through the definition map (the index of the definition the name
// stands for), so no name is hashed twice. Root names and unknown names
// need no memo: their answer is one lookup.
struct Memo {
    enum class State : unsigned char { Unknown, Failed, Resolved };
    std::vector<State> states;
    std::vector<std::string> oids;

    explicit Memo(std::size_t definitions) : states(definitions, State::Unknown), oids(definitions) {}
};

// The OID of `name`, or nullopt when it hangs below nothing known, on a
// cycle, or deeper than the recursion limit. Results are memoised; the OID
// returned is the memo's or the root map's, valid while they live.
std::optional<std::string_view> resolve(std::string_view name, const std::vector<MibDefinition>& definitions,
                                        const DefinitionMap& definition_map, const RootMap& root_map, Memo& memo,
                                        int depth);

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
