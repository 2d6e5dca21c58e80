#include "kernels.hpp"

#include <array>

#include "fdio.hpp"
#include "format.hpp"
#include "format_avx2.hpp"
#include "format_avx512.hpp"
#include "records_avx2.hpp"
#include "scan_avx2.hpp"
#include "scan_avx512.hpp"
#include "text.hpp"

namespace rangestats {

std::string_view name_of(Simd simd) {
    return simd == Simd::avx512 ? "avx512" : simd == Simd::avx2 ? "avx2" : "sse2";
}

Kernels kernels_of(Simd simd, const CpuFeatures& features) {
    constexpr std::string_view kGeneral = "the general writer";
    switch (simd) {
        case Simd::avx512:
            // Its records writer ends its lines in LF alone: where they end in
            // CR LF, the general one writes them. Its records are read by the
            // AVX2 reader, which every AVX-512 processor runs: the same reader
            // compiled for AVX-512 took 1.15 times as long (BM_ReadRows), and
            // one of its own, placing the fields with pdep, 1.09 times
            // (--from-csv --csv, docs/performance.md).
            return {.simd = simd,
                    .name = name_of(simd),
                    .windows = read_windows_avx512,
                    .scan_paths = kScanPathsAvx512,
                    .answers = write_answers_avx512,
                    .writer = "AVX-512",
                    .rows = read_rows_avx2,
                    .row_paths = kRowPathsAvx2,
                    .records = kLineEnd.size() == 1 ? write_records_avx512 : write_records,
                    .records_writer = kLineEnd.size() == 1 ? "AVX-512" : kGeneral};
        case Simd::avx2:
            return {.simd = simd,
                    .name = name_of(simd),
                    .windows = prefetchw_usable(features) ? read_windows_avx2_prefetching : read_windows_avx2,
                    .scan_paths = kScanPathsAvx2,
                    .answers = write_answers_avx2,
                    .writer = "AVX2",
                    .rows = read_rows_avx2,
                    .row_paths = kRowPathsAvx2,
                    .records = write_records_avx2,
                    .records_writer = "AVX2"};
        case Simd::sse2:
            break;
    }
    return {.simd = Simd::sse2,
            .name = name_of(Simd::sse2),
            .windows = kBaselineWindows,
            .scan_paths = kScanPaths,
            .answers = write_answers,
            .writer = kGeneral,
            .rows = kBaselineRows,
            .row_paths = kRowPaths,
            .records = write_records,
            .records_writer = kGeneral};
}

namespace {

// The one order of the instruction sets, the fastest first: the choice,
// the list of usable names and the tests all follow it.
constexpr std::array<Simd, 3> kFastestFirst = {Simd::avx512, Simd::avx2, Simd::sse2};

// Whether the processor and the system run the instruction set.
constexpr bool usable(Simd simd, const CpuFeatures& features) {
    switch (simd) {
        case Simd::avx512:
            return avx512_usable(features);
        case Simd::avx2:
            return avx2_usable(features);
        case Simd::sse2:
            break;
    }
    return true;
}

std::size_t fastest_usable(const CpuFeatures& features) {
    std::size_t i = 0;
    while (!usable(kFastestFirst[i], features)) {
        ++i;
    }
    return i;
}

// The names of the kernels usable from the fastest on, "avx2 or sse2".
std::string_view names_from(std::size_t fastest) {
    static char names[48];
    std::size_t n = 0;
    for (std::size_t i = fastest; i < kFastestFirst.size(); ++i) {
        n += copy_to(names + n, i == fastest ? "" : i + 1 == kFastestFirst.size() ? " or " : ", ");
        n += copy_to(names + n, name_of(kFastestFirst[i]));
    }
    return {names, n};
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

std::span<const Simd> usable_simd(const CpuFeatures& features) {
    return std::span(kFastestFirst).subspan(fastest_usable(features));
}

// The environment is read directly: getenv, one more function from the C
// library, would cost every start of the package's binary
// (docs/performance.md).
KernelChoice choose_kernels(char** env, const CpuFeatures& features) {
    const std::span<const Simd> usable = usable_simd(features);
    const std::string_view names = names_from(fastest_usable(features));
    constexpr std::string_view kSimd = "RANGESTATS_SIMD=";
    if (const std::string_view asked_for = entry(env, kSimd); !asked_for.empty()) {
        const std::string_view asked = asked_for.substr(kSimd.size());
        for (const Simd simd : usable) {
            const Kernels k = kernels_of(simd, features);
            if (same(asked, k.name)) {
                return {k, false, asked_for, asked, names};
            }
        }
        return {kernels_of(Simd::sse2), true, {}, asked, names};
    }
    if (!entry(env, "RANGESTATS_NO_AVX512=").empty()) {
        return {kernels_of(usable[usable.front() == Simd::avx512 ? 1 : 0], features),
                false,
                "RANGESTATS_NO_AVX512 is set",
                {},
                names};
    }
    return {kernels_of(usable.front(), features), false, {}, {}, names};
}

}  // namespace rangestats
