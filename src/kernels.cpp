#include "kernels.hpp"

#include <array>
#include <cstddef>

#include "fdio.hpp"
#include "format.hpp"
#include "format_avx2.hpp"
#include "format_avx512.hpp"
#include "isa.hpp"
#include "records_avx2.hpp"
#include "scan.hpp"
#include "scan_avx2.hpp"
#include "scan_avx512.hpp"
#include "text.hpp"

namespace rangestats {

std::string_view name_of(Simd simd) {
    return simd == Simd::avx512 ? "avx512" : simd == Simd::avx2 ? "avx2" : "sse2";
}

namespace {

// What every x86-64 processor runs beside the general paths, or, in a
// portable build, the general paths alone.
#ifdef RANGESTATS_SSE2
constexpr WindowReader kBaseWindows = read_windows_sse2;
constexpr LineCounter kBaseLines = count_lines_sse2;
constexpr RowReader kBaseRows = read_rows_sse2;
constexpr std::string_view kBaseScan =
    "whole pairs from windows of 64 bytes with SSE2, else one integer at a time";
constexpr std::string_view kBaseRowPaths =
    "plain records from windows of 64 bytes with SSE2, else a record at a time";
#else
constexpr WindowReader kBaseWindows = nullptr;
constexpr LineCounter kBaseLines = count_lines_plain;
constexpr RowReader kBaseRows = nullptr;
constexpr std::string_view kBaseScan = "one integer at a time";
constexpr std::string_view kBaseRowPaths = "a record at a time";
#endif

Kernels baseline_kernels(const CpuFeatures& /*features*/) {
    return {.simd = Simd::sse2,
            .name = name_of(Simd::sse2),
            .windows = kBaseWindows,
            .scan_paths = kBaseScan,
            .count_lines = kBaseLines,
            .answers = write_answers,
            .writer = kGeneralWriter,
            .rows = kBaseRows,
            .row_paths = kBaseRowPaths,
            .records = write_records,
            .records_writer = kGeneralWriter};
}

constexpr bool always(const CpuFeatures& /*features*/) { return true; }

#ifdef RANGESTATS_SSE2

constexpr std::string_view kAvx2Rows =
    "plain records from windows of 64 bytes with AVX2, else a record at a time";

// Its records writer ends its lines in LF alone: where they end in CR LF,
// the general one writes them. Its records are read by the AVX2 reader,
// which every AVX-512 processor runs: the same reader compiled for AVX-512
// took 1.15 times as long (BM_ReadRows), and one of its own, placing the
// fields with pdep, 1.09 times (--from-csv --csv, docs/performance.md).
Kernels avx512_kernels(const CpuFeatures& /*features*/) {
    return {.simd = Simd::avx512,
            .name = name_of(Simd::avx512),
            .windows = read_windows_avx512,
            .scan_paths = "whole pairs from windows of 64 bytes with AVX-512, else one integer at a time",
            .count_lines = count_lines_sse2,
            .answers = write_answers_avx512,
            .writer = "AVX-512",
            .rows = read_rows_avx2,
            .row_paths = kAvx2Rows,
            .records = kLineEnd.size() == 1 ? write_records_avx512 : write_records,
            .records_writer = kLineEnd.size() == 1 ? "AVX-512" : kGeneralWriter};
}

// Its reader of pairs asks for lines ahead where the processor has PREFETCHW.
Kernels avx2_kernels(const CpuFeatures& features) {
    return {.simd = Simd::avx2,
            .name = name_of(Simd::avx2),
            .windows = prefetchw_usable(features) ? read_windows_avx2_prefetching : read_windows_avx2,
            .scan_paths = "whole pairs from windows of 64 bytes with AVX2, else one integer at a time",
            .count_lines = count_lines_sse2,
            .answers = write_answers_avx2,
            .writer = "AVX2",
            .rows = read_rows_avx2,
            .row_paths = kAvx2Rows,
            .records = write_records_avx2,
            .records_writer = "AVX2"};
}

#endif

// One implementation of the fast paths: what the processor and the system
// must offer for it, and its kernels.
struct Implementation {
    Simd simd;
    bool (*usable)(const CpuFeatures& features);
    Kernels (*kernels)(const CpuFeatures& features);
};

// The implementations of this build, the fastest first: the choice, the
// list of usable names and the tests all follow this one order. A portable
// build has the last alone.
constexpr Implementation kImplementations[] = {
#ifdef RANGESTATS_SSE2
    {Simd::avx512, avx512_usable, avx512_kernels},
    {Simd::avx2, avx2_usable, avx2_kernels},
#endif
    {Simd::sse2, always, baseline_kernels},
};
constexpr std::size_t kCount = std::size(kImplementations);

// Each implementation's instruction set, in the same order.
constexpr std::array<Simd, kCount> kFastestFirst = [] {
    std::array<Simd, kCount> order{};
    for (std::size_t i = 0; i < kCount; ++i) {
        order[i] = kImplementations[i].simd;
    }
    return order;
}();

std::size_t fastest_usable(const CpuFeatures& features) {
    std::size_t i = 0;
    while (!kImplementations[i].usable(features)) {
        ++i;
    }
    return i;
}

// The names of the kernels usable from the fastest on, "avx2 or sse2".
void name_usable(std::size_t fastest, KernelChoice& choice) {
    std::size_t n = 0;
    for (std::size_t i = fastest; i < kCount; ++i) {
        n += copy_to(choice.usable_names + n, i == fastest ? "" : i + 1 == kCount ? " or " : ", ");
        n += copy_to(choice.usable_names + n, name_of(kFastestFirst[i]));
    }
    choice.usable_size = n;
}

// The entry "NAME=value" of the environment that starts with `name`
// ("NAME="), or none.
std::string_view entry(char** env, std::string_view name) {
    for (; env != nullptr && *env != nullptr; ++env) {
        if (starts_with(*env, name)) {
            return *env;
        }
    }
    return {};
}

}  // namespace

Kernels kernels_of(Simd simd, const CpuFeatures& features) {
    for (const Implementation& implementation : kImplementations) {
        if (implementation.simd == simd) {
            return implementation.kernels(features);
        }
    }
    return baseline_kernels(features);
}

std::span<const Simd> usable_simd(const CpuFeatures& features) {
    return std::span(kFastestFirst).subspan(fastest_usable(features));
}

// The environment is read directly: getenv, one more function from the C
// library, would cost every start of the package's binary
// (docs/performance.md).
KernelChoice choose_kernels(char** env, const CpuFeatures& features) {
    const std::span<const Simd> usable = usable_simd(features);
    KernelChoice choice;
    name_usable(fastest_usable(features), choice);
    constexpr std::string_view kSimd = "RANGESTATS_SIMD=";
    if (const std::string_view asked_for = entry(env, kSimd); !asked_for.empty()) {
        choice.asked = asked_for.substr(kSimd.size());
        for (const Simd simd : usable) {
            if (same(choice.asked, name_of(simd))) {
                choice.kernels = kernels_of(simd, features);
                choice.why = asked_for;
                return choice;
            }
        }
        choice.kernels = kernels_of(Simd::sse2);
        choice.refused = true;
        return choice;
    }
    if (!entry(env, "RANGESTATS_NO_AVX512=").empty()) {
        choice.kernels = kernels_of(usable[usable.front() == Simd::avx512 ? 1 : 0], features);
        choice.why = "RANGESTATS_NO_AVX512 is set";
        return choice;
    }
    choice.kernels = kernels_of(usable.front(), features);
    return choice;
}

}  // namespace rangestats
