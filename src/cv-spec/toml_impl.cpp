// The one translation unit that holds toml++'s implementation, so the
// program carries the parser rather than loading it as a shared library.
// Built as Debian builds the library: its internal assertions off (our
// release flags leave NDEBUG unset), as damaged texts are read through it.
#define TOML_ASSERT(expr) static_cast<void>(0)
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
