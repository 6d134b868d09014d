// The 100 pages of `hosts` and `agents` (paging_pages.hpp) read in process,
// with no transfer: the page scanner reading every page with handlers that
// do nothing, the least any reading of the pages costs; then each list read
// and printed as `corvcli hosts` and `corvcli agents` print it, table and
// JSON, to a writer that drops the text; and the items of `-o json hosts`
// held until the end and written. The hosts come uniform, varied and
// distinct (bench/paging_pages.hpp).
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
#include "va-deveziru/output/output.hpp"
#include "va-deveziru/views/fleet.hpp"

namespace {

using namespace va_deveziru;

// List 0: the uniform hosts, 1: the agents, 2: the varied hosts, 3: the
// distinct hosts.
const std::vector<std::string>& pages_of(int list) {
    static const std::vector<std::string> hosts =
        cv_bench::paging::make_pages(cv_bench::paging::host, cv_bench::sized(cv_bench::paging::pages, 1));
    static const std::vector<std::string> agents =
        cv_bench::paging::make_pages(cv_bench::paging::agent, cv_bench::sized(cv_bench::paging::pages, 1));
    static const std::vector<std::string> varied =
        cv_bench::paging::make_pages(cv_bench::paging::varied_host, cv_bench::sized(cv_bench::paging::pages, 1));
    static const std::vector<std::string> distinct =
        cv_bench::paging::make_pages(cv_bench::paging::distinct_host, cv_bench::sized(cv_bench::paging::pages, 1));
    return list == 0 ? hosts : list == 1 ? agents : list == 2 ? varied : distinct;
}

const char* list_name(int list) {
    return list == 0 ? "hosts" : list == 1 ? "agents" : list == 2 ? "varied hosts" : "distinct hosts";
}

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
BENCHMARK(BM_PagesScanned)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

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
        render::PagedList printed = list == 1 ? render::agents_list(streams) : render::hosts_list(streams);
        for (const std::string& page : pages) printed.add(page);
        printed.finish();
    }
    state.SetLabel(std::string(list_name(list)) + (json ? " -o json" : ""));
}
BENCHMARK(BM_PagesListed)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

// Hands `value` to `to` as the page reader hands on an item's events, texts
// that need no escape as plain ones.
void feed(output::HeldItems& to, const nlohmann::ordered_json& value) {
    using json = nlohmann::ordered_json;
    switch (value.type()) {
        case json::value_t::object:
            to.start(true);
            for (const auto& [key, member] : value.items()) {
                to.key(key, true);
                feed(to, member);
            }
            to.end();
            return;
        case json::value_t::array:
            to.start(false);
            for (const json& element : value) feed(to, element);
            to.end();
            return;
        case json::value_t::string: to.plain_string(value.get_ref<const std::string&>()); return;
        case json::value_t::boolean: to.boolean(value.get<bool>()); return;
        case json::value_t::number_integer: to.number(value.get<std::int64_t>()); return;
        case json::value_t::number_unsigned: to.number(value.get<std::uint64_t>()); return;
        case json::value_t::number_float: to.number(value.get<double>()); return;
        default: to.null(); return;
    }
}

// The items `BM_ItemsHeld` and `BM_ItemsWritten` hold: the varied (kind 1)
// or distinct (kind 2) hosts of as many pages as the other benchmarks read,
// or a page of uniform ones (kind 0) over and over, as the page reader hands
// on each item fresh in the cache.
struct HeldPages {
    const std::vector<nlohmann::ordered_json>& page;
    int pages;
    std::size_t items() const { return static_cast<std::size_t>(pages) * page.size(); }
    void feed_all(output::HeldItems& list) const {
        for (int p = 0; p < pages; ++p) {
            for (const nlohmann::ordered_json& item : page) feed(list, item);
        }
    }
};
const char* kind_name(int kind) { return kind == 0 ? "uniform" : kind == 1 ? "varied" : "distinct"; }

HeldPages held_pages(int kind) {
    static const std::vector<nlohmann::ordered_json> uniform_page = [] {
        std::vector<nlohmann::ordered_json> items;
        for (int n = 0; n < cv_bench::paging::page_size; ++n)
            items.push_back(nlohmann::ordered_json::parse(cv_bench::paging::host(n).dump()));
        return items;
    }();
    const auto all_pages = [](auto item) {
        std::vector<nlohmann::ordered_json> items;
        const int count = cv_bench::sized(cv_bench::paging::pages, 1) * cv_bench::paging::page_size;
        for (int n = 0; n < count; ++n) items.push_back(item(n));
        return items;
    };
    static const std::vector<nlohmann::ordered_json> varied_items = all_pages(cv_bench::paging::varied_host);
    static const std::vector<nlohmann::ordered_json> distinct_items = all_pages(cv_bench::paging::distinct_host);
    if (kind == 1) return {varied_items, 1};
    if (kind == 2) return {distinct_items, 1};
    return {uniform_page, cv_bench::sized(cv_bench::paging::pages, 1)};
}

// The items of `-o json hosts` held as the list holds them until its end,
// then written (range 0 set) or not; range 1 the kind of hosts, as
// `held_pages` takes it.
void BM_ItemsHeld(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(1));
    const HeldPages pages = held_pages(kind);
    const bool written = state.range(0) != 0;
    std::size_t held = 0;
    for (auto _ : state) {
        output::HeldItems list;
        pages.feed_all(list);
        if (written) list.write("\n    ", [](std::string_view part) { benchmark::DoNotOptimize(part.data()); });
        held = list.held_size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pages.items()));
    state.counters["held_per_item"] = static_cast<double>(held) / static_cast<double>(pages.items());
    state.SetLabel(std::string(kind_name(kind)) + ", " + (written ? "held and written" : "held"));
}
BENCHMARK(BM_ItemsHeld)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The writing alone of the items `BM_ItemsHeld` holds (range 0 the kind of
// hosts), held once before.
void BM_ItemsWritten(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const HeldPages pages = held_pages(kind);
    output::HeldItems list;
    pages.feed_all(list);
    std::size_t written = 0;
    for (auto _ : state) {
        written = 0;
        list.write("\n    ", [&](std::string_view part) {
            benchmark::DoNotOptimize(part.data());
            written += part.size();
        });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pages.items()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
    state.SetLabel(kind_name(kind));
}
BENCHMARK(BM_ItemsWritten)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
