/*
 * Opens shared libraries with dlopen and hands out addresses inside them. SharedLibrary keeps its
 * handle and turns a failed load or lookup into an Error, while open_module reports failure by a
 * null result. Neither closes a library it has accepted, so addresses taken from it stay usable.
 */
#include "cv-core/shared_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "cv-core/error.hpp"
#include "cv-core/text.hpp"

namespace cv_core {

SharedLibrary::SharedLibrary(std::string file_name) : file_name_(std::move(file_name)) {
    // RTLD_LOCAL: nothing loaded later resolves its symbols against this one.
    handle_ = dlopen(file_name_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw Error(text::fill("cannot load {}: {}", {file_name_, why ? why : "unknown error"}));
    }
}

void* SharedLibrary::symbol(const char* name) const {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) throw Error(text::fill("{} has no function {}", {file_name_, name}));
    return address;
}

std::string module_path(const char* env_var, std::string_view file_name) {
    // A variable set to an empty text counts as unset.
    if (const char* path = std::getenv(env_var); path && *path) return path;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string(file_name);
    return (exe.parent_path() / file_name).string();
}

const void* open_module(const std::string& path, const char* entry_symbol, bool (*fits)(const void* api),
                        std::string& why) {
    // RTLD_LOCAL keeps the module's symbols, and the libraries it brings,
    // out of the program's lookups.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        why = reason ? reason : path;
        return nullptr;
    }
    using Entry = const void* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, entry_symbol));
    const void* api = entry ? entry() : nullptr;
    // The interface lies inside the module, so `fits` must look at it before dlclose. `why` is not
    // written here; pass it in empty to tell this failure from a failed load.
    if (!api || !fits(api)) {
        dlclose(handle);
        return nullptr;
    }
    return api;
}

}  // namespace cv_core
