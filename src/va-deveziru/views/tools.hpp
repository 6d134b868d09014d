#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"
#include "va-deveziru/values.hpp"

// Views of the plugin catalog: in JSON mode the reply unchanged, else a text
// for people. The only error is that of the write.
namespace va_deveziru::render {

// The plugins found: SECTION, PLUGIN, SINCE, DEPRECATED, DESCRIPTION, a row
// per element of the reply's "items".
PagedList plugins_list(const output::Streams& s);

// One plugin: its block (title "{section}.{plugin} ({kind} {version})",
// description, since, deprecated), its options table when the reply's schema
// has "properties" (an object, read member by member from `lists`, each
// row coded into the table as its option is read), and its sample as the
// server wrote it, a part at a time. Of an option no more is built than
// its row shows.
void plugin_detail(output::TextOut& out, const nlohmann::json& reply, const RecordLists& lists, AgentKind kind,
                   std::string_view version);
// What `plugin_detail` reads of a record.
extern const RecordReads plugin_reads;

}  // namespace va_deveziru::render
