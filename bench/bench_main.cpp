// Counting cost against range width, beside a walk over the range; and the
// scanner's throughput on typical input and on a long white-space prefix.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "range_stats.hpp"
#include "scan.hpp"

namespace {

using rangestats::range_stats;
using rangestats::Stats;

// [a, a + width - 1], centred on 0 so that both signs are crossed.
std::int32_t start_of(std::int64_t width) { return static_cast<std::int32_t>(-(width / 2)); }
std::int32_t end_of(std::int64_t width) { return static_cast<std::int32_t>(start_of(width) + width - 1); }

void BM_ClosedForm(benchmark::State& state) {
    std::int32_t a = start_of(state.range(0));
    std::int32_t b = end_of(state.range(0));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Stats s = range_stats(a, b);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ClosedForm)->Arg(10)->Arg(1000)->Arg(1000000)->Arg(1000000000)->Arg(std::int64_t{1} << 32);

// The figures by visiting every value.
void BM_Walk(benchmark::State& state) {
    std::int32_t a = start_of(state.range(0));
    std::int32_t b = end_of(state.range(0));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Stats s;
        for (std::int64_t x = a; x <= b; ++x) {
            (x % 2 == 0 ? s.even : s.odd) += 1;
            s.div3_not7 += (x % 3 == 0 && x % 7 != 0) ? 1 : 0;
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Walk)->Arg(10)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

struct Memory {
    const std::string* data;
    std::size_t pos;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap) {
        auto& m = *static_cast<Memory*>(ctx);
        const std::size_t n = std::min(cap, m.data->size() - m.pos);
        std::copy_n(m.data->data() + m.pos, n, buf);
        m.pos += n;
        return static_cast<std::ptrdiff_t>(n);
    }
};

void scan_bench(benchmark::State& state, const std::string& input) {
    std::vector<char> buffer(1 << 16);  // as the program's
    for (auto _ : state) {              // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        Memory m{&input, 0};
        auto r = rangestats::scan_pair({Memory::read, &m}, buffer);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void BM_ScanTypical(benchmark::State& state) { scan_bench(state, "-2000000000 2000000000\n"); }
BENCHMARK(BM_ScanTypical);

void BM_ScanWhiteSpacePrefix(benchmark::State& state) {
    scan_bench(state, std::string(static_cast<std::size_t>(state.range(0)), ' ') + "1 10\n");
}
BENCHMARK(BM_ScanWhiteSpacePrefix)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
