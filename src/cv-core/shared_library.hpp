#pragma once

#include <string>
#include <string_view>

// Shared libraries opened when a command first needs them rather than by the
// dynamic loader at program start: the HTTP stack (libcurl and the TLS
// libraries it brings) and libarchive with its compressors cost more to map
// and resolve than most commands take to run, and most commands need neither.
namespace cv_core {

class SharedLibrary {
public:
    // Opens the library by its file name ("libcurl.so.4"); throws
    // Error naming it when it cannot be loaded. The library stays
    // loaded until the process ends.
    explicit SharedLibrary(std::string file_name);

    // The function `name` of the library; throws cv_core::Error naming both
    // when the library has no such symbol.
    template <class F>
    F* function(const char* name) const {
        return reinterpret_cast<F*>(symbol(name));
    }

private:
    void* symbol(const char* name) const;

    std::string file_name_;
    void* handle_ = nullptr;
};

// Where a module built beside the program is: the path in the environment
// variable `env_var` when it is set (tests point it at their build), else
// `file_name` in the directory of the running program.
std::string module_path(const char* env_var, std::string_view file_name);

// Opens the module at `path` and calls its `entry_symbol`, a function
// without arguments that hands out the module's interface; `fits` says
// whether that interface is the one this program was built with. Null, with
// the module closed again, when it cannot be loaded (`why` then holds the
// loader's reason), has no entry or does not fit (`why` left empty).
const void* open_module(const std::string& path, const char* entry_symbol, bool (*fits)(const void* api),
                        std::string& why);

}  // namespace cv_core
