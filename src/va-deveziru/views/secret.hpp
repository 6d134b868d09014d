#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Views of secrets: in JSON mode the reply unchanged, else a text for people
// written in one piece. No reply of the secret commands carries a value, and
// no view prints one. The only error is that of the write.
namespace va_deveziru::render {

// NAME, OWNER, CURRENT, MIN ASSURANCE, SPEC REFS, AGENTS of the reply's "items".
PagedList secrets_list(const output::Streams& s);
// `secret show`: the secret's block, an empty line, then its versions:
// VERSION, STATE, BY, AT, COMMENT.
extern const RecordWithList secret_view;
// "{name}: version {version} written", the name as typed.
void secret_version_written(const output::Streams& s, const nlohmann::json& reply, std::string_view name);
// TIME (unshortened), VERSION, HOST, AGENT, CHANNEL, ASSURANCE of the reply's "items".
PagedList secret_deliveries_list(const output::Streams& s);

}  // namespace va_deveziru::render
