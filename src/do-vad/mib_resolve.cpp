#include "do-vad/mib_resolve.hpp"

#include <algorithm>
#include <charconv>
#include <compare>

#include <nlohmann/json.hpp>
#include "cv-core/text.hpp"

namespace do_vad::mib {

namespace {

// Deep enough for any real MIB tree, shallow enough that a hostile chain or
// a cycle of definitions ends long before the stack does.
constexpr int max_depth = 63;

template <class Number>
void append_oid_numbers(std::vector<Number>& out, std::string_view oid) {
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
        if (ok) out.push_back(static_cast<Number>(v));
        start = end + 1;
    }
}

void append_number(std::string& out, std::uint32_t n) {
    char buf[10];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out.append(buf, end);
}

MibKind kind_of(const MibDefinition& def, const std::optional<std::string>& syntax, bool has_index,
                bool has_augments) {
    const std::string_view m = def.macro;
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

nlohmann::json MibObject::serialize() const {
    // Member by member: an initializer list would copy every text twice.
    nlohmann::json j = nlohmann::json::object();
    auto& members = j.get_ref<nlohmann::json::object_t&>();
    members.emplace("name", name);
    members.emplace("module", module);
    members.emplace("oid", oid);
    members.emplace("kind", mib::name(kind));
    if (syntax) members.emplace("syntax", *syntax);
    if (access) members.emplace("access", *access);
    if (units) members.emplace("units", *units);
    if (description) members.emplace("description", *description);
    if (!index.empty()) members.emplace("index", index);
    return j;
}

nlohmann::json MibUnresolved::serialize() const {
    return {{"name", name}, {"module", module}, {"parent", parent}};
}

UnknownObjects::UnknownObjects(std::vector<std::string> names)
    : cv_core::Error("unknown object(s): " + cv_core::text::join(names, ", ")), names_(std::move(names)) {}

NameScope::NameScope(const std::vector<MibDefinition>& definitions, std::span<const MibImport> imports) {
    // Modules are numbered once; definitions come module by module, so the
    // number of the one before mostly serves.
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    auto number = [&numbers](std::string_view module) {
        return numbers.emplace(module, static_cast<std::uint32_t>(numbers.size())).first->second;
    };
    module_of_.reserve(definitions.size());
    in_module_.reserve(definitions.size());
    anywhere_.reserve(definitions.size());
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const MibDefinition& def = definitions[i];
        const std::uint32_t module =
            i > 0 && def.module == definitions[i - 1].module ? module_of_.back() : number(def.module);
        module_of_.push_back(module);
        in_module_.insert_or_assign(Key{module, def.name}, i);
        anywhere_.insert_or_assign(def.name, i);
    }
    // Imports into a module that defines nothing lead nowhere; a module
    // imported from that was not read still counts (see `find`).
    for (const MibImport& import : imports) {
        if (const auto into = numbers.find(import.module); into != numbers.end()) {
            imported_.insert_or_assign(Key{into->second, import.name}, number(import.from));
        }
    }
    for (const Root& r : ROOTS) roots_.emplace(r.name, r.oid);
}

std::optional<std::size_t> NameScope::find(std::size_t at, std::string_view name) const {
    const std::uint32_t module = module_of_[at];
    if (auto d = in_module_.find(Key{module, name}); d != in_module_.end()) return d->second;
    if (auto from = imported_.find(Key{module, name}); from != imported_.end()) {
        if (auto d = in_module_.find(Key{from->second, name}); d != in_module_.end()) return d->second;
        // A root taken from a module that was not read (`system` FROM
        // SNMPv2-SMI) is the root, not another module's name of the same text.
        if (roots_.contains(name)) return std::nullopt;
    }
    if (auto d = anywhere_.find(name); d != anywhere_.end()) return d->second;
    return std::nullopt;
}

std::optional<std::string_view> NameScope::root(std::string_view name) const {
    if (auto r = roots_.find(name); r != roots_.end()) return r->second;
    return std::nullopt;
}

std::optional<std::string_view> resolve(std::size_t i, const std::vector<MibDefinition>& definitions,
                                        const NameScope& scope, Memo& memo, int depth) {
    if (memo.states[i] != Memo::State::Unknown) {
        if (memo.states[i] == Memo::State::Failed) return std::nullopt;
        return memo.oids[i];
    }
    const MibDefinition& def = definitions[i];
    std::optional<std::string_view> parent_oid = std::string_view();
    if (def.parent) {
        if (depth > max_depth) {
            parent_oid = std::nullopt;
        } else if (const std::optional<std::size_t> parent = scope.find(i, *def.parent)) {
            parent_oid = resolve(*parent, definitions, scope, memo, depth + 1);
        } else {
            parent_oid = scope.root(*def.parent);
        }
    }
    if (!parent_oid) {
        memo.states[i] = Memo::State::Failed;
        return std::nullopt;
    }
    std::string& oid = memo.oids[i];
    oid = *parent_oid;
    for (std::uint32_t c : def.components) {
        if (!oid.empty()) oid += '.';
        append_number(oid, c);
    }
    memo.states[i] = Memo::State::Resolved;
    return oid;
}

namespace {

// What the reading pass keeps of a definition beside its object, for the kind.
struct Shape {
    bool has_index = false;
    std::optional<std::string_view> augmented;  // the first name of its AUGMENTS clause
};

// Augmenting name to augmented name, in reading order; a later clause for
// the same name replaces the earlier one in place.
struct Augments {
    std::vector<std::pair<std::string_view, std::string_view>> list;
    std::unordered_map<std::string_view, std::size_t> at;

