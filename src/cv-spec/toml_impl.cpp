// The one translation unit that holds toml++'s implementation, so the
// program carries the parser rather than loading it as a shared library.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
