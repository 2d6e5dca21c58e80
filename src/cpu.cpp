#include "cpu.hpp"

#if defined(__x86_64__) && !defined(RANGESTATS_PORTABLE)
#include <cpuid.h>
#define RANGESTATS_CPUID 1
#endif

namespace rangestats {

#ifdef RANGESTATS_CPUID

// Asked of the processor itself: the C library's and the compiler's checks
// come with a start-up routine that every run would pay, a single answer's
// included (docs/performance.md).
bool avx512_available() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_POPCNT) == 0) {
        return false;
    }
    // The system must save the opmask and all 512 bits of every vector register.
    unsigned xcr0 = 0;
    unsigned xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    constexpr unsigned kVectorState = 0xe6;  // SSE, AVX, opmask, ZMM0-15 upper halves, ZMM16-31
    if ((xcr0 & kVectorState) != kVectorState || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    constexpr unsigned kEbx = bit_AVX512F | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL | bit_BMI2;
    constexpr unsigned kEcx = bit_AVX512VBMI | bit_AVX512VBMI2;
    return (ebx & kEbx) == kEbx && (ecx & kEcx) == kEcx;
}

#else

bool avx512_available() { return false; }

#endif

}  // namespace rangestats
