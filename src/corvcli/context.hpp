#pragma once

#include <string>

#include "corvcli/config.hpp"
#include "corvcli/console.hpp"
#include "va-deveziru/cli/root.hpp"

// `corvcli context list` and `corvcli context use NAME`: the contexts file
// alone, no request. Tokens and CA paths are never shown.
namespace corvcli::context {

// Runs `context list` (as JSON when `json`) or `context use NAME`.
void run(const va_deveziru::ContextCommand& command, Console& console, const ClientEnv& env, bool json);

// The contexts in name order, as a CURRENT / NAME / SERVER table or, with
// `json`, as an array of {current, name, server} objects.
void list(Console& console, const ClientEnv& env, bool json);

// Makes `name` the current context and rewrites the file; fails with
// "no context {name}" (the file untouched) when there is none of that name.
void use(Console& console, const ClientEnv& env, const std::string& name);

}  // namespace corvcli::context
