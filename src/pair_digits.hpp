// The magnitudes of a pair's two numbers from their digits, with SSE2,
// which every x86-64 processor has: shared by the window readers, each
// inlining it, and by the AVX2 reader of plain records.
#pragma once

#include "isa.hpp"

#ifdef RANGESTATS_SSE2

#include <emmintrin.h>

#include <array>
#include <cstdint>

namespace rangestats {

// The magnitudes of the two integers of a pair.
struct Magnitudes {
    std::uint64_t a;
    std::uint64_t b;
};

// Sixteen zero bytes, then sixteen 0xff: the 16 bytes at kKeepLast + n keep
// the last n bytes of a vector.
inline constexpr std::array<unsigned char, 32> kKeepLast = [] {
    std::array<unsigned char, 32> keep{};
    for (std::size_t i = 16; i < keep.size(); ++i) {
        keep[i] = 0xff;
    }
    return keep;
}();

// The values of the n digits that end at `end` (n <= 16), one a byte, in the
// 16 bytes that end there; the bytes before them zero.
[[gnu::always_inline]] inline __m128i digits_ending_at(const char* end, unsigned n) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepLast.data() + n));
    return _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), keep);
}

// Both integers' magnitudes from their 2-digit numbers (16-bit lanes, as
// magnitudes makes them): joined into 4, into 8 (a and b together), into 16.
[[gnu::always_inline]] inline Magnitudes magnitudes_of_twos(__m128i a2, __m128i b2) {
    const __m128i hundred = _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100);
    const __m128i ab4 = _mm_packs_epi32(_mm_madd_epi16(a2, hundred), _mm_madd_epi16(b2, hundred));
    const __m128i ab8 = _mm_madd_epi16(ab4, _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
    // Lanes 0 and 2 hold the first eight digits of a and b, lanes 1 and 3 the last eight.
    const __m128i ab = _mm_add_epi64(_mm_mul_epu32(ab8, _mm_set1_epi32(100000000)), _mm_srli_epi64(ab8, 32));
    return {static_cast<std::uint64_t>(_mm_cvtsi128_si64(ab)),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(ab, ab)))};
}

// Both integers' magnitudes at once, by the steps of value_of: digits joined
// into 2-digit numbers, then as magnitudes_of_twos joins them.
[[gnu::always_inline]] inline Magnitudes magnitudes(const char* a_end, unsigned a_digits, const char* b_end,
                                                    unsigned b_digits) {
    const __m128i a = digits_ending_at(a_end, a_digits);
    const __m128i b = digits_ending_at(b_end, b_digits);
    // 16-bit lanes, the earlier digit in the low byte.
    const __m128i ten = _mm_set1_epi16(10);
    const __m128i low_byte = _mm_set1_epi16(0xff);
    return magnitudes_of_twos(
        _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(a, low_byte), ten), _mm_srli_epi16(a, 8)),
        _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(b, low_byte), ten), _mm_srli_epi16(b, 8)));
}

}  // namespace rangestats

#endif
