/*
 * Applies rules to a parsed pipeline that go beyond its syntax, and stops at the first error
 * found; an empty result means the part passed. The walk goes from sections through nested
 * branches to plugins, and from there into attribute values, while conditions are looked up by
 * clause offset in a separate table. The CheckContext is shared by the whole walk: it supplies the
 * source text for error positions and collects the plugin ids seen so far. Because those ids pile
 * up, a context that has been through one configuration would report its ids as duplicates in a
 * second pass.
 */
#include "cv-lscl/checks.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "cv-core/text.hpp"

namespace cv_lscl::lscl {

namespace {

using cv_core::text::fill;

// Declared ahead because check_branch and check_elements call each other.
std::optional<LsclError> check_elements(CheckContext& ctx, const std::vector<LsclElement>& elements,
                                        LsclSectionKind kind);

// The id of a plugin with exactly one "id" attribute of a bareword, number
// or string value.
std::optional<std::string> plugin_id(const CheckContext& ctx, const LsclPlugin& plugin) {
    const LsclAttribute* id = nullptr;
    for (const LsclAttribute& attr : plugin.attributes) {
        if (attr.name != "id") continue;
        // Two "id" attributes make the id ambiguous, so the plugin takes no part in the duplicate
        // check.
        if (id != nullptr) return std::nullopt;
        id = &attr;
    }
    if (id == nullptr) return std::nullopt;
    if (const auto* w = std::get_if<LsclBareword>(&id->value.node)) return w->text;
    if (const auto* n = std::get_if<LsclNumber>(&id->value.node)) return n->text;
    if (const auto* s = std::get_if<LsclString>(&id->value.node)) {
        // Ids are compared by their text after unescaping, without quotes, so id => 5 and id =>
        // "5" count as the same.
        return unescape(s->content, ctx.support_escapes);
    }
    return std::nullopt;
}

std::optional<LsclError> check_branch(CheckContext& ctx, const LsclBranch& branch,
                                      LsclSectionKind kind) {
    for (const LsclClause& clause : branch.clauses) {
        // Conditions are checked only when a table was supplied, and a clause without an entry is
        // passed over. The condition comes before the body, so errors surface in text order.
        if (ctx.conditions != nullptr) {
            if (auto it = ctx.conditions->find(clause.offset); it != ctx.conditions->end()) {
                if (auto error = check_condition(ctx, it->second)) return error;
            }
        }
        if (auto error = check_elements(ctx, clause.body, kind)) return error;
    }
    if (branch.else_body) return check_elements(ctx, *branch.else_body, kind);
    return std::nullopt;
}

std::optional<LsclError> check_elements(CheckContext& ctx, const std::vector<LsclElement>& elements,
                                        LsclSectionKind kind) {
    for (const LsclElement& element : elements) {
        if (const auto* branch = std::get_if<LsclBranch>(&element.node)) {
            if (auto error = check_branch(ctx, *branch, kind)) return error;
            continue;
        }
        const auto& plugin = std::get<LsclPlugin>(element.node);
        // The plugin's own errors take precedence over a duplicate id.
        if (auto error = check_plugin(ctx, plugin, kind)) return error;
        if (auto id = plugin_id(ctx, plugin)) {
            // One set serves all sections and branches, so the same id in an `if` body and its
            // `else` body is a duplicate too. Plugins nested in attribute values do not come
            // through here, and their ids are not compared.
            if (ctx.seen_ids.contains(*id)) {
                return error_at(ctx.text, plugin.position, "Config has duplicate Ids: " + *id);
            }
            ctx.seen_ids.insert(std::move(*id));
        }
    }
    return std::nullopt;
}

// A hash key as the duplicate check compares it: quoted keys keep their
// quotes, so "a", 'a' and a are three keys.
std::string key_text(const LsclHashKey& key) {
    if (const auto* s = std::get_if<LsclString>(&key)) return s->quote + s->content + s->quote;
    // Numbers are compared as written, so 1 and 01 are different keys.
    if (const auto* n = std::get_if<LsclNumber>(&key)) return n->text;
    return std::get<LsclBareword>(key).text;
}

bool keys_equal(const LsclHashKey& a, const LsclHashKey& b) {
    // Equal indexes guarantee that `b` holds the same alternative, without which the std::get
    // below would throw.
    if (a.index() != b.index()) return false;
    if (const auto* s = std::get_if<LsclString>(&a)) {
        const auto& t = std::get<LsclString>(b);
        return s->quote == t.quote && s->content == t.content;
    }
    return key_text(a) == key_text(b);
}

bool plugins_equal(const LsclPlugin& a, const LsclPlugin& b) {
    // Positions are byte offsets, so two plugins written at different places are unequal even if
    // their text is the same.
    if (a.name != b.name || a.position != b.position || a.attributes.size() != b.attributes.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.attributes.size(); ++i) {
        const LsclAttribute& x = a.attributes[i];
        const LsclAttribute& y = b.attributes[i];
        if (x.name != y.name || x.position != y.position || !values_equal(x.value, y.value)) {
            return false;
        }
    }
    return true;
}

std::optional<LsclError> check_number_operand(const CheckContext& ctx, const LsclRValue& operand) {
    if (operand.kind != LsclRValueKind::Number) return std::nullopt;
    return check_number(ctx, operand.text, operand.offset);
}

}  // namespace

std::optional<LsclError> check_config(CheckContext& ctx, const LsclConfig& config) {
    for (const LsclSection& section : config.sections) {
        if (auto error = check_elements(ctx, section.elements, section.kind)) return error;
    }
    return std::nullopt;
}

std::optional<LsclError> check_plugin(const CheckContext& ctx, const LsclPlugin& plugin,
                                      std::optional<LsclSectionKind> kind) {
    // The tree keeps the quotes of a quoted name, which is how such a name is recognised here.
    if (plugin.name.starts_with('"') || plugin.name.starts_with('\'')) {
        return error_at(ctx.text, plugin.position, "Couldn't find any plugin named " + plugin.name);
    }
    // `kind` is empty for a plugin used as a value, and then neither comparison holds. Passing
    // this test is what makes reading *kind below valid.
    if (kind == LsclSectionKind::Input || kind == LsclSectionKind::Output) {
        std::vector<const LsclAttribute*> codecs;
        for (const LsclAttribute& attr : plugin.attributes) {
            if (attr.name == "codec") codecs.push_back(&attr);
        }
        for (std::size_t i = 1; i < codecs.size(); ++i) {
            // Repeated codecs are accepted when their values are equal: codec => json given twice
            // passes, but codec => json {} given twice fails, because the two plugin blocks differ
            // in position.
            if (!values_equal(codecs[i]->value, codecs[0]->value)) {
                // The error points at the second codec whichever one differs. The loop starts at
                // 1, so codecs[1] exists here.
                return error_at(ctx.text, codecs[1]->position,
                                fill("Multiple codec blocks found for the {} plugin {}",
                                     {section_keyword(*kind), plugin.name}));
            }
        }
    }
    for (const LsclAttribute& attr : plugin.attributes) {
        // Most values carry no position of their own, so the attribute's is passed down for errors
        // inside them.
        if (auto error = check_value(ctx, attr.value, attr.position)) return error;
    }
    return std::nullopt;
}

std::optional<LsclError> check_value(const CheckContext& ctx, const LsclValue& value,
                                     std::size_t position) {
    if (const auto* plugin = std::get_if<LsclPlugin>(&value.node)) {
        // The empty kind switches off the codec rule for nested plugins. Their errors use the
        // plugin's own position, or those of its attributes, rather than `position`.
        return check_plugin(ctx, *plugin, std::nullopt);
    }
    if (const auto* number = std::get_if<LsclNumber>(&value.node)) {
        return check_number(ctx, number->text, position);
    }
    if (const auto* array = std::get_if<LsclArray>(&value.node)) {
        for (const LsclValue& item : array->items) {
            if (auto error = check_value(ctx, item, position)) return error;
        }
        return std::nullopt;
    }
    if (const auto* hash = std::get_if<LsclHash>(&value.node)) {
        // The set belongs to this one hash, so a nested hash may reuse a key of the outer one. For
        // { 1 => "a" 1 => "b" } the second entry fails with [1] before its value is looked at.
        std::set<std::string> keys;
        for (const LsclHashEntry& entry : hash->entries) {
            std::string key = key_text(entry.key);
            if (keys.contains(key)) {
                return error_at(ctx.text, position,
                                "Duplicate keys found in your configuration: [" + key + "]");
            }
            keys.insert(key);
            if (const auto* n = std::get_if<LsclNumber>(&entry.key)) {
                if (auto error = check_number(ctx, n->text, position)) return error;
            }
            if (auto error = check_value(ctx, entry.value, position)) return error;
        }
    }
    return std::nullopt;
}

std::optional<LsclError> check_number(const CheckContext& ctx, std::string_view number,
                                      std::size_t position) {
    std::string_view rest = number;
    while (rest.starts_with('-')) rest.remove_prefix(1);
    bool bad = false;
    // With a dot, the only fault is having nothing after it: "5." is refused, while "5.0" and
    // "05.5" pass.
    if (const std::size_t dot = rest.find('.'); dot != std::string_view::npos) {
        bad = dot + 1 == rest.size();
    } else {
        // A leading zero means octal, so the digits must be 0 to 7: "017" passes, "089" does not.
        // The signs are gone by now, so "-08" is refused as well, and the length test lets a lone
        // "0" through.
        bad = rest.size() >= 2 && rest.front() == '0' &&
              rest.find_first_not_of("01234567") != std::string_view::npos;
    }
    if (!bad) return std::nullopt;
    return error_at(ctx.text, position, "invalid number " + std::string(number));
}

std::optional<LsclError> check_condition(const CheckContext& ctx, const LsclCondition& condition) {
    // A single operator of any kind is fine: "a xor b" passes, but "a and b xor c" and "a xor b
    // xor c" fail. In "a xor (b and c)" the group is a condition with its own operator list, so
    // each list holds just one.
    if (condition.operators.size() >= 2) {
        for (const std::string& op : condition.operators) {
            if (op == "xor" || op == "nand") {
                return error_at(ctx.text, condition.offset,
                                fill("Unexpected operator {}: xor and nand cannot be combined with "
                                     "another boolean operator without parentheses",
                                     {op}));
            }
        }
    }
    for (const LsclExpression& expression : condition.expressions) {
        std::optional<LsclError> error = std::visit(
            [&](const auto& e) -> std::optional<LsclError> {
                using E = std::decay_t<decltype(e)>;
                // `e` is a const reference, so its type is decayed before the comparison;
                // otherwise no branch would match. The group's only inner condition is checked
                // afresh, with its own operators and offset.
                if constexpr (std::is_same_v<E, LsclGroup> || std::is_same_v<E, LsclNotGroup>) {
                    return check_condition(ctx, e.inner.front());
                } else if constexpr (std::is_same_v<E, LsclMembership> ||
                                     std::is_same_v<E, LsclComparison>) {
                    // The left operand goes first, so of two bad numbers the left one is reported.
                    if (auto left = check_number_operand(ctx, e.left)) return left;
                    return check_number_operand(ctx, e.right);
                } else if constexpr (std::is_same_v<E, LsclMatch>) {
                    if (auto left = check_number_operand(ctx, e.left)) return left;
                    const char* what = nullptr;
                    switch (e.left.kind) {
                        case LsclRValueKind::Array: what = "an array"; break;
                        case LsclRValueKind::MethodCall: what = "a method call"; break;
                        case LsclRValueKind::Regexp: what = "a regexp"; break;
                        // Strings, numbers and selectors are accepted on the left of a match; a
                        // number has already had its form checked above.
                        default: return std::nullopt;
                    }
                    // The position is the start of the enclosing condition, not that of the
                    // operand.
                    return error_at(ctx.text, condition.offset,
                                    std::string("Expected a selector, not ") + what);
                } else if constexpr (std::is_same_v<E, LsclSingle>) {
                    return check_number_operand(ctx, e.value);
                } else {
                    // Reached by LsclNotSelector, which holds nothing to check. A type added to
                    // LsclExpression would also land here and pass unchecked until it gets a
                    // branch of its own.
                    return std::nullopt;
                }
            },
            expression);
        if (error) return error;
    }
    return std::nullopt;
}

bool values_equal(const LsclValue& a, const LsclValue& b) {
    // Different kinds are unequal at once, which also ensures that std::get<V>(b.node) below finds
    // the type it asks for.
    if (a.node.index() != b.node.index()) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using V = std::decay_t<decltype(x)>;
            const auto& y = std::get<V>(b.node);
            if constexpr (std::is_same_v<V, LsclPlugin>) {
                return plugins_equal(x, y);
            } else if constexpr (std::is_same_v<V, LsclBareword> || std::is_same_v<V, LsclNumber>) {
                // The comparison is by spelling, not by value: 1 and 1.0 differ, as do "a" and 'a'
                // in the string case below.
                return x.text == y.text;
            } else if constexpr (std::is_same_v<V, LsclString>) {
                return x.quote == y.quote && x.content == y.content;
            } else if constexpr (std::is_same_v<V, LsclArray>) {
                if (x.items.size() != y.items.size()) return false;
                for (std::size_t i = 0; i < x.items.size(); ++i) {
                    if (!values_equal(x.items[i], y.items[i])) return false;
                }
                return true;
            } else {
                if (x.entries.size() != y.entries.size()) return false;
                // Entries are compared pairwise in written order, so { a => 1 b => 2 } and { b =>
                // 2 a => 1 } are unequal.
                for (std::size_t i = 0; i < x.entries.size(); ++i) {
                    if (!keys_equal(x.entries[i].key, y.entries[i].key) ||
                        !values_equal(x.entries[i].value, y.entries[i].value)) {
                        return false;
                    }
                }
                return true;
            }
        },
        a.node);
}

}  // namespace cv_lscl::lscl
