#include "cpu.hpp"

#if defined(__x86_64__) && !defined(RANGESTATS_PORTABLE)
#include <cpuid.h>
#define RANGESTATS_CPUID 1
#endif

namespace rangestats {

#ifdef RANGESTATS_CPUID

static_assert(kOsxsave == bit_OSXSAVE && kPopcnt == bit_POPCNT && kAvx == bit_AVX &&
              kPrefetchw == bit_PRFCHW);
static_assert(kAvx2Ebx == (bit_AVX2 | bit_BMI | bit_BMI2));
static_assert(kLeaf7Ebx == (bit_AVX512F | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL | bit_BMI2));
static_assert(kLeaf7Ecx == (bit_AVX512VBMI | bit_AVX512VBMI2));

// Asked of the processor itself: the C library's and the compiler's checks
// come with a start-up routine that every run would pay, a single answer's
// included (docs/performance.md).
CpuFeatures cpu_features() {
    CpuFeatures f;
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &f.leaf1_ecx, &edx) == 0) {
        return {};
    }
    if ((f.leaf1_ecx & kOsxsave) != 0) {  // xgetbv faults where the system does not allow it
        unsigned xcr0_high = 0;
        __asm__("xgetbv" : "=a"(f.xcr0), "=d"(xcr0_high) : "c"(0));
    }
    if (__get_cpuid_count(7, 0, &eax, &f.leaf7_ebx, &f.leaf7_ecx, &edx) == 0) {
        f.leaf7_ebx = f.leaf7_ecx = 0;
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &f.ext1_ecx, &edx) == 0) {
        f.ext1_ecx = 0;
    }
    return f;
}

#else

CpuFeatures cpu_features() { return {}; }

#endif

}  // namespace rangestats
