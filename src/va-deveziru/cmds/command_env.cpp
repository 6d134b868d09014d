/*
 * Builds the run's API client on the first request and returns that same one afterwards; asking
 * for a client or store never set up is an internal error.
 */
#include "va-deveziru/cmds/command_env.hpp"

#include "va-deveziru/cli/model.hpp"

namespace va_deveziru::cmds {

const api::ApiClient& ClientSlot::get() const {
    if (!client_) {
        if (!connect_) cli::internal_error("the command asked for the server without setting it up in its row");
        client_ = connect_();
    }
    return *client_;
}

ContextStore& CommandEnv::context_store() const {
    if (contexts == nullptr) cli::internal_error("the command asked for the contexts without setting them up in its row");
    return *contexts;
}

}  // namespace va_deveziru::cmds
