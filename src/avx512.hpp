// What the files of AVX-512 paths share: the intrinsics, and the target
// given to each of their functions, which is what the processor check of
// cpu.hpp asks for (F, BW, DQ, VL, VBMI, VBMI2, with POPCNT and BMI2).
// Included by those files alone, after their standard headers.
#pragma once

#include "isa.hpp"

#ifdef RANGESTATS_SSE2
// GCC 12 takes the self-initialised undefined vectors of its AVX-512
// headers for uninitialised variables (a false warning).
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "target_region.hpp"

#define RANGESTATS_AVX512_FEATURES "avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi2"
#define RANGESTATS_AVX512_TARGET gnu::target(RANGESTATS_AVX512_FEATURES)

namespace rangestats {

// The magnitudes of four numbers, one in each 128-bit lane (both its 64-bit
// halves), from their digits less '0', right-aligned in the lane with zeros
// before them: joined into 2-digit numbers, 4, 8, then the two halves.
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline __m512i magnitudes(__m512i v) {
    const __m512i v2 = _mm512_maddubs_epi16(v, _mm512_set1_epi16(0x010a));
    const __m512i v4 = _mm512_madd_epi16(v2, _mm512_set1_epi32(0x00010064));
    const __m512i v8 = _mm512_madd_epi16(_mm512_packus_epi32(v4, v4), _mm512_set1_epi32(0x00012710));
    return _mm512_add_epi64(_mm512_mul_epu32(v8, _mm512_set1_epi64(100000000)), _mm512_srli_epi64(v8, 32));
}

}  // namespace rangestats
#endif
