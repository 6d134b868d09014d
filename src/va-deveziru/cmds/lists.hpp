#pragma once

#include <string_view>

#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/paged.hpp"

// Lists printed as their replies are read: a long list, or one huge value
// in a list, is never one tree in memory.
namespace va_deveziru::cmds {

struct CommandEnv;

// Every page of the list at `path` (`api::for_each_page_body`), each read
// into `list` as it comes, then the list printed.
output::ExitStatus print_pages(render::PagedList list, const CommandEnv& env, std::string_view path);
// The list that the one reply of GET `path` holds, read into `list` and
// printed; a reply that is no list page fails as `api::get_list` fails.
output::ExitStatus print_reply(render::PagedList list, const CommandEnv& env, std::string_view path);

}  // namespace va_deveziru::cmds
