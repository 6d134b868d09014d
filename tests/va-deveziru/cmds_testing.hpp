#pragma once

// A command environment over an in-memory API (a route table), with
// standard output and error kept in memory and the waits between polls
// recorded instead of slept.

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/memory_transport.hpp"
#include "va-deveziru/api.hpp"
#include "va-deveziru/cmds/command_env.hpp"
#include "va-deveziru/output/writer.hpp"
#include "va-deveziru/views/paged.hpp"

namespace va_deveziru::testing {

// Prints `reply` through `list`, as the one page of a list (`pages`), its
// rows made again of the page's lists where they need them, as a command's.
inline void print_list(render::PagedList list, const nlohmann::json& reply,
                       render::Pages pages = render::Pages::one) {
    list.add(reply.dump());
    if (list.page_needs_texts()) list.add_page_texts(render::ValueLists(reply));
    list.finish(pages);
}

// Register routes before calling env().
class CommandFixture {
public:
    cmds::CommandEnv& env(bool json = false) {
        api::ApiClient client(routes.transport(), [this](std::chrono::milliseconds delay) {
            const std::lock_guard lock(mutex);
            waits.push_back(delay);
        });
        env_ = std::make_unique<cmds::CommandEnv>(cmds::CommandEnv{
            "/work", "/cache", std::chrono::seconds(2), std::move(client), out, err, input, false, json, false});
        return *env_;
    }

    // What the list that `make` makes of the streams prints of `reply`,
    // read as the one page of a list (`pages`).
    template <class Make>
    std::string listed(Make&& make, const nlohmann::json& reply, bool json_mode = false,
                       render::Pages pages = render::Pages::one) {
        out.clear();
        print_list(make(env(json_mode).streams()), reply, pages);
        return out.str();
    }

    // The request targets (path and query as sent), in order.
    std::vector<std::string> requests() const { return routes.targets(); }

    cv_test::Routes routes;
    io::StringWriter out;
    io::StringWriter err;
    std::istringstream input;
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;

private:
    std::unique_ptr<cmds::CommandEnv> env_;
};

}  // namespace va_deveziru::testing
