// What the processor offers beyond the baseline that every build assumes.
#pragma once

namespace rangestats {

// The processor's and the system's answers that decide the fast paths.
struct CpuFeatures {
    unsigned leaf1_ecx = 0;  // CPUID leaf 1, ECX
    unsigned leaf7_ebx = 0;  // CPUID leaf 7, sub-leaf 0, EBX (0 where there is no leaf 7)
    unsigned leaf7_ecx = 0;  // ... and ECX
    unsigned xcr0 = 0;       // the state the system saves (0 where it does not say: no OSXSAVE)
    unsigned ext1_ecx = 0;   // CPUID leaf 0x80000001, ECX
};

// The bits asked for, as the processor manuals number them.
inline constexpr unsigned kOsxsave = 1U << 27U;     // leaf 1 ECX: XCR0 can be read
inline constexpr unsigned kPopcnt = 1U << 23U;      // leaf 1 ECX
inline constexpr unsigned kAvx = 1U << 28U;         // leaf 1 ECX
inline constexpr unsigned kPrefetchw = 1U << 8U;    // leaf 0x80000001 ECX: PREFETCHW
inline constexpr unsigned kAvx2Ebx = 1U << 5U       // AVX2
                                     | 1U << 3U     // BMI1
                                     | 1U << 8U;    // BMI2
inline constexpr unsigned kLeaf7Ebx = 1U << 16U     // AVX512F
                                      | 1U << 17U   // AVX512DQ
                                      | 1U << 8U    // BMI2
                                      | 1U << 30U   // AVX512BW
                                      | 1U << 31U;  // AVX512VL
inline constexpr unsigned kLeaf7Ecx = 1U << 1U      // AVX512VBMI
                                      | 1U << 6U;   // AVX512VBMI2
// The system must save the upper halves of the vector registers for AVX2:
// SSE and AVX state.
inline constexpr unsigned kYmmState = 0x6;
// ... and for AVX-512 the opmask and all 512 bits of every vector register
// too: ZMM0-15 upper halves, ZMM16-31.
inline constexpr unsigned kVectorState = 0xe6;

// Whether these answers let --all use its AVX-512 paths (F, BW, DQ, VL,
// VBMI, VBMI2, with POPCNT and BMI2, and the vector state saved).
constexpr bool avx512_usable(const CpuFeatures& f) {
    return (f.leaf1_ecx & (kOsxsave | kPopcnt)) == (kOsxsave | kPopcnt) &&
           (f.xcr0 & kVectorState) == kVectorState && (f.leaf7_ebx & kLeaf7Ebx) == kLeaf7Ebx &&
           (f.leaf7_ecx & kLeaf7Ecx) == kLeaf7Ecx;
}

// Whether they let it use its AVX2 paths (AVX2, with AVX, POPCNT, BMI1 and
// BMI2, and the YMM state saved).
constexpr bool avx2_usable(const CpuFeatures& f) {
    constexpr unsigned kLeaf1 = kOsxsave | kPopcnt | kAvx;
    return (f.leaf1_ecx & kLeaf1) == kLeaf1 && (f.xcr0 & kYmmState) == kYmmState &&
           (f.leaf7_ebx & kAvx2Ebx) == kAvx2Ebx;
}

// Whether the processor says it has PREFETCHW, which the AVX2 reader of
// pairs then uses (scan_avx2.hpp).
constexpr bool prefetchw_usable(const CpuFeatures& f) { return (f.ext1_ecx & kPrefetchw) != 0; }

static_assert(avx512_usable({kOsxsave | kPopcnt, kLeaf7Ebx, kLeaf7Ecx, kVectorState}));
static_assert(!avx512_usable({kPopcnt, kLeaf7Ebx, kLeaf7Ecx, kVectorState}));
static_assert(avx2_usable({kOsxsave | kPopcnt | kAvx, kAvx2Ebx, 0, kYmmState}));
static_assert(!avx2_usable({kOsxsave | kPopcnt | kAvx, kAvx2Ebx, 0, 0x2}));

// The answers of this processor and system: none in a portable build, nor
// off x86-64. Asked of the processor each time: call it once.
CpuFeatures cpu_features();

}  // namespace rangestats
