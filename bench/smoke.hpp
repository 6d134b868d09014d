#pragma once

#include <cstdlib>

// `ctest` runs every benchmark once with CV_BENCH_SMOKE set, on inputs cut
// down to a few items, so a benchmark that stops working fails the suite
// rather than rotting unnoticed. The published figures come from full runs.
namespace cv_bench {

inline bool smoke() {
    static const bool on = std::getenv("CV_BENCH_SMOKE") != nullptr;
    return on;
}

// `full` for a measuring run, `small` for the smoke run.
template <class T>
T sized(T full, T small) {
    return smoke() ? small : full;
}

}  // namespace cv_bench