    void set(std::string_view augmenting, std::string_view augmented) {
        auto [it, fresh] = at.emplace(augmenting, list.size());
        if (fresh) {
            list.emplace_back(augmenting, augmented);
        } else {
            list[it->second].second = augmented;
        }
    }
};

// Reads the files, one object per definition with all but its OID and kind.
// Each file is tokenized into one reused buffer and its definitions' clauses
// are turned into texts while the tokens are at hand, so the tokens of all
// files never exist at once; the definitions keep no clause tokens.
void read_objects(std::span<const MibFile> files, MibRead& read, std::vector<MibObject>& objects,
                  std::vector<Shape>& shapes) {
    std::size_t text_size = 0;
    for (const MibFile& file : files) text_size += file.text.size();
    // On the high side, as no definition is that short; untouched capacity costs nothing.
    const std::size_t guess = text_size / 100 + 16;
    objects.reserve(guess);
    read.definitions.reserve(guess);
    shapes.reserve(guess);

    std::vector<MibToken> tokens;
    for (const MibFile& file : files) {
        tokens.clear();
        tokenize(file.text, tokens);
        const std::size_t first = read.definitions.size();
        read_file(file, tokens, read);
        for (std::size_t i = first; i < read.definitions.size(); ++i) {
            MibDefinition& def = read.definitions[i];
            ClauseValues values = clause_values(def.clause_tokens);
            MibObject& obj = objects.emplace_back();
            obj.name = def.name;
            obj.module = def.module;
            obj.syntax = std::move(values.syntax);
            obj.access = std::move(values.access);
            obj.units = std::move(values.units);
            obj.description = std::move(values.description);
            obj.index.assign(values.index.begin(), values.index.end());
            Shape& shape = shapes.emplace_back();
            shape.has_index = !obj.index.empty();
            shape.augmented = values.augmented;
            def.clause_tokens = {};
        }
    }
}

// Resolves every definition in reading order, giving its object the OID and
// kind, or listing it as unresolved. Returns the indexes of the objects that
// resolved.
std::vector<std::size_t> resolve_objects(const MibRead& read, const std::vector<Shape>& shapes,
                                         std::vector<MibObject>& objects, std::vector<MibUnresolved>& unresolved,
                                         Augments& augments) {
    const std::vector<MibDefinition>& defs = read.definitions;
    const NameScope scope(defs, read.imports);
    Memo memo(defs.size());

    std::vector<std::size_t> resolved;
    resolved.reserve(defs.size());
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const MibDefinition& def = defs[i];
        if (!resolve(i, defs, scope, memo, 0)) {
            unresolved.push_back(
                {std::string(def.name), std::string(def.module), std::string(def.parent.value_or(""))});
            continue;
        }
        resolved.push_back(i);
        MibObject& obj = objects[i];
        obj.kind = kind_of(def, obj.syntax, shapes[i].has_index, shapes[i].augmented.has_value());
        if (shapes[i].augmented) augments.set(def.name, *shapes[i].augmented);
    }
    // Every OID is final once all are resolved: the memo's move into the objects.
    for (std::size_t i : resolved) objects[i].oid = std::move(memo.oids[i]);
    return resolved;
}

// Rows take their index names from the row map, which follows AUGMENTS one
// level; scalars below a row become columns.
void set_rows_and_columns(const std::vector<MibDefinition>& defs, const std::vector<std::size_t>& resolved,
                          const Augments& augments, std::vector<MibObject>& objects) {
    static const std::vector<std::string> no_index;
    std::unordered_map<std::string_view, const std::vector<std::string>*> row_map;
    for (std::size_t i : resolved) {
        if (objects[i].kind == MibKind::Row) row_map.insert_or_assign(defs[i].name, &objects[i].index);
    }
    // A row that augments an augmenting row gets whatever that row holds at
    // this point of the walk.
    for (const auto& [augmenting, augmented] : augments.list) {
        auto it = row_map.find(augmented);
        row_map.insert_or_assign(augmenting, it == row_map.end() ? &no_index : it->second);
    }
    // Copies first: an entry may point at the list of a row that is itself
    // about to get another.
    std::vector<std::pair<std::size_t, std::vector<std::string>>> row_indexes;
    for (std::size_t i : resolved) {
        MibObject& obj = objects[i];
        if (obj.kind == MibKind::Scalar && defs[i].parent && row_map.contains(*defs[i].parent)) {
            obj.kind = MibKind::Column;
        }
        if (obj.kind == MibKind::Row) row_indexes.emplace_back(i, *row_map.at(obj.name));
    }
    for (auto& [i, index] : row_indexes) objects[i].index = std::move(index);
}

// A stable sort that starts from the runs already in order: definitions
// mostly come in the order of their OIDs (a module lists a table, its row,
// its columns, the next table), so a few hundred runs cover tens of
// thousands of objects and a handful of merge rounds order them.
template <class T, class Before>
void merge_runs(std::vector<T>& items, const Before& before) {
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (before(items[i], items[i - 1])) bounds.push_back(i);
    }
    bounds.push_back(items.size());
    // bounds[k] .. bounds[k + 1] is run k; each round merges runs in pairs,
    // a last odd run passing on as it is.
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged{0};
        std::size_t k = 0;
        for (; k + 2 < bounds.size(); k += 2) {
            std::inplace_merge(items.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                               items.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]),
                               items.begin() + static_cast<std::ptrdiff_t>(bounds[k + 2]), before);
            merged.push_back(bounds[k + 2]);
        }
        if (k + 1 < bounds.size()) merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
}

