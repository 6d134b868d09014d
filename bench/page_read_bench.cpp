// The 100 pages of `hosts` and `agents` (paging_pages.hpp) read in process,
// with no transfer: simdjson walking every page with handlers that do
// nothing, the least any reading of the pages costs; then each list read
// and printed as `corvcli hosts` and `corvcli agents` print it, table and
// JSON, to a writer that drops the text.
// Run: build/bench/page-read-bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cv-core/heap.hpp"
#include "paging_pages.hpp"
#include "smoke.hpp"
#include "va-deveziru/json_abi.hpp"
#include "va-deveziru/json_module.hpp"
#include "va-deveziru/views/fleet.hpp"

namespace {

using namespace va_deveziru;

// This build's module, unless the environment names another.
[[maybe_unused]] const int json_module_env = setenv("CORVCLI_JSON_MODULE", CV_JSON_MODULE, 0);

const std::vector<std::string>& pages_of(int list) {
    static const std::vector<std::string> hosts =
        cv_bench::paging::make_pages(cv_bench::paging::host, cv_bench::sized(cv_bench::paging::pages, 1));
    static const std::vector<std::string> agents =
        cv_bench::paging::make_pages(cv_bench::paging::agent, cv_bench::sized(cv_bench::paging::pages, 1));
    return list == 0 ? hosts : agents;
}

const char* list_name(int list) { return list == 0 ? "hosts" : "agents"; }

class Discard final : public io::Writer {
public:
    void write_all(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
};

constexpr corvcli_json_events no_events = {
    [](void*) { return 1; },
    [](void*, int) { return 1; },
    [](void*, std::int64_t) { return 1; },
    [](void*, std::uint64_t) { return 1; },
    [](void*, double) { return 1; },
    [](void*, const char*, std::size_t) { return 1; },
    [](void*, const char*, std::size_t) { return 1; },
    [](void*) { return 1; },
    [](void*) { return 1; },
    [](void*) { return 1; },
    [](void*) { return 1; },
};

void BM_PagesWalked(benchmark::State& state) {
    const corvcli_json_api* module = json_module::api();
    if (module == nullptr) {
        state.SkipWithError("no JSON module");
        return;
    }
    corvcli_json_reader* reader = module->reader_new(126);
    const auto& pages = pages_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const std::string& page : pages) {
            if (module->walk(reader, page.data(), page.size(), &no_events, nullptr) != corvcli_json_done) {
                state.SkipWithError("page not read");
                break;
            }
        }
    }
    module->reader_free(reader);
    state.SetLabel(list_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PagesWalked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PagesListed(benchmark::State& state) {
    const int list = static_cast<int>(state.range(0));
    const bool json = state.range(1) != 0;
    const auto& pages = pages_of(list);
    // As `corvcli hosts` prepares the heap before the first page.
    cv_core::heap::reserve((json ? std::size_t{64} : std::size_t{32}) << 20);
    Discard out;
    Discard err;
    output::Streams streams{out, err};
    streams.json = json;
    for (auto _ : state) {
        render::PagedList printed = list == 0 ? render::hosts_list(streams) : render::agents_list(streams);
        for (const std::string& page : pages) printed.add(page);
        printed.finish();
    }
    state.SetLabel(std::string(list_name(list)) + (json ? " -o json" : ""));
}
BENCHMARK(BM_PagesListed)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
