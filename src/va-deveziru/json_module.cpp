/*
 * Opens the JSON module through `cv_core` and gives every caller the same pointer to its
 * interface.
 */
#include "va-deveziru/json_module.hpp"

#include "cv-core/shared_library.hpp"
#include "va-deveziru/json_abi.hpp"

namespace va_deveziru::json_module {
namespace {

constexpr const char* module_name = "corvcli-json.so";

const corvcli_json_api* open_module() {
    std::string why;
    return static_cast<const corvcli_json_api*>(
        cv_core::open_module(module_path(), json_abi::entry_symbol, [](const void* found) {
            // Tested for equality, so a newer module is turned away like an older one.
            return static_cast<const corvcli_json_api*>(found)->abi_version == json_abi::version;
        }, why));
}

}  // namespace

std::string module_path() { return cv_core::module_path("CORVCLI_JSON_MODULE", module_name); }

const corvcli_json_api* api() {
    // A null is kept too: a failed opening is not tried again.
    static const corvcli_json_api* const loaded = open_module();
    return loaded;
}

}  // namespace va_deveziru::json_module
