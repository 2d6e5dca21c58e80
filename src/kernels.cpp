#include "kernels.hpp"

#include <array>

#include "format.hpp"
#include "format_avx2.hpp"
#include "format_avx512.hpp"
#include "records_avx2.hpp"
#include "records_avx512.hpp"
#include "scan_avx2.hpp"
#include "scan_avx512.hpp"
#include "text.hpp"

namespace rangestats {

constexpr std::string_view kGeneralWriter = "the general writer";

const Kernels kBaselineKernels{"sse2",        kBaselineWindows, kScanPaths,    write_answers, kGeneralWriter,
                               kBaselineRows, kRowPaths,        write_records, kGeneralWriter};

const Kernels kAvx2Kernels{"avx2", read_windows_avx2, kScanPathsAvx2, write_answers_avx2,
                           "AVX2", read_rows_avx2,    kRowPathsAvx2,  write_records_avx2,
                           "AVX2"};

// Its records writer ends its lines in LF alone: where they end in CR LF,
// the general one writes them.
const Kernels kAvx512Kernels{"avx512",
                             read_windows_avx512,
                             kScanPathsAvx512,
                             write_answers_avx512,
                             "AVX-512",
                             read_rows_avx512,
                             kRowPathsAvx512,
                             kLineEnd.size() == 1 ? write_records_avx512 : write_records,
                             kLineEnd.size() == 1 ? "AVX-512" : kGeneralWriter};

namespace {

// Each table, the fastest first, and from each on, the names of those usable.
constexpr std::array<const Kernels*, 3> kFastestFirst = {&kAvx512Kernels, &kAvx2Kernels, &kBaselineKernels};
constexpr std::array<std::string_view, 3> kNamesFrom = {"avx512, avx2 or sse2", "avx2 or sse2", "sse2"};

std::size_t fastest_usable(const CpuFeatures& features) {
    return avx512_usable(features) ? 0 : avx2_usable(features) ? 1 : 2;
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

std::span<const Kernels* const> usable_kernels(const CpuFeatures& features) {
    return std::span(kFastestFirst).subspan(fastest_usable(features));
}

// The environment is read directly: getenv, one more function from the C
// library, would cost every start of the package's binary
// (docs/performance.md).
KernelChoice choose_kernels(char** env, const CpuFeatures& features) {
    const std::span<const Kernels* const> usable = usable_kernels(features);
    const std::string_view names = kNamesFrom[fastest_usable(features)];
    constexpr std::string_view kSimd = "RANGESTATS_SIMD=";
    if (const std::string_view asked_for = entry(env, kSimd); !asked_for.empty()) {
        const std::string_view asked = asked_for.substr(kSimd.size());
        for (const Kernels* k : usable) {
            if (same(asked, k->name)) {
                return {k, asked_for, asked, names};
            }
        }
        return {nullptr, {}, asked, names};
    }
    if (!entry(env, "RANGESTATS_NO_AVX512=").empty()) {
        return {usable[usable.front() == &kAvx512Kernels ? 1 : 0], "RANGESTATS_NO_AVX512 is set", {}, names};
    }
    return {usable.front(), {}, {}, names};
}

}  // namespace rangestats
