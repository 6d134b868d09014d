/*
 * Checks a Targets record and reports each broken rule as a Diagnostic with a code and a key path.
 * check_targets first derives the source's form from which keys are present; that form then
 * decides whether the query checks run and what an attribute's source text has to look like.
 * Findings go into the caller's list through one small helper, and a broken rule does not stop the
 * later ones, so one run can report several faults.
 */
#include "cv-spec/targets_check.hpp"

#include "cv-core/error.hpp"
#include "cv-core/glob.hpp"
#include "cv-core/selector.hpp"
#include "cv-core/text.hpp"
#include "cv-core/types.hpp"
#include "cv-spec/objects_targets.hpp"
#include "cv-spec/targets_ref.hpp"

#include <optional>
#include <string>

namespace cv_spec::targets {

namespace text = cv_core::text;
using objects::TargetSource;
using objects::WapiObject;

namespace {

constexpr std::uint32_t max_targets = 20000;
constexpr std::size_t max_value_bytes = 256;

// Covers the C0 controls, DEL and the C1 range 0x80 to 0x9F. These are code points, not bytes: the
// UTF-8 continuation byte 0x89 in É (C3 89) must not count as a control.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control(std::string_view text) {
    bool found = false;
    cv_core::text::for_each_char(text, [&](char32_t c) { found = found || is_control(c); });
    return found;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One of the four numbers of a dotted address: 0 to 255, at most three
// digits, no leading zero.
bool is_octet(std::string_view text) {
    // The cap of three digits also keeps std::stoi within range, and the digit test below means it
    // is not given text it would throw on. "256" passes both and fails only on the value.
    if (text.empty() || text.size() > 3) return false;
    for (char c : text) {
        if (!is_digit(c)) return false;
    }
    if (text.size() > 1 && text.front() == '0') return false;
    return std::stoi(std::string(text)) <= 255;
}

bool is_ipv4_address(std::string_view text) {
    if (text.size() > 15) return false;
    int parts = 0;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        // An empty part is refused here, so "10.0.0." fails on what follows its last dot, while
        // "10.0.0" leaves the loop with three parts and fails the count.
        if (!is_octet(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

// "+" is allowed in front and leading zeros are, so the value and not the
// length of the digits decides.
bool is_prefix_length(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Leaving as soon as the value passes 32 keeps it from overflowing however many digits
        // follow. "+024" gives 0, 2, 24 and passes; "33" stops at its second digit.
        if (value > 32) return false;
    }
    return true;
}

using cv_core::selector::is_label_key;

// 1 to 256 bytes without a control character.
bool is_view(std::string_view view) {
    return !view.empty() && view.size() <= max_value_bytes && !has_control(view);
}

bool starts_with_extattr(std::string_view source, std::string_view prefix) {
    return source.starts_with(prefix) && is_extattr_name(source.substr(prefix.size()));
}

// The source's form follows from which of connection, hosts and object it
// gives; any other combination is no form at all.
enum class Form { query, push, hosts, invalid };

// An object alone, hosts with an object, a connection with hosts, and none of the three all come
// out as invalid. A connection alone is push, and an object beside it makes it a query.
Form form_of(const TargetSource& source) {
    const bool c = source.connection.has_value();
    const bool h = source.hosts.has_value();
    const bool o = source.object.has_value();
    if (c && !h) return o ? Form::query : Form::push;
    if (!c && h && !o) return Form::hosts;
    return Form::invalid;
}

bool has_query_fields(const TargetSource& source) {
    return source.network_view || !source.networks.empty() || !source.network_attrs.empty() || source.name ||
           source.dns_view;
}

// Why `text` is no attribute source of the form, or nothing when it is one.
std::optional<std::string_view> refuse_source(Form form, std::optional<WapiObject> object, std::string_view text) {
    // The reason is a string literal, so the view stays valid after the call. It is worded to
    // follow the quoted source text in the finding.
    switch (form) {
        case Form::query:
            if (object == WapiObject::ipv4address) {
                if (starts_with_extattr(text, "extattrs.") || starts_with_extattr(text, "network.extattrs.")) {
                    return std::nullopt;
                }
                return "is not extattrs.<attribute> or network.extattrs.<attribute>";
            }
            if (starts_with_extattr(text, "extattrs.")) return std::nullopt;
            return "is not extattrs.<attribute>";
        case Form::push:
            if (is_field_name(text)) return std::nullopt;
            return "is not a column name ([a-z][a-z0-9_]*)";
        case Form::hosts:
            if (text.starts_with("labels.") && is_label_key(text.substr(7))) return std::nullopt;
            return "is not labels.<label key>";
        // check_targets has already reported the source itself, and without a form there is no
        // syntax to hold the attribute to, so nothing more is said.
        case Form::invalid:
            break;
    }
    return std::nullopt;
}

// Holds a view and a reference, not copies, so it must not outlive the arguments of check_targets,
// where it is created.
struct Findings {
    std::string_view file;
    std::vector<Diagnostic>& list;

    void add(std::string code, std::string message, std::string path) {
        list.push_back(Diagnostic::with_file(std::move(code), std::move(message), std::string(file)).at_path(std::move(path)));
    }
};

void check_query(const TargetSource& source, Findings& findings) {
    auto query = [&](std::string message, std::string path = "spec.source") {
        findings.add("targets.query", std::move(message), std::move(path));
    };
    if (source.object == WapiObject::record_host) {
        if (source.network_view || !source.networks.empty() || !source.network_attrs.empty()) {
            query("networkView, networks and networkAttrs are for ipv4address");
        }
        if (!source.name) {
            query("record:host takes a name pattern");
        } else {
            // The compiled glob is not kept; compiling it here only shows whether the pattern is
            // valid, and a thrown error becomes a finding.
            try {
                cv_core::selector::compile_glob(*source.name);
            } catch (const cv_core::Error& e) {
                query("name " + text::quoted(*source.name) + ": " + e.message(), "spec.source.name");
            }
        }
    } else {
        if (source.name || source.dns_view) query("name and dnsView are for record:host");
        // The two sides are equal when both are empty and when both are filled, so exactly one of
        // them has to be given.
        if (source.networks.empty() == source.network_attrs.empty()) query("ipv4address takes networks or networkAttrs");
        for (const std::string& network : source.networks) {
            if (!is_ipv4_cidr(network)) {
                query(text::quoted(network) + " is not an IPv4 network in CIDR notation", "spec.source.networks");
            }
        }
        for (const auto& [name, value] : source.network_attrs) {
            if (!is_extattr_name(name) || value.size() > max_value_bytes || has_control(value)) {
                query("invalid extensible attribute " + text::quoted(name), "spec.source.networkAttrs");
            }
        }
    }
    // Both views are checked whatever the object is, so an ill-formed networkView on a record:host
    // gets this finding on top of the one for the wrong object.
    for (const auto* view : {&source.network_view, &source.dns_view}) {
        if (*view && !is_view(**view)) query("invalid view " + text::quoted(**view));
    }
}

}  // namespace

bool is_extattr_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || has_control(name)) return false;
    return name.find_first_of("=~,&") == std::string_view::npos;
}

bool is_ipv4_cidr(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    return is_ipv4_address(text.substr(0, slash)) && is_prefix_length(text.substr(slash + 1));
}

void check_targets(std::string_view path, const objects::Targets& targets, std::vector<Diagnostic>& list) {
    Findings findings{path, list};
    const TargetSource& source = targets.source;
    const Form form = form_of(source);

    // An invalid form gets this one finding; stray query fields are looked at only when the form
    // is push or hosts.
    if (form == Form::invalid) {
        findings.add("targets.source", "source names a connection (with an Infoblox query or for pushes) or hosts, not both",
                     "spec.source");
    } else if (form != Form::query && has_query_fields(source)) {
        findings.add("targets.source", "query fields (networkView, networks, networkAttrs, name, dnsView) need an object",
                     "spec.source");
    }
    if (source.connection && !cv_core::types::is_slug(*source.connection)) {
        findings.add("spec.invalid_name", "invalid connection name " + text::quoted(*source.connection),
                     "spec.source.connection");
    }
    if (form == Form::query) check_query(source, findings);

    if (targets.max == 0 || targets.max > max_targets) {
        findings.add("targets.max", "max is 1 to " + std::to_string(max_targets), "spec.max");
    }
    if (targets.limits.removed_percent && *targets.limits.removed_percent > 100) {
        findings.add("targets.limits", "removedPercent is at most 100", "spec.limits");
    }

    for (const auto& [name, source_text] : targets.attrs) {
        const std::string key_path = "spec.attrs." + name;
        // key, address and name are well-formed field names, so they have to be excluded one by
        // one. The source text is tested separately below, and one attribute can get both
        // findings.
        if (!is_field_name(name) || name == "key" || name == "address" || name == "name") {
            findings.add("targets.attr",
                         "attribute " + text::quoted(name) + " must match [a-z][a-z0-9_]* and not be key, address or name",
                         key_path);
        }
        if (const auto reason = refuse_source(form, source.object, source_text)) {
            findings.add("targets.attr", "attribute " + name + ": " + text::quoted(source_text) + " " + std::string(*reason),
                         key_path);
        }
    }
}

}  // namespace cv_spec::targets
