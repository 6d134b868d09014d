#include "va-deveziru/cmds/lists.hpp"

#include <string>
#include <utility>

#include "cv-core/heap.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"

namespace va_deveziru::cmds {

output::ExitStatus print_pages(render::PagedList list, const CommandEnv& env, std::string_view path) {
    // Each page's body, its reading and the rows or text it adds come and go
    // by the thousand: made room for once, in huge pages where the system
    // allows it, a freed page body is reused by the next one rather than
    // handed back and faulted in again, page by small page. JSON mode keeps
    // the printed text of every item until the end.
    cv_core::heap::reserve((env.json ? std::size_t{64} : std::size_t{32}) << 20);
    api::for_each_page_body(env.client(), path, [&](std::string_view body) { return list.add(body); });
    list.finish();
    return 0;
}

output::ExitStatus print_reply(render::PagedList list, const CommandEnv& env, std::string_view path) {
    api::Request request(api::Method::Get, std::string(path));
    std::string line = api::request_line(env.client(), request);
    const api::Response reply = api::send_checked(env.client(), std::move(request));
    try {
        list.add(reply.body);
    } catch (api::NotAListPage& e) {
        e.add_context(std::move(line));
        throw;
    }
    list.finish(render::Pages::one);
    return 0;
}

}  // namespace va_deveziru::cmds
