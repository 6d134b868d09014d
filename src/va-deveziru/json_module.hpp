#pragma once

#include <string>

struct corvcli_json_api;

// simdjson, in the corvcli-json module beside the program: the fast reader
// of list pages. Only the commands that page through lists open it, and a
// program without it reads them all the same, with nlohmann-json.
namespace va_deveziru::json_module {

// The module's path: CORVCLI_JSON_MODULE when set (tests point it at their
// build), else corvcli-json.so in the directory of the running program.
std::string module_path();

// The module's interface, opened on first use; null when the module is
// missing or does not fit this program.
const corvcli_json_api* api();

}  // namespace va_deveziru::json_module
