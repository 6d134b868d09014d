#include "va-deveziru/output/pieces.hpp"

#include <nlohmann/json.hpp>

namespace va_deveziru {

using nlohmann::json;

json file_change(std::string path, std::optional<std::string> content) {
    json change = json::object();
    change["path"] = std::move(path);
    change["content"] = content ? json(std::move(*content)) : json(nullptr);
    return change;
}

std::vector<json> overlay_file_entries(Overlay overlay) {
    std::vector<json> entries;
    entries.reserve(overlay.size());
    while (!overlay.empty()) {
        auto node = overlay.extract(overlay.begin());
        entries.push_back(file_change(std::move(node.key()), std::move(node.mapped())));
    }
    return entries;
}

std::vector<const FieldTypes::value_type*> type_conflict_entries(const FieldTypes& fields) {
    std::vector<const FieldTypes::value_type*> entries;
    for (const auto& entry : fields)
        if (entry.second.size() >= 2) entries.push_back(&entry);
    return entries;
}

std::vector<std::string> change_lines(const json& labels) {
    static constexpr std::string_view none = "\u2013";  // en dash
    std::vector<std::string> lines;
    if (!labels.is_object()) return lines;
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        auto side = [&](std::string_view name) -> std::string_view {
            const json& v = output::member(it.value(), name);
            return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : none;
        };
        std::string line = it.key();
        line += ": ";
        line += side("before");
        line += " \u2192 ";
        line += side("after");
        lines.push_back(output::sanitize(line));
    }
    return lines;
}

namespace render {

std::vector<std::string> string_items(const json& value) {
    std::vector<std::string> items;
    if (!value.is_array()) return items;
    for (const json& e : value)
        if (e.is_string()) items.push_back(e.get<std::string>());
    return items;
}

std::vector<output::Row> counts_json(const json& groups, const std::vector<std::string>& keys) {
    std::vector<output::Row> rows;
    if (!groups.is_array()) return rows;
    rows.reserve(groups.size());
    for (const json& group : groups) {
        output::Row row;
        row.reserve(keys.size() + 1);
        const json& key = output::member(group, "key");
        for (const auto& name : keys) row.push_back(output::value_text(output::member(key, name)));
        const json* count = output::lookup(group, "count");
        if (!count) count = output::lookup(group, "agents");
        row.push_back(count ? output::value_text(*count) : std::string("-"));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace render

}  // namespace va_deveziru
