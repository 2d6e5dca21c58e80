// What the files of AVX2 paths share: the intrinsics, and the target given
// to each of their functions, which is what the processor check of cpu.hpp
// asks for (AVX2, with POPCNT, BMI1 and BMI2). Included by those files
// alone, after their standard headers.
#pragma once

#include "isa.hpp"

#ifdef RANGESTATS_SSE2
#include <immintrin.h>

#include "target_region.hpp"

#define RANGESTATS_AVX2_FEATURES "avx2,popcnt,bmi,bmi2"
#define RANGESTATS_AVX2_TARGET gnu::target(RANGESTATS_AVX2_FEATURES)

namespace rangestats {

// The bytes of 32 equal to c, a bit each.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline std::uint32_t equal_bits32(__m256i bytes, char c) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
}

// The bytes of 32 whose values, plus `shift` with wrap-around, are signed
// less than `limit`: the bytes of a range moved to the least signed values.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline std::uint32_t range_bits32(__m256i bytes, int shift,
                                                                                 int limit) {
    const __m256i moved = _mm256_add_epi8(bytes, _mm256_set1_epi8(static_cast<char>(shift)));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(limit)), moved)));
}

// 64 bits from the masks of the two halves of a window.
constexpr std::uint64_t join(std::uint32_t low, std::uint32_t high) {
    return std::uint64_t{low} | std::uint64_t{high} << 32U;
}

}  // namespace rangestats
#endif
