// Counting cost against range width, beside a walk over the range; the
// scanner's throughput on typical input and on a long white-space prefix; and
// the per-pair cost of the stream mode's parsing, formatting and whole loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "format.hpp"
#include "kernels.hpp"
#include "range_stats.hpp"
#include "records_sse2.hpp"
#include "scan.hpp"
#include "stream.hpp"
#include "support.hpp"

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
        Stats s = rangestats::testing::walk(a, b);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Walk)->Arg(10)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void scan_bench(benchmark::State& state, const std::string& input) {
    std::vector<char> buffer(1 << 16);  // as the program's
    for (auto _ : state) {              // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        rangestats::StringSource m{input};
        auto r = rangestats::testing::scan_pair(m.source(), buffer);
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

// Random 32-bit pairs "a b\n", one in ten reversed, as bench/throughput.sh
// makes them.
std::string random_pairs(std::size_t count) {
    std::mt19937_64 rng(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same pairs in every run
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        auto a = static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()));
        auto b = static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()));
        if ((a > b) == (i % 10 != 0)) {
            std::swap(a, b);
        }
        text += std::to_string(a) + " " + std::to_string(b) + "\n";
    }
    return text;
}

constexpr std::size_t kPairs = 100000;

// The kernels that a benchmark's argument names: 0 SSE2, 1 AVX2, 2 AVX-512;
// none where the processor lacks them, which the benchmark then says.
std::optional<rangestats::Kernels> kernels_named(benchmark::State& state, std::int64_t arg) {
    const auto simd = static_cast<rangestats::Simd>(arg);
    for (const rangestats::Simd usable : rangestats::usable_simd(rangestats::cpu_features())) {
        if (usable == simd) {
            return rangestats::kernels_of(simd);
        }
    }
    state.SkipWithError("not on this processor");
    return std::nullopt;
}

// The pairs read as --all's reading thread reads them, into a batch of
// 4096 that is emptied when full, without being answered: whole pairs from
// windows with the kernels named (0-2, as kernels_named), or one integer at
// a time (3).
void BM_StreamParse(benchmark::State& state) {
    const std::string input = random_pairs(kPairs);
    const auto k = state.range(0) == 3 ? std::nullopt : kernels_named(state, state.range(0));
    if (state.range(0) != 3 && !k) {
        return;
    }
    const rangestats::WindowReader windows = k ? k->windows : nullptr;
    std::vector<char> buffer(1 << 19);  // as --all's
    std::vector<rangestats::Pair> batch(4096);
    rangestats::testing::ChunkedSource m{input};
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        m.pos = 0;
        rangestats::Scanner scanner(m.source(), buffer, windows);
        std::size_t used = 0;
        for (;;) {
            std::size_t n = scanner.read_common_pairs(rangestats::Pairs::by_line, batch.data() + used,
                                                      batch.size() - used);
            if (n == 0 && scanner.read_pair(rangestats::Pairs::by_line, batch[used].a, batch[used].b) !=
                              rangestats::ScanStatus::ok) {
                break;
            }
            used += n == 0 ? 1 : n;
            if (used == batch.size()) {
                benchmark::DoNotOptimize(batch.data());
                used = 0;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPairs));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_StreamParse)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The plain records of a CSV "id,a,b,name", the name quoted and holding a
// comma, read by the window readers (of the kernels named, as
// kernels_named) in runs of 256 rows from a buffer, as --from-csv reads them.
void BM_ReadRows(benchmark::State& state) {
    const auto k = kernels_named(state, state.range(0));
    if (!k || k->rows == nullptr) {
        return;
    }
    std::string input;
    std::string pairs = random_pairs(kPairs);
    for (std::size_t at = 0, line = 1; at < pairs.size(); ++line) {
        const std::size_t blank = pairs.find(' ', at);
        const std::size_t end = pairs.find('\n', blank);
        input += std::to_string(line) + "," + pairs.substr(at, blank - at) + "," +
                 pairs.substr(blank + 1, end - blank - 1) + ",\"Name " + std::to_string(line) + ", J\"\n";
        at = end + 1;
    }
    std::vector<rangestats::Row> rows(256);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        std::string_view left = input;
        for (std::size_t n = 1; n != 0;) {
            std::size_t used = 0;
            n = k->rows(left, {',', 4, 1, 2}, rows, used);
            left.remove_prefix(used);
            benchmark::DoNotOptimize(rows.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(kPairs));
}
BENCHMARK(BM_ReadRows)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CountAndFormat(benchmark::State& state) {
    const std::string input = random_pairs(kPairs);
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    rangestats::StringSource m{input};
    std::vector<char> buffer(1 << 16);
    rangestats::Scanner scanner(m.source(), buffer);
    for (std::int32_t a = 0, b = 0; scanner.read_pair(a, b) == rangestats::ScanStatus::ok;) {
        pairs.emplace_back(a, b);
    }
    std::vector<char> out(pairs.size() * rangestats::kReportRoom);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        char* end = out.data();
        for (const auto& [a, b] : pairs) {
            end = rangestats::write_report(end, range_stats(a, b));
        }
        benchmark::DoNotOptimize(end);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.size()));
}
BENCHMARK(BM_CountAndFormat)->Unit(benchmark::kMillisecond);

// The pairs answered as --all's pipeline answers a batch, in either layout
// (0: the report, 1: table rows), with the writer of the kernels named (as
// kernels_named).
void BM_AnswerPairs(benchmark::State& state) {
    const std::string input = random_pairs(kPairs);
    std::vector<rangestats::Pair> pairs;
    rangestats::StringSource m{input};
    std::vector<char> buffer(1 << 16);
    rangestats::Scanner scanner(m.source(), buffer);
    for (rangestats::Pair p; scanner.read_pair(p.a, p.b) == rangestats::ScanStatus::ok;) {
        pairs.push_back(p);
    }
    const auto layout = state.range(0) == 0 ? rangestats::Layout::report : rangestats::Layout::table;
    const auto k = kernels_named(state, state.range(1));
    if (!k) {
        return;
    }
    const rangestats::Writer writer = k->answers;
    std::vector<char> out(rangestats::answers_room(4096));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        for (std::size_t i = 0; i < pairs.size(); i += 4096) {
            const std::span<const rangestats::Pair> batch(pairs.data() + i,
                                                          std::min<std::size_t>(4096, pairs.size() - i));
            benchmark::DoNotOptimize(writer(out.data(), batch, layout));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.size()));
}
BENCHMARK(BM_AnswerPairs)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The whole of --all as the binary runs it (run_all, two threads), the
// answers written to /dev/null.
void BM_StreamAll(benchmark::State& state) {
    const std::string input = random_pairs(kPairs);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    rangestats::testing::AllOptions options;
    options.writer = rangestats::testing::usable_kernels().front().answers;
    options.in_buffer = 1 << 19;  // as --all's
    options.batch = 4096;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        std::vector<rangestats::testing::Input> inputs{{"-", {input}}};
        benchmark::DoNotOptimize(rangestats::testing::run_all_in_memory(inputs, options, null).end.status);
    }
    close(null);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPairs));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_StreamAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
