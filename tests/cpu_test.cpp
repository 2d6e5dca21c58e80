// The processor check on processors of every kind: the answers of CPUID and
// XCR0 that decide the AVX-512 and AVX2 paths, each required one missing in
// turn; and the kernels that the environment then chooses.
#include "cpu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "isa.hpp"
#include "kernels.hpp"
#include "scan_avx2.hpp"

namespace {

using rangestats::CpuFeatures;

struct Processor {
    std::string name;
    CpuFeatures features;
    bool avx512;
    bool avx2;
};

// One with every feature, the system saving every register; then the same
// without one bit of what is asked.
constexpr CpuFeatures kFull{1U << 27U | 1U << 23U | 1U << 28U | 1U << 0U,  // OSXSAVE, POPCNT, AVX, SSE3
                            1U << 16U | 1U << 17U | 1U << 8U | 1U << 30U | 1U << 31U | 1U << 3U |
                                1U << 5U,                     // AVX512F, DQ, BMI2, BW, VL, BMI1, AVX2
                            1U << 1U | 1U << 6U | 1U << 11U,  // VBMI, VBMI2, VNNI
                            0xe7};                            // x87 too

// An AVX2 processor: AVX-512 absent, its state not saved.
constexpr CpuFeatures kAvx2Only{kFull.leaf1_ecx, 1U << 8U | 1U << 3U | 1U << 5U, 0, 0x7};

std::vector<Processor> processors() {
    std::vector<Processor> all = {
        {"Full", kFull, true, true}, {"Avx2Only", kAvx2Only, false, true}, {"Nothing", {}, false, false}};
    const struct {
        const char* name;
        unsigned CpuFeatures::*word;
        unsigned bit;
        bool avx512;  // what is left without the bit
        bool avx2;
    } required[] = {
        {"NoOsxsave", &CpuFeatures::leaf1_ecx, 27, false, false},
        {"NoPopcnt", &CpuFeatures::leaf1_ecx, 23, false, false},
        {"NoAvx", &CpuFeatures::leaf1_ecx, 28, true, false},
        {"NoAvx2", &CpuFeatures::leaf7_ebx, 5, true, false},
        {"NoBmi1", &CpuFeatures::leaf7_ebx, 3, true, false},
        {"NoAvx512f", &CpuFeatures::leaf7_ebx, 16, false, true},
        {"NoAvx512dq", &CpuFeatures::leaf7_ebx, 17, false, true},
        {"NoBmi2", &CpuFeatures::leaf7_ebx, 8, false, false},
        {"NoAvx512bw", &CpuFeatures::leaf7_ebx, 30, false, true},
        {"NoAvx512vl", &CpuFeatures::leaf7_ebx, 31, false, true},
        {"NoAvx512vbmi", &CpuFeatures::leaf7_ecx, 1, false, true},
        {"NoAvx512vbmi2", &CpuFeatures::leaf7_ecx, 6, false, true},
        {"NoSseStateSaved", &CpuFeatures::xcr0, 1, false, false},
        {"NoAvxStateSaved", &CpuFeatures::xcr0, 2, false, false},
        {"NoOpmaskStateSaved", &CpuFeatures::xcr0, 5, false, true},
        {"NoZmmUpperHalvesSaved", &CpuFeatures::xcr0, 6, false, true},
        {"NoZmm16To31Saved", &CpuFeatures::xcr0, 7, false, true},
    };
    for (const auto& r : required) {
        CpuFeatures f = kFull;
        f.*r.word &= ~(1U << r.bit);
        all.push_back({r.name, f, r.avx512, r.avx2});
    }
    // Bits that are not asked for change nothing.
    CpuFeatures without_x87 = kFull;
    without_x87.xcr0 = 0xe6;
    all.push_back({"NoX87StateSaved", without_x87, true, true});
    return all;
}

class CpuCheck : public ::testing::TestWithParam<Processor> {};

TEST_P(CpuCheck, TakesEachPathOnlyWithEveryFeatureAndTheStateSaved) {
    EXPECT_EQ(rangestats::avx512_usable(GetParam().features), GetParam().avx512);
    EXPECT_EQ(rangestats::avx2_usable(GetParam().features), GetParam().avx2);
}

INSTANTIATE_TEST_SUITE_P(Processors, CpuCheck, ::testing::ValuesIn(processors()),
                         [](const auto& param) { return param.param.name; });

#ifdef RANGESTATS_SSE2
// The AVX2 reader of pairs asks for lines ahead only where the processor
// says it has PREFETCHW (leaf 0x80000001, ECX bit 8), whose presence alone
// changes nothing else.
TEST(Prefetchw, AskedForOnlyWhereTheProcessorSaysSo) {
    CpuFeatures with = kAvx2Only;
    with.ext1_ecx = 1U << 8U;
    CpuFeatures other_bits = kAvx2Only;
    other_bits.ext1_ecx = ~(1U << 8U);
    EXPECT_TRUE(rangestats::prefetchw_usable(with));
    EXPECT_FALSE(rangestats::prefetchw_usable(other_bits));
    EXPECT_TRUE(rangestats::avx2_usable(with) && !rangestats::avx512_usable(with));
    char* no_env[] = {nullptr};
    EXPECT_EQ(rangestats::choose_kernels(no_env, with).kernels.windows,
              rangestats::read_windows_avx2_prefetching);
    EXPECT_EQ(rangestats::choose_kernels(no_env, other_bits).kernels.windows, rangestats::read_windows_avx2);
    EXPECT_EQ(rangestats::choose_kernels(no_env, kAvx2Only).kernels.windows, rangestats::read_windows_avx2);
}
#endif

// The kernels chosen on each kind of processor, by the environment: the
// fastest; the one RANGESTATS_SIMD names, where the processor has it, else
// none (a message); the next below AVX-512 with RANGESTATS_NO_AVX512.
struct Choice {
    const char* name;
    std::vector<std::string> env;
    const char* full;  // the kernels' name, or "" for none
    const char* avx2_only;
    const char* baseline;
};

class KernelChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(KernelChoice, FollowsTheProcessorAndTheEnvironment) {
    std::vector<std::string> env = GetParam().env;
    std::vector<char*> pointers;
    pointers.reserve(env.size() + 1);
    for (std::string& entry : env) {
        pointers.push_back(entry.data());
    }
    pointers.push_back(nullptr);
    // And the names that a refusal lists, those the processor runs, fastest
    // first. A portable build has the baseline's kernels alone, whatever the
    // processor.
#ifdef RANGESTATS_SSE2
    const std::tuple<CpuFeatures, const char*, const char*> cases[] = {
        {kFull, GetParam().full, "avx512, avx2 or sse2"},
        {kAvx2Only, GetParam().avx2_only, "avx2 or sse2"},
        {{}, GetParam().baseline, "sse2"}};
#else
    const std::tuple<CpuFeatures, const char*, const char*> cases[] = {
        {kFull, GetParam().baseline, "sse2"},
        {kAvx2Only, GetParam().baseline, "sse2"},
        {{}, GetParam().baseline, "sse2"}};
#endif
    for (const auto& [features, want, usable] : cases) {
        const rangestats::KernelChoice got = rangestats::choose_kernels(pointers.data(), features);
        EXPECT_EQ(got.refused ? "" : got.kernels.name, want);
        EXPECT_EQ(got.usable(), usable);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, KernelChoice,
    ::testing::Values(
        Choice{"None", {"HOME=/"}, "avx512", "avx2", "sse2"},
        Choice{"Sse2", {"RANGESTATS_SIMD=sse2"}, "sse2", "sse2", "sse2"},
        Choice{"Avx2", {"RANGESTATS_SIMD=avx2"}, "avx2", "avx2", ""},
        Choice{"Avx512", {"RANGESTATS_SIMD=avx512"}, "avx512", "", ""},
        Choice{"Unknown", {"RANGESTATS_SIMD=avx"}, "", "", ""},
        Choice{"Empty", {"RANGESTATS_SIMD="}, "", "", ""},
        Choice{"NoAvx512", {"RANGESTATS_NO_AVX512="}, "avx2", "avx2", "sse2"},
        Choice{"NamedWins", {"RANGESTATS_NO_AVX512=1", "RANGESTATS_SIMD=sse2"}, "sse2", "sse2", "sse2"},
        Choice{"PrefixOnly", {"RANGESTATS_SIMDX=sse2"}, "avx512", "avx2", "sse2"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
