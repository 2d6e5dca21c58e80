// Counting cost against range width, beside a walk over the range; the
// scanner's throughput on typical input and on a long white-space prefix; and
// the per-pair cost of the stream mode's parsing, formatting and whole loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "cpu.hpp"
#include "range_stats.hpp"
#include "report.hpp"
#include "report_avx512.hpp"
#include "scan.hpp"
#include "stream.hpp"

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

// Taking no time to hand the gathered pairs on.
int drop_pairs(void* /*ctx*/, std::span<const char> pairs) {
    benchmark::DoNotOptimize(pairs.data());
    return 0;
}

// The pairs read and gathered as --all's reading thread does.
void BM_StreamParse(benchmark::State& state) {
    const std::string input = random_pairs(kPairs);
    std::vector<char> buffer(1 << 19);       // as --all's
    std::vector<char> pair_buffer(1 << 18);  // as --all's
    for (auto _ : state) {                   // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        Memory m{&input, 0};
        rangestats::Scanner scanner({Memory::read, &m}, buffer);
        rangestats::Output pairs{{drop_pairs, nullptr}, pair_buffer};
        benchmark::DoNotOptimize(rangestats::gather_pairs(scanner, rangestats::Pairs::by_line, pairs));
        pairs.flush();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPairs));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_StreamParse)->Unit(benchmark::kMillisecond);

void BM_CountAndFormat(benchmark::State& state) {
    const std::string input = random_pairs(kPairs);
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    Memory m{&input, 0};
    std::vector<char> buffer(1 << 16);
    rangestats::Scanner scanner({Memory::read, &m}, buffer);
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

// The pairs answered as --all's answering thread does them, in either
// layout (0: the report, 1: table rows), the answers dropped.
void BM_AnswerPairs(benchmark::State& state) {
    const std::string input = random_pairs(kPairs);
    std::vector<char> in_buffer(1 << 19);
    std::vector<char> pairs((kPairs + 1) * rangestats::kPairBytes);  // never full
    Memory m{&input, 0};
    rangestats::Scanner scanner({Memory::read, &m}, in_buffer);
    rangestats::Output gathered{{drop_pairs, nullptr}, pairs};
    (void)rangestats::gather_pairs(scanner, rangestats::Pairs::by_line, gathered);
    std::vector<char> out_buffer(1 << 20);
    const auto layout = state.range(0) == 0 ? rangestats::Layout::report : rangestats::Layout::table;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        rangestats::Output out{{drop_pairs, nullptr}, out_buffer};
        rangestats::Answerer answerer{&out, layout, rangestats::avx512_available()};
        benchmark::DoNotOptimize(rangestats::answer_pairs(&answerer, {pairs.data(), gathered.used}));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPairs));
}
BENCHMARK(BM_AnswerPairs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole of --all on one thread, answers written to /dev/null.
void BM_StreamAll(benchmark::State& state) {
    const std::string input = random_pairs(kPairs);
    std::vector<char> in_buffer(1 << 19);
    std::vector<char> out_buffer(1 << 20);
    std::vector<char> pair_buffer(1 << 18);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        Memory m{&input, 0};
        int fd = null;
        rangestats::Output out{{rangestats::write_to_fd, &fd}, out_buffer};
        rangestats::Answerer answerer{&out, rangestats::Layout::report, rangestats::avx512_available()};
        rangestats::Output pairs{{rangestats::answer_pairs, &answerer}, pair_buffer};
        rangestats::FlushingSource source{{Memory::read, &m}, &pairs};
        rangestats::Scanner scanner({rangestats::FlushingSource::read, &source}, in_buffer);
        benchmark::DoNotOptimize(rangestats::gather_pairs(scanner, rangestats::Pairs::by_line, pairs));
        pairs.flush();
    }
    close(null);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPairs));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_StreamAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
