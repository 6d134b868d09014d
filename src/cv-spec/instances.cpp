/*
 * Turns the instances tables of layers and templates into typed maps and back, either as JSON or
 * into the canonical tree. Reading goes entry by entry through read_instance, which stops at the
 * first fault. Templates first have their own rules applied and their forEach taken out, and what
 * remains is read by the same code as layers. The two writing paths, instance_to_json and
 * open_instance, must leave out the same defaults, or the two outputs would differ.
 */
#include "cv-spec/instances.hpp"

#include <algorithm>
#include <array>

#include "cv-core/text.hpp"
#include "cv-spec/hand_read.hpp"

namespace cv_spec::objects {

using nlohmann::json;

namespace {

// The same five names are given to check_table_keys in read_instance. Keep both lists equal, since
// instance_error uses this one to tell a field from a further piece of a key.
constexpr std::array<std::string_view, 5> instance_fields{"ensure", "options", "merge", "raw", "notes"};

bool is_instance_field(std::string_view key) {
    return std::find(instance_fields.begin(), instance_fields.end(), key) != instance_fields.end();
}

// A missing field gives nothing, while an empty string is kept as a value and is written out
// again.
std::optional<std::string> optional_text(const json& table, const char* field, std::string_view key) {
    auto it = table.find(field);
    if (it == table.end()) return std::nullopt;
    if (!it->is_string()) refuse("instances." + cv_core::text::quoted(key) + "." + field + " must be a string");
    return it->get<std::string>();
}

Instance read_instance(const std::string& key, const json& value) {
    try {
        // Unknown keys are checked before any field is read, because a key written with bare dots
        // shows up here as an unknown nested table. The error is reworded by instance_error, which
        // can then suggest the quoted key.
        check_table_keys(value, {"ensure", "options", "merge", "raw", "notes"});
    } catch (const cv_core::Error& e) {
        refuse(instance_error(key, value, e.message()));
    }
    // The quoted key is only wanted for a refusal.
    auto k = [&] { return cv_core::text::quoted(key); };
    Instance instance;
    // Without this key the instance keeps its default, Ensure::present, which is why the writers
    // put down only "absent".
    if (auto it = value.find("ensure"); it != value.end()) {
        if (*it == "present") {
            instance.ensure = Ensure::present;
        } else if (*it == "absent") {
            instance.ensure = Ensure::absent;
        } else {
            refuse("instances." + k() + ".ensure must be \"present\" or \"absent\"");
        }
    }
    if (auto it = value.find("options"); it != value.end()) {
        if (!it->is_object()) refuse("instances." + k() + ".options must be a table");
        instance.options = *it;
    }
    if (auto it = value.find("merge"); it != value.end()) {
        if (!it->is_object()) refuse("instances." + k() + ".merge must be a table");
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            // A value that is not a string also compares unequal, so it is refused with the same
            // message.
            if (*entry != "append") {
                refuse("instances." + k() + ".merge." + cv_core::text::quoted(entry.key()) + ": the only directive is append");
            }
            // Keys that split into the same segments name one path.
            instance.merge.insert(with_prefix("instances." + k() + ".merge: ", [&] { return split_key(entry.key()); }));
        }
    }
    instance.raw = optional_text(value, "raw", key);
    instance.notes = optional_text(value, "notes", key);
    return instance;
}

// Leaves out what reading fills in by itself: present, empty options and an empty merge. Templates
// pass Ensure::present and an empty merge set, so neither key can appear in their output.
json instance_to_json(Ensure ensure, const json& options, const std::set<KeyPath>& merge,
                      const std::optional<std::string>& raw, const std::optional<std::string>& notes) {
    json out = json::object();
    if (ensure == Ensure::absent) out["ensure"] = "absent";
    if (!options.empty()) out["options"] = options;
    if (!merge.empty()) {
        json table = json::object();
        for (const auto& path : merge) table[join_key(path)] = "append";
        out["merge"] = std::move(table);
    }
    if (raw) out["raw"] = *raw;
    if (notes) out["notes"] = *notes;
    return out;
}

// What instance_to_json makes, into the tree; the caller closes the table
// after adding what its own instances add.
void open_instance(canonical::Tree& out, std::string_view key, Ensure ensure, const json& options,
                   const std::set<KeyPath>& merge, const std::optional<std::string>& raw,
                   const std::optional<std::string>& notes) {
    // The table stays open on return, so each call needs one matching end() from the caller.
    out.begin_object(key);
    if (ensure == Ensure::absent) out.string("ensure", "absent");
    if (!options.empty()) out.json("options", options);
    if (!merge.empty()) {
        // The joined keys are new texts, which the tree keeps with their table.
        json table = json::object();
        for (const auto& path : merge) table[join_key(path)] = "append";
        out.keep("merge", std::move(table));
    }
    if (raw) out.string("raw", *raw);
    if (notes) out.string("notes", *notes);
}

}  // namespace

