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
    if (const char* path = std::getenv(env_var); path && *path) return path;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string(file_name);
    return (exe.parent_path() / file_name).string();
}

}  // namespace cv_core
