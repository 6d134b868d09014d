/*
 * Shows inventory records as a table that the caller fills and finishes, and a dry-run push as its
 * effect text, followed by a line about the hold when there is one.
 */
#include "va-deveziru/views/fleet_inventory.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "va-deveziru/views/connection.hpp"

namespace va_deveziru::render {

using nlohmann::json;

PagedList inventory_records_list(const output::Streams& s) {
    static constexpr std::array<output::Column, 5> columns{{
        {"KEY", "key"},
        {"HOST", "host"},
        {"LABELS", "labels"},
        {"AGENTS", "agents"},
        {"LAST SEEN", "last_seen_at"},
    }};
    return PagedList(s, columns);
}

void push_dry_run(const output::Streams& s, const json& reply, bool held) {
    if (s.json) {
        output::print_json(s, reply);
        return;
    }
    std::string text = connection::effect_text(output::member(reply, "effect"));
    // Only the text tells of the hold: JSON mode has returned above, whatever `held` says.
    if (held) {
        text += "would be held: exceeds " + output::cell(reply, "exceeded") + " (decided by " +
                output::cell(reply, "approver") + ")\n";
    }
    output::write_out(s, text);
}

}  // namespace va_deveziru::render
