#pragma once

#include <array>
#include <string_view>

#include "cv-core/words.hpp"

namespace va_deveziru {

// What a command touches: the local machine or the server, and whether it
// reads, stages, runs or writes. Each runnable command's row says it; the
// registry prints it.
enum class Effect { LocalRead, LocalStage, RemoteRead, RemoteStage, RemoteRun, RemoteWrite };

}  // namespace va_deveziru

template <>
struct cv_core::Words<va_deveziru::Effect> {
    static constexpr std::array<std::string_view, 6> list{"local-read",   "local-stage", "remote-read",
                                                          "remote-stage", "remote-run",  "remote-write"};
};

namespace va_deveziru {

// The effect's word, as the registry prints it.
inline std::string_view as_str(Effect effect) { return cv_core::word(effect); }

}  // namespace va_deveziru