// Orders the resolved objects as `object_order` does, in place, and drops
// the others.
void sort_objects(const std::vector<std::size_t>& resolved, std::vector<MibObject>& objects) {
    // Each OID split once, into one flat list: the sort then compares
    // neighbouring memory rather than objects spread over the heap. These
    // OIDs are made of 32-bit components, so the numbers fit.
    std::vector<std::uint32_t> numbers;
    struct Key {
        std::uint32_t object, offset, length;
    };
    std::vector<Key> keys;
    keys.reserve(resolved.size());
    for (std::size_t i : resolved) {
        const std::size_t offset = numbers.size();
        append_oid_numbers(numbers, objects[i].oid);
        keys.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(numbers.size() - offset)});
    }
    const auto before = [&](const Key& a, const Key& b) {
        const auto na = numbers.begin() + a.offset;
        const auto nb = numbers.begin() + b.offset;
        const auto c = std::lexicographical_compare_three_way(na, na + a.length, nb, nb + b.length);
        if (c != 0) return c < 0;
        return objects[a.object].name < objects[b.object].name;
    };
    merge_runs(keys, before);

    // Position k takes the object at source[k]: the sorted objects, then the
    // unresolved ones to be dropped. Each cycle of that permutation is
    // walked once, moving every object straight to its place.
    std::vector<std::size_t> source;
    source.reserve(objects.size());
    std::vector<bool> placed(objects.size());
    for (const Key& k : keys) {
        source.push_back(k.object);
        placed[k.object] = true;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!placed[i]) source.push_back(i);
    }
    std::fill(placed.begin(), placed.end(), false);
    for (std::size_t start = 0; start < objects.size(); ++start) {
        if (placed[start] || source[start] == start) continue;
        MibObject held = std::move(objects[start]);
        std::size_t k = start;
        while (source[k] != start) {
            objects[k] = std::move(objects[source[k]]);
            placed[k] = true;
            k = source[k];
        }
        objects[k] = std::move(held);
        placed[k] = true;
    }
    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(keys.size()), objects.end());
}

}  // namespace

MibParse parse(std::span<const MibFile> files) {
    MibParse out;
    MibRead read;
    std::vector<Shape> shapes;
    read_objects(files, read, out.objects, shapes);
    out.modules.assign(read.modules.begin(), read.modules.end());

    Augments augments;
    const std::vector<std::size_t> resolved = resolve_objects(read, shapes, out.objects, out.unresolved, augments);
    set_rows_and_columns(read.definitions, resolved, augments, out.objects);
    sort_objects(resolved, out.objects);
    return out;
}

std::vector<std::uint64_t> oid_numbers(std::string_view oid) {
    std::vector<std::uint64_t> out;
    append_oid_numbers(out, oid);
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
