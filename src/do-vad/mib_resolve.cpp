#include "do-vad/mib_resolve.hpp"

#include <algorithm>
#include <numeric>

#include <nlohmann/json.hpp>

namespace do_vad::mib {

namespace {

// Deep enough for any real MIB tree, shallow enough that a hostile chain or
// a cycle of definitions ends long before the stack does.
constexpr int max_depth = 63;

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

MibKind kind_of(const MibDefinition& def, const std::optional<std::string>& syntax, bool has_index,
                bool has_augments) {
    const std::string& m = def.macro;
    if (m == "TRAP-TYPE" || m == "NOTIFICATION-TYPE") return MibKind::Notification;
    if (m == "OBJECT-GROUP" || m == "NOTIFICATION-GROUP" || m == "MODULE-COMPLIANCE" || m == "AGENT-CAPABILITIES") {
        return MibKind::Conformance;
    }
    if (m == "OBJECT-TYPE") {
        if (syntax && syntax->starts_with("SEQUENCE OF")) return MibKind::Table;
        if (has_index || has_augments) return MibKind::Row;
        return MibKind::Scalar;
    }
    return MibKind::Node;
}

}  // namespace

std::string_view name(MibKind kind) {
    switch (kind) {
        case MibKind::Node: return "node";
        case MibKind::Scalar: return "scalar";
        case MibKind::Table: return "table";
        case MibKind::Row: return "row";
        case MibKind::Column: return "column";
        case MibKind::Notification: return "notification";
        case MibKind::Conformance: return "conformance";
    }
    return "node";
}

nlohmann::json MibObject::serialize() const {
    nlohmann::json j = {{"name", name}, {"module", module}, {"oid", oid}, {"kind", mib::name(kind)}};
    if (syntax) j["syntax"] = *syntax;
    if (access) j["access"] = *access;
    if (units) j["units"] = *units;
    if (description) j["description"] = *description;
    if (!index.empty()) j["index"] = index;
    return j;
}

nlohmann::json MibUnresolved::serialize() const {
    return {{"name", name}, {"module", module}, {"parent", parent}};
}

UnknownObjects::UnknownObjects(std::vector<std::string> names)
    : cv_core::Error("unknown object(s): " + join(names, ", ")), names_(std::move(names)) {}

std::optional<std::string> resolve(const std::string& name, const std::vector<MibDefinition>& definitions,
                                   const DefinitionMap& definition_map, const RootMap& root_map, Memo& memo,
                                   int depth) {
    if (auto it = memo.find(name); it != memo.end()) return it->second;
    std::optional<std::string> result;
    if (auto d = definition_map.find(name); d != definition_map.end()) {
        const MibDefinition& def = definitions[d->second];
        std::optional<std::string> parent_oid = std::string();
        if (def.parent) {
            parent_oid = depth > max_depth
                             ? std::nullopt
                             : resolve(*def.parent, definitions, definition_map, root_map, memo, depth + 1);
        }
        if (parent_oid) {
            std::string oid = std::move(*parent_oid);
            for (std::uint32_t c : def.components) {
                if (!oid.empty()) oid += '.';
                oid += std::to_string(c);
            }
            result = std::move(oid);
        }
    } else if (auto r = root_map.find(name); r != root_map.end()) {
        result = r->second;
    }
    memo[name] = result;
    return result;
}

MibParse parse(std::span<const MibFile> files) {
    MibRead read = read_files(files);
    const std::vector<MibDefinition>& defs = read.definitions;

    DefinitionMap definition_map;
    for (std::size_t i = 0; i < defs.size(); ++i) definition_map[defs[i].name] = i;
    RootMap root_map;
    for (const Root& r : ROOTS) root_map.emplace(r.name, r.oid);
    Memo memo;

    MibParse out;
    out.modules = std::move(read.modules);

    struct Built {
        MibObject object;
        const MibDefinition* def;
    };
    std::vector<Built> built;
    // Augmenting name to augmented name, in reading order; a later clause
    // for the same name replaces the earlier one in place.
    std::vector<std::pair<std::string, std::string>> augments;
    std::unordered_map<std::string, std::size_t> augment_at;

    for (const MibDefinition& def : defs) {
        std::optional<std::string> oid = resolve(def.name, defs, definition_map, root_map, memo, 0);
        if (!oid) {
            out.unresolved.push_back({def.name, def.module, def.parent.value_or("")});
            continue;
        }
        MibObject obj;
        obj.name = def.name;
        obj.module = def.module;
        obj.oid = std::move(*oid);
        obj.syntax = syntax_of(def.clause_tokens);
        obj.access = access_of(def.clause_tokens);
        obj.units = units_of(def.clause_tokens);
        obj.description = description_of(def.clause_tokens);
        if (auto c = clause(def.clause_tokens, "INDEX")) obj.index = index_names(*c);
        std::vector<std::string> augmented;
        if (auto c = clause(def.clause_tokens, "AUGMENTS")) augmented = index_names(*c);
        obj.kind = kind_of(def, obj.syntax, !obj.index.empty(), !augmented.empty());
        if (!augmented.empty()) {
            auto [it, fresh] = augment_at.emplace(def.name, augments.size());
            if (fresh) {
                augments.emplace_back(def.name, augmented.front());
            } else {
                augments[it->second].second = augmented.front();
            }
        }
        built.push_back({std::move(obj), &def});
    }

    std::unordered_map<std::string, std::vector<std::string>> row_map;
    for (const Built& b : built) {
        if (b.object.kind == MibKind::Row) row_map[b.object.name] = b.object.index;
    }
    // One level only: a row that augments an augmenting row gets whatever
    // that row holds at this point of the walk.
    for (const auto& [augmenting, augmented] : augments) {
        auto it = row_map.find(augmented);
        std::vector<std::string> index = it == row_map.end() ? std::vector<std::string>{} : it->second;
        row_map[augmenting] = std::move(index);
    }

    std::vector<std::vector<std::uint64_t>> keys;
    keys.reserve(built.size());
    for (Built& b : built) {
        MibObject& obj = b.object;
        if (obj.kind == MibKind::Scalar && b.def->parent && row_map.contains(*b.def->parent)) {
            obj.kind = MibKind::Column;
        }
        if (obj.kind == MibKind::Row) obj.index = row_map[obj.name];
        keys.push_back(oid_numbers(obj.oid));
    }
    // The same order as `object_order`, with each OID split once rather than per comparison.
    std::vector<std::size_t> order(built.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a] != keys[b]) return keys[a] < keys[b];
        return built[a].object.name < built[b].object.name;
    });
    out.objects.reserve(built.size());
    for (std::size_t i : order) out.objects.push_back(std::move(built[i].object));
    return out;
}

