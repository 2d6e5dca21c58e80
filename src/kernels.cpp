#include "kernels.hpp"

#include <array>

#include "format.hpp"
#include "format_avx2.hpp"
#include "format_avx512.hpp"
#include "records_avx2.hpp"
#include "scan_avx2.hpp"
#include "scan_avx512.hpp"
#include "text.hpp"

namespace rangestats {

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
            return {simd,
                    "avx512",
                    read_windows_avx512,
                    kScanPathsAvx512,
                    write_answers_avx512,
                    "AVX-512",
                    read_rows_avx2,
                    kRowPathsAvx2,
                    kLineEnd.size() == 1 ? write_records_avx512 : write_records,
                    kLineEnd.size() == 1 ? "AVX-512" : kGeneral};
        case Simd::avx2:
            return {simd,
                    "avx2",
                    prefetchw_usable(features) ? read_windows_avx2_prefetching : read_windows_avx2,
                    kScanPathsAvx2,
                    write_answers_avx2,
                    "AVX2",
                    read_rows_avx2,
                    kRowPathsAvx2,
                    write_records_avx2,
                    "AVX2"};
        case Simd::sse2:
            break;
    }
    return {Simd::sse2, "sse2",        kBaselineWindows, kScanPaths,    write_answers,
            kGeneral,   kBaselineRows, kRowPaths,        write_records, kGeneral};
}

namespace {

constexpr std::array<Simd, 3> kFastestFirst = {Simd::avx512, Simd::avx2, Simd::sse2};

std::size_t fastest_usable(const CpuFeatures& features) {
    return avx512_usable(features) ? 0 : avx2_usable(features) ? 1 : 2;
}

// The names of the kernels usable from the fastest on.
std::string_view names_from(std::size_t fastest) {
    return fastest == 0 ? "avx512, avx2 or sse2" : fastest == 1 ? "avx2 or sse2" : "sse2";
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
