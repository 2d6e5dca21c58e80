// The processor check on processors of every kind: the answers of CPUID and
// XCR0 that decide the AVX-512 paths, each required one missing in turn.
#include "cpu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rangestats::CpuFeatures;

struct Processor {
    std::string name;
    CpuFeatures features;
    bool usable;
};

// One with every feature, the system saving every register; then the same
// without one bit of what is asked.
constexpr CpuFeatures kFull{1U << 27U | 1U << 23U | 1U << 0U,  // OSXSAVE, POPCNT, SSE3
                            1U << 16U | 1U << 17U | 1U << 8U | 1U << 30U | 1U << 31U | 1U << 3U,  // .. BMI1
                            1U << 1U | 1U << 6U | 1U << 11U,  // VBMI, VBMI2, VNNI
                            0xe7};                            // x87 too

std::vector<Processor> processors() {
    std::vector<Processor> all = {{"Full", kFull, true}, {"Nothing", {}, false}};
    const struct {
        const char* name;
        unsigned CpuFeatures::*word;
        unsigned bit;
    } required[] = {
        {"NoOsxsave", &CpuFeatures::leaf1_ecx, 27},       {"NoPopcnt", &CpuFeatures::leaf1_ecx, 23},
        {"NoAvx512f", &CpuFeatures::leaf7_ebx, 16},       {"NoAvx512dq", &CpuFeatures::leaf7_ebx, 17},
        {"NoBmi2", &CpuFeatures::leaf7_ebx, 8},           {"NoAvx512bw", &CpuFeatures::leaf7_ebx, 30},
        {"NoAvx512vl", &CpuFeatures::leaf7_ebx, 31},      {"NoAvx512vbmi", &CpuFeatures::leaf7_ecx, 1},
        {"NoAvx512vbmi2", &CpuFeatures::leaf7_ecx, 6},    {"NoSseStateSaved", &CpuFeatures::xcr0, 1},
        {"NoAvxStateSaved", &CpuFeatures::xcr0, 2},       {"NoOpmaskStateSaved", &CpuFeatures::xcr0, 5},
        {"NoZmmUpperHalvesSaved", &CpuFeatures::xcr0, 6}, {"NoZmm16To31Saved", &CpuFeatures::xcr0, 7},
    };
    for (const auto& r : required) {
        CpuFeatures f = kFull;
        f.*r.word &= ~(1U << r.bit);
        all.push_back({r.name, f, false});
    }
    // Bits that are not asked for change nothing.
    CpuFeatures without_x87 = kFull;
    without_x87.xcr0 = 0xe6;
    all.push_back({"NoX87StateSaved", without_x87, true});
    return all;
}

class CpuCheck : public ::testing::TestWithParam<Processor> {};

TEST_P(CpuCheck, TakesTheAvx512PathsOnlyWithEveryFeatureAndTheStateSaved) {
    EXPECT_EQ(rangestats::avx512_usable(GetParam().features), GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(Processors, CpuCheck, ::testing::ValuesIn(processors()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