std::vector<std::uint64_t> oid_numbers(std::string_view oid) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    while (start <= oid.size()) {
        std::size_t end = oid.find('.', start);
        if (end == std::string_view::npos) end = oid.size();
        const std::string_view part = oid.substr(start, end - start);
        bool ok = !part.empty();
        std::uint64_t v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (v > (UINT64_MAX - digit) / 10) {
                ok = false;
                break;
            }
            v = v * 10 + digit;
        }
        if (ok) out.push_back(v);
        start = end + 1;
    }
    return out;
}

bool object_order(const MibObject& a, const MibObject& b) {
    const auto na = oid_numbers(a.oid);
    const auto nb = oid_numbers(b.oid);
    if (na != nb) return na < nb;
    return a.name < b.name;
}

bool is_selected(std::string_view oid, std::string_view root) {
    return oid == root || (oid.size() > root.size() && oid.starts_with(root) && oid[root.size()] == '.');
}

std::vector<const MibObject*> select(const MibParse& parse, std::span<const std::string> names) {
    std::vector<const MibObject*> out;
    if (names.empty()) {
        for (const MibObject& o : parse.objects) out.push_back(&o);
        return out;
    }
    std::unordered_map<std::string_view, const MibObject*> first;
    for (const MibObject& o : parse.objects) first.emplace(o.name, &o);
    std::vector<std::string> unknown;
    for (const std::string& n : names) {
        if (!first.contains(n)) unknown.push_back(n);
    }
    if (!unknown.empty()) throw UnknownObjects(std::move(unknown));

    std::vector<std::string_view> roots;
    for (const std::string& n : names) roots.push_back(first.at(n)->oid);
    for (const MibObject& o : parse.objects) {
        if (std::any_of(roots.begin(), roots.end(), [&](std::string_view r) { return is_selected(o.oid, r); })) {
            out.push_back(&o);
        }
    }
    return out;
}

}  // namespace do_vad::mib
