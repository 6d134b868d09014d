/*
 * Gives the program its way into the library: one exported C function returns a constant table of
 * a version and function pointers.
 */
#include "corvcli-js/engine.hpp"

namespace {

// Initialised by position, so the entries must keep the order of the struct's fields.
const corvcli_js_api api = {
    cv_wasm::js_abi::version,
    corvcli_js::init_guarded,
    corvcli_js::compile_guarded,
    corvcli_js::release,
    corvcli_js::wasm_compile,
    corvcli_js::wasm_build_id,
    corvcli_js::wasm_release_module,
    corvcli_js::wasm_run,
    corvcli_js::wasm_interrupt,
    corvcli_js::release_text,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const corvcli_js_api* corvcli_js_entry(void) { return &api; }
