#include <cstdlib>

// The engine module of this build, which the loader would otherwise look
// for beside the test binary.
namespace {
[[maybe_unused]] const int module_env = setenv("CORVCLI_JS_MODULE", CV_JS_MODULE, 0);
}
