// The 100 pages of `hosts` and `agents` (paging_pages.hpp) read in process,
// with no transfer: the page scanner reading every page with handlers that
// do nothing, the least any reading of the pages costs; then each list read
// and printed as `corvcli hosts` and `corvcli agents` print it, table and
// JSON, to a writer that drops the text; and the items of `-o json hosts`
// held until the end and written.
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
#include "va-deveziru/json_scan.hpp"
#include "va-deveziru/output/held_items.hpp"
#include "va-deveziru/views/fleet.hpp"

namespace {

using namespace va_deveziru;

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

// Every event taken, nothing built.
struct NoEvents {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double) { return true; }
    bool text(std::string_view value, bool) {
        benchmark::DoNotOptimize(value.data());
        return true;
    }
    bool key_text(std::string_view value, bool) {
        benchmark::DoNotOptimize(value.data());
        return true;
    }
    bool start_object() { return true; }
    bool end_object() { return true; }
    bool start_array() { return true; }
    bool end_array() { return true; }
};

void BM_PagesScanned(benchmark::State& state) {
    json_scan::Scanner scanner;
    NoEvents events;
    const auto& pages = pages_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const std::string& page : pages) {
            if (scanner.scan(page, events) != json_scan::Scanned::done) {
                state.SkipWithError("page not read");
                break;
            }
        }
    }
    state.SetLabel(list_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PagesScanned)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

// The items' texts of `-o json hosts` held as the list holds them until
// its end, then written (range 1 set) or not: what holding them coded costs
// beside keeping the text, per item. A page's items over and over, as the
// page reader hands on each item's text fresh in the cache.
void BM_ItemsHeld(benchmark::State& state) {
    static const std::vector<std::string> page = [] {
        std::vector<std::string> texts;
        for (int n = 0; n < cv_bench::paging::page_size; ++n) texts.push_back(cv_bench::paging::host(n).dump(2));
        return texts;
    }();
    std::vector<std::string_view> items;
    for (int p = 0; p < cv_bench::sized(cv_bench::paging::pages, 1); ++p) items.insert(items.end(), page.begin(), page.end());
    const bool written = state.range(0) != 0;
    std::size_t held = 0;
    std::size_t text = 0;
    for (auto _ : state) {
        output::HeldItems list;
        text = 0;
        for (const std::string_view item : items) {
            list.append(item);
            text += item.size();
        }
        if (written) list.write("\n    ", [](std::string_view part) { benchmark::DoNotOptimize(part.data()); });
        held = list.held_size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
    state.counters["held_per_item"] = static_cast<double>(held) / static_cast<double>(items.size());
    state.counters["text_per_item"] = static_cast<double>(text) / static_cast<double>(items.size());
    state.SetLabel(written ? "held and written" : "held");
}
BENCHMARK(BM_ItemsHeld)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
