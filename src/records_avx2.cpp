#include "records_avx2.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "avx2.hpp"
#include "input_rules.hpp"
#include "isa.hpp"
#include "pair_digits.hpp"

namespace rangestats {

#ifdef RANGESTATS_SSE2

// Every function of the reader compiled for AVX2: the reader is included
// from records_windows.inl, as the SSE2 one is, within this region.
RANGESTATS_BEGIN_TARGET(RANGESTATS_AVX2_FEATURES)

namespace {

// The bytes of a 64-byte window equal to c, a bit each.
[[gnu::always_inline]] inline std::uint64_t equal_bits(const char* p, char c) {
    return join(equal_bits32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), c),
                equal_bits32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), c));
}

// The magnitudes of a pair's two fields at once, each field's digits in a
// vector of its own, checked and joined as the AVX2 pair reader joins them;
// all ones for both if a byte is not a digit (the pair is not taken then).
[[gnu::always_inline]] inline Magnitudes field_magnitudes(const char* a, const char* a_end, const char* b,
                                                          const char* b_end) {
    const __m128i a_digits = digits_ending_at(a_end, static_cast<unsigned>(a_end - a));
    const __m128i b_digits = digits_ending_at(b_end, static_cast<unsigned>(b_end - b));
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i above_nine = _mm_or_si128(_mm_subs_epu8(a_digits, nine), _mm_subs_epu8(b_digits, nine));
    if (_mm_testz_si128(above_nine, above_nine) == 0) {
        return {~0ULL, ~0ULL};
    }
    const __m128i ten_one = _mm_set1_epi16(0x010a);  // the earlier digit, in the low byte, times 10
    return magnitudes_of_twos(_mm_maddubs_epi16(a_digits, ten_one), _mm_maddubs_epi16(b_digits, ten_one));
}

#include "records_windows.inl"

}  // namespace

std::size_t read_rows_avx2(std::string_view bytes, const Columns& columns, std::span<Row> rows,
                           std::size_t& used) {
    return read_rows_in(bytes, columns, rows, used);
}

RANGESTATS_END_TARGET

#endif

}  // namespace rangestats
