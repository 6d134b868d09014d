#include "va-deveziru/json_module.hpp"

#include <dlfcn.h>

#include "cv-core/shared_library.hpp"
#include "va-deveziru/json_abi.hpp"

namespace va_deveziru::json_module {
namespace {

constexpr const char* module_name = "corvcli-json.so";

const corvcli_json_api* open_module() {
    const std::string path = module_path();
    // RTLD_LOCAL keeps simdjson and the C++ runtime it brings out of the
    // program's lookups.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto entry = reinterpret_cast<corvcli_json_entry_fn>(dlsym(handle, json_abi::entry_symbol));
    const corvcli_json_api* found = entry ? entry() : nullptr;
    if (!found || found->abi_version != json_abi::version) {
        dlclose(handle);
        return nullptr;
    }
    return found;
}

}  // namespace

std::string module_path() { return cv_core::module_path("CORVCLI_JSON_MODULE", module_name); }

const corvcli_json_api* api() {
    static const corvcli_json_api* const loaded = open_module();
    return loaded;
}

}  // namespace va_deveziru::json_module
