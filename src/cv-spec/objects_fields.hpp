#pragma once

// The field tables of the spec records: each record is described once, as
// the list of its fields in declared order, and that one list drives both
// its reader (objects_read.hpp) and its writer (objects_write.hpp), so the
// two can never disagree on a key.
//
// A table entry names the field, says whether it must be given when read,
// and when it is written:
//   required<&R::m>("key")                  must be given; always written
//   field<&R::m, always>("key")             may be left out; always written
//   field<&R::m, if_set>("key")             an optional, written when it holds a value
//   field<&R::m, if_not_empty>("key")       a list or map, written when it has an entry
//   field<&R::m, if_true>("key")            a flag, written when true
//   field<&R::m, unless_default>("key")     written unless it equals the value a
//                                           default-built record holds
// Leaving a field out is only ever done for the value the reader gives back
// when the key is missing, so whatever is written reads back as the same
// record. A policy that does not fit the field's type does not compile.
//
// The same table also reads a field straight from toml++'s node
// (objects_direct.hpp), for the texts that read without a fault.

#include <nlohmann/json.hpp>

#include <concepts>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "cv-core/member_of.hpp"

namespace toml {
inline namespace v3 {
class node;
}
}  // namespace toml

namespace cv_spec::canonical {
class Tree;
}  // namespace cv_spec::canonical

namespace cv_spec::objects::read {
template <class T>
struct Reader;
}  // namespace cv_spec::objects::read

namespace cv_spec::objects::direct {
template <class T>
struct Reader;
}  // namespace cv_spec::objects::direct

namespace cv_spec::objects::write {
template <class T>
struct Writer;
}  // namespace cv_spec::objects::write

namespace cv_spec::objects::fields {

using nlohmann::json;

enum class WritePolicy { always, if_set, if_not_empty, if_true, unless_default };
using enum WritePolicy;

// One field of a record, type-erased so that one routine reads and one
// writes every record.
struct FieldDesc {
    std::string_view name;
    bool required;
    void (*read)(const json& value, void* record);
    // Reads the field from the reader's node, taking its strings; declines
    // where `read` could fail (objects_direct.hpp).
    void (*read_direct)(toml::node& value, void* record);
    // Adds the field to `object` under `name` unless its policy leaves it out.
    void (*write)(const void* record, std::string_view name, json::object_t& object);
    // The same, into the canonical writer's tree (objects::to_tree).
    void (*put)(const void* record, std::string_view name, canonical::Tree& out);
};

struct RecordDesc {
    std::string_view name;  // as in "struct Stage"
    std::span<const FieldDesc> fields;
};

// RecordTraits<R>::desc is the record's RecordDesc; the record modules
// specialise it beside their tables.
template <class R>
struct RecordTraits;

template <class R>
concept Record = requires { RecordTraits<R>::desc; };

using cv_core::MemberOf;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T, WritePolicy P>
consteval bool policy_fits() {
    switch (P) {
        case always: return !is_optional<T>;  // no record writes a JSON null
        case if_set: return is_optional<T>;
        case if_not_empty: return requires(const T& v) { v.empty(); } && !std::is_same_v<T, std::string>;
        case if_true: return std::is_same_v<T, bool>;
        case unless_default: return std::equality_comparable<T> && !is_optional<T>;
    }
    return false;
}

template <auto Member>
void read_member(const json& value, void* record) {
    using M = MemberOf<Member>;
    static_cast<typename M::record*>(record)->*Member = read::Reader<typename M::type>::read(value);
}

template <auto Member>
void direct_member(toml::node& value, void* record) {
    using M = MemberOf<Member>;
    static_cast<typename M::record*>(record)->*Member = direct::Reader<typename M::type>::read(value);
}

// Whether the policy leaves the field's value out.
template <auto Member, WritePolicy P>
bool left_out(const typename MemberOf<Member>::type& value) {
    if constexpr (P == if_set) {
        return !value;
    } else if constexpr (P == if_not_empty) {
        return value.empty();
    } else if constexpr (P == if_true) {
        return !value;
    } else if constexpr (P == unless_default) {
        static const typename MemberOf<Member>::record defaults{};
        return value == defaults.*Member;
    } else {
        return false;
    }
}

template <auto Member, WritePolicy P>
void write_member(const void* record, std::string_view name, json::object_t& object) {
    using M = MemberOf<Member>;
    const auto& value = static_cast<const typename M::record*>(record)->*Member;
    if (left_out<Member, P>(value)) return;
    object.insert_or_assign(std::string(name), write::Writer<typename M::type>::write(value));
}

template <auto Member, WritePolicy P>
void put_member(const void* record, std::string_view name, canonical::Tree& out) {
    using M = MemberOf<Member>;
    const auto& value = static_cast<const typename M::record*>(record)->*Member;
    if (left_out<Member, P>(value)) return;
    write::Writer<typename M::type>::put(out, name, value);
}

// A field that may be left out when read: it keeps the record's default.
template <auto Member, WritePolicy P>
constexpr FieldDesc field(std::string_view name) {
    static_assert(policy_fits<typename MemberOf<Member>::type, P>(), "write policy does not fit the field's type");
    return FieldDesc{name, false, &read_member<Member>, &direct_member<Member>, &write_member<Member, P>,
                     &put_member<Member, P>};
}

// A field that must be given; it is always written.
template <auto Member>
constexpr FieldDesc required(std::string_view name) {
    static_assert(policy_fits<typename MemberOf<Member>::type, always>(), "a required field is never optional");
    return FieldDesc{name, true, &read_member<Member>, &direct_member<Member>, &write_member<Member, always>,
                     &put_member<Member, always>};
}

}  // namespace cv_spec::objects::fields
