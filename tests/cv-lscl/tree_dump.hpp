/*
 * Turns a parsed LSCL tree into text by recursion: a config leads to its sections, then to their
 * elements, which are plugins or branches, and on to the attribute values, where a nested plugin
 * starts the descent again. The overloads share no state and join the parts in stored order.
 * Names, contents and conditions are copied in as they stand, without escaping.
 */
#pragma once

#include <string>
#include <type_traits>
#include <variant>

#include "cv-lscl/ast.hpp"

// A compact one-line rendering of a syntax tree, so tests can state a whole
// tree in one expected text. Plugins show their byte position after "@".
namespace cv_lscl::testing {

// Declared ahead because a plugin holds values and a value can hold a plugin, so neither overload
// can come wholly after the other.
inline std::string dump(const LsclValue& v);

inline std::string dump(const LsclPlugin& p) {
    std::string out = p.name + "@" + std::to_string(p.position) + "{";
    for (std::size_t i = 0; i < p.attributes.size(); ++i) {
        if (i > 0) out += " ";
        out += p.attributes[i].name + "@" + std::to_string(p.attributes[i].position) + "=" +
               dump(p.attributes[i].value);
    }
    return out + "}";
}

inline std::string dump_key(const LsclHashKey& k) {
    // Only the opening quote is written: content x gives str"x or str'x, so a test can tell the
    // two quote kinds apart.
    if (const auto* s = std::get_if<LsclString>(&k)) return "str" + std::string(1, s->quote) + s->content;
    if (const auto* n = std::get_if<LsclNumber>(&k)) return "num:" + n->text;
    return "word:" + std::get<LsclBareword>(k).text;
}

inline std::string dump(const LsclValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using V = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<V, LsclPlugin>) {
                return dump(x);
            } else if constexpr (std::is_same_v<V, LsclBareword>) {
                return "word:" + x.text;
            } else if constexpr (std::is_same_v<V, LsclNumber>) {
                return "num:" + x.text;
            } else if constexpr (std::is_same_v<V, LsclString>) {
                return "str" + std::string(1, x.quote) + x.content;
            } else if constexpr (std::is_same_v<V, LsclArray>) {
                std::string out = "[";
                for (std::size_t i = 0; i < x.items.size(); ++i) out += (i ? ", " : "") + dump(x.items[i]);
                return out + "]";
            } else {
                // Whatever is not tested for above lands here and must have entries, or the build
                // fails. Entries are written one by one, so repeated keys all show.
                std::string out = "{";
                for (std::size_t i = 0; i < x.entries.size(); ++i) {
                    out += (i ? ", " : "") + dump_key(x.entries[i].key) + "=>" + dump(x.entries[i].value);
                }
                return out + "}";
            }
        },
        v.node);
}

inline std::string dump(const std::vector<LsclElement>& elements);

inline std::string dump(const LsclElement& e) {
    if (const auto* p = std::get_if<LsclPlugin>(&e.node)) return dump(*p);
    const auto& b = std::get<LsclBranch>(e.node);
    std::string out;
    // The first clause reads if<...> and later ones elif<...>, each with its own offset after the
    // "@".
    for (std::size_t i = 0; i < b.clauses.size(); ++i) {
        out += (i ? " elif<" : "if<") + b.clauses[i].condition + ">@" + std::to_string(b.clauses[i].offset) +
               "(" + dump(b.clauses[i].body) + ")";
    }
    // An empty else body still gives else(), which keeps it distinct from a branch without one.
    if (b.else_body) out += " else(" + dump(*b.else_body) + ")";
    return out;
}

inline std::string dump(const std::vector<LsclElement>& elements) {
    std::string out;
    for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? " " : "") + dump(elements[i]);
    return out;
}

inline std::string dump(const LsclConfig& c) {
    std::string out;
    for (std::size_t i = 0; i < c.sections.size(); ++i) {
        out += (i ? " " : "") + std::string(section_keyword(c.sections[i].kind)) + "(" +
               dump(c.sections[i].elements) + ")";
    }
    return out;
}

}  // namespace cv_lscl::testing
