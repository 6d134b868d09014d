#pragma once

// What the parts of corvcli-js share: the engine's start, its contexts and
// the wait for its background threads.

#include <cstddef>

#include <jsapi.h>

#include "cv-wasm/js_abi.hpp"

namespace corvcli_js {

extern const JSClass global_class;

// The native stack the engine may use below the caller's frame.
std::size_t stack_quota();
// JS::InitSelfHostedCode, decoding what the first context parsed.
bool init_self_hosted(JSContext* cx);
// A malloc'ed copy, released by the program through the module.
corvcli_js_text copy_text(const char* data, std::size_t size);
// The UTF-8 text of a string value; absent when it is no string.
corvcli_js_text utf8_of(JSContext* cx, JS::HandleValue value);
// Returns once every background thread the engine started has ended; each
// entry point calls it before it returns.
void wait_for_tasks();

const char* init_guarded() noexcept;
void compile_guarded(const char* source, std::size_t length, const char* file, std::size_t heap_limit,
                     corvcli_js_compile_result* out) noexcept;
void release(corvcli_js_compile_result* result);

void wasm_compile(const corvcli_js_wasm_source* source, corvcli_js_wasm_compiled* out) noexcept;
void wasm_build_id(corvcli_js_text* out) noexcept;
void wasm_release_module(corvcli_js_wasm_module* module) noexcept;
void wasm_run(const corvcli_js_wasm_run* run, corvcli_js_wasm_outcome* out) noexcept;
void wasm_interrupt(void* token) noexcept;
void release_text(corvcli_js_text* text) noexcept;

}  // namespace corvcli_js