// Adds the suggestion only when the key has no dot and its first entry is itself a table. For
// [spec.instances.outputs.prometheus.main] the key is "outputs", the first entry "prometheus" and
// the next name "main", giving "outputs.prometheus.main". Only the first entry in key order is
// looked at, so several nested tables still give one suggestion.
std::string instance_error(std::string_view key, const json& value, std::string_view error) {
    std::string plain = "instances." + cv_core::text::quoted(key) + ": " + std::string(error);
    if (key.find('.') != std::string_view::npos || !value.is_object() || value.empty()) return plain;
    const auto first = value.begin();
    if (!first->is_object()) return plain;
    std::string suggestion = std::string(key) + "." + first.key();
    // Instance fields are skipped: for [spec.instances.inputs.cpu] holding just options, the
    // suggestion stays "inputs.cpu" and does not become "inputs.cpu.options".
    for (auto it = first->begin(); it != first->end(); ++it) {
        if (!is_instance_field(it.key())) {
            suggestion += "." + it.key();
            break;
        }
    }
    return plain + "; instance keys are one quoted key: [spec.instances.\"" + suggestion + "\"]";
}

Instances parse_instances(const json& value) {
    Instances out;
    if (value.is_null()) return out;
    if (!value.is_object()) refuse("instances must be a table");
    for (auto it = value.begin(); it != value.end(); ++it) {
        // JSON objects iterate in ascending key order, so the end is the right hint for each
        // insertion and the fault reported is that of the lowest key.
        out.emplace_hint(out.end(), it.key(), read_instance(it.key(), it.value()));
    }
    return out;
}

TemplateInstances parse_template_instances(const json& value) {
    TemplateInstances out;
    if (value.is_null()) return out;
    if (!value.is_object()) refuse("instances must be a table");

    // Every entry passes the template rules before any meets the layer rules,
    // so a template fault in a later key is the one reported.
    json rest = json::object();
    std::map<std::string, ForEach> for_each;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string k = cv_core::text::quoted(it.key());
        if (!it->is_object()) refuse("instances." + k + " must be a table");
        // A copy, because forEach is erased from it below while the caller's value is const.
        json table = *it;
        if (auto fe = table.find("forEach"); fe != table.end()) {
            for_each.emplace(it.key(),
                             with_prefix("instances." + k + ".forEach: ", [&] { return ForEach::deserialize(*fe); }));
            // Must be erased before the second pass, where read_instance would refuse it as an
            // unknown key.
            table.erase(fe);
        }
        // Layers allow both fields, so the shared reader would accept them; they have to be
        // refused here.
        for (const char* field : {"ensure", "merge"}) {
            if (table.contains(field)) refuse("instances." + k + ": template instances take no " + field);
        }
        rest[it.key()] = std::move(table);
    }

    // The parsed map is a temporary that lives until the loop ends, so its values can be moved
    // out. The ensure and merge of each instance are dropped, as the first pass let neither
    // through.
    for (auto& [key, instance] : parse_instances(rest)) {
        TemplateInstance t;
        t.options = std::move(instance.options);
        t.raw = std::move(instance.raw);
        t.notes = std::move(instance.notes);
        // Joins the two passes again by key; entries without forEach leave for_each unset.
        if (auto fe = for_each.find(key); fe != for_each.end()) t.for_each = std::move(fe->second);
        out.emplace_hint(out.end(), key, std::move(t));
    }
    return out;
}

json instances_to_json(const Instances& instances) {
    json out = json::object();
    for (const auto& [key, i] : instances) {
        out[key] = instance_to_json(i.ensure, i.options, i.merge, i.raw, i.notes);
    }
    return out;
}

// The map already yields its keys in ascending order, as an object opened as sorted expects. The
// inner end() closes the table that open_instance left open, the last one closes the whole object.
void put_instances(canonical::Tree& out, std::string_view key, const Instances& instances) {
    out.begin_sorted_object(key);
    for (const auto& [name, i] : instances) {
        open_instance(out, name, i.ensure, i.options, i.merge, i.raw, i.notes);
        out.end();
    }
    out.end();
}

void put_template_instances(canonical::Tree& out, std::string_view key, const TemplateInstances& instances) {
    out.begin_sorted_object(key);
    for (const auto& [name, i] : instances) {
        open_instance(out, name, Ensure::present, i.options, {}, i.raw, i.notes);
        // Has to come before end(), while the table of this instance is still open.
        if (i.for_each) i.for_each->put(out, "forEach");
        out.end();
    }
    out.end();
}

// The tree counterpart is put_template_instances; a field added to one must be added to the other.
json template_instances_to_json(const TemplateInstances& instances) {
    json out = json::object();
    for (const auto& [key, i] : instances) {
        json table = instance_to_json(Ensure::present, i.options, {}, i.raw, i.notes);
        if (i.for_each) table["forEach"] = i.for_each->serialize();
        out[key] = std::move(table);
    }
    return out;
}

}  // namespace cv_spec::objects
