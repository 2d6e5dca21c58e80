#include "scan_avx2.hpp"

#include <array>
#include <bit>
#include <cstdint>

#include "avx2.hpp"
#include "isa.hpp"
#include "pair_digits.hpp"
#include "window_shape.hpp"

namespace rangestats {

#ifdef RANGESTATS_SSE2

namespace {

// The masks of the 32 bytes at p: '0'-'9' moved to -128 to -119, \t-\r to
// -128 to -124, so that one signed compare finds each.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline ByteMasks masks32(const char* p) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const std::uint32_t minus = equal_bits32(bytes, '-');
    return {range_bits32(bytes, 0x80 - '0', -118),
            range_bits32(bytes, 0x80 - '\t', -123) | equal_bits32(bytes, ' '), minus,
            minus | equal_bits32(bytes, '+'), equal_bits32(bytes, '\n')};
}

[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline ByteMasks masks(const char* p) {
    const ByteMasks low = masks32(p);
    const ByteMasks high = masks32(p + 32);
    return {join(static_cast<std::uint32_t>(low.digits), static_cast<std::uint32_t>(high.digits)),
            join(static_cast<std::uint32_t>(low.spaces), static_cast<std::uint32_t>(high.spaces)),
            join(static_cast<std::uint32_t>(low.minus), static_cast<std::uint32_t>(high.minus)),
            join(static_cast<std::uint32_t>(low.signs), static_cast<std::uint32_t>(high.signs)),
            join(static_cast<std::uint32_t>(low.line_ends), static_cast<std::uint32_t>(high.line_ends))};
}

// Where a number of a window ends (its last digit's next byte), how many
// digits it has, and whether it is negative (0 or 1).
struct Number {
    unsigned end;
    unsigned digits;
    unsigned negative;
};

// Takes the next number from the window's first digits and ends; `minus`
// holds the '-' signs one byte on, at the digits they precede. Past the
// last number, a phantom of no digits at byte 64, whose value is 0.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline Number next_number(std::uint64_t& firsts,
                                                                         std::uint64_t& ends,
                                                                         std::uint64_t minus) {
    const auto first = static_cast<unsigned>(std::countr_zero(firsts));
    const auto end = static_cast<unsigned>(std::countr_zero(ends));
    firsts &= firsts - 1;
    ends &= ends - 1;
    return {end, end - first, static_cast<unsigned>(minus >> (first & 63U)) & 1U};
}

// For each four signs (bit k set: number k of two pairs is negative), the
// 64-bit lane masks that negate those numbers.
alignas(32) constexpr std::array<std::array<std::int64_t, 4>, 16> kNegate = [] {
    std::array<std::array<std::int64_t, 4>, 16> negate{};
    for (unsigned signs = 0; signs < 16; ++signs) {
        for (unsigned k = 0; k < 4; ++k) {
            negate[signs][k] = (signs >> k & 1U) != 0 ? -1 : 0;
        }
    }
    return negate;
}();

// The digits of two numbers, one in each 128-bit lane, as digits_ending_at
// places them.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i digits_of_two(const char* p, Number low,
                                                                            Number high) {
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + high.end - 16),
                                              reinterpret_cast<const __m128i*>(p + low.end - 16));
    const __m256i keep = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kKeepLast.data() + high.digits),
                                             reinterpret_cast<const __m128i*>(kKeepLast.data() + low.digits));
    return _mm256_and_si256(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')), keep);
}

// Two pairs (the numbers a, b, a', b') converted together, by the steps of
// magnitudes_of_twos in each 128-bit lane, the two digits first joined by
// one multiply-add of bytes, and signed; `wrong` gains the lanes of those
// out of range (as fits finds them).
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m128i two_pairs(const char* p, Number a, Number b,
                                                                        Number a2, Number b2,
                                                                        __m256i& wrong) {
    const __m256i ten_one = _mm256_set1_epi16(0x010a);  // the earlier digit, in the low byte, times 10
    const __m256i hundred = _mm256_set1_epi32(0x00010064);
    const __m256i aa2 = _mm256_maddubs_epi16(digits_of_two(p, a, a2), ten_one);
    const __m256i bb2 = _mm256_maddubs_epi16(digits_of_two(p, b, b2), ten_one);
    // Each lane: a's four 4-digit numbers, then b's.
    const __m256i ab4 = _mm256_packs_epi32(_mm256_madd_epi16(aa2, hundred), _mm256_madd_epi16(bb2, hundred));
    const __m256i ab8 = _mm256_madd_epi16(ab4, _mm256_set1_epi32(0x00012710));
    const __m256i magnitude =
        _mm256_add_epi64(_mm256_mul_epu32(ab8, _mm256_set1_epi32(100000000)), _mm256_srli_epi64(ab8, 32));
    const __m256i negate = _mm256_load_si256(reinterpret_cast<const __m256i*>(
        kNegate[a.negative | b.negative << 1U | a2.negative << 2U | b2.negative << 3U].data()));
    const __m256i limit = _mm256_sub_epi64(_mm256_set1_epi64x(kLeastMagnitude - 1), negate);
    wrong = _mm256_or_si256(wrong, _mm256_cmpgt_epi64(magnitude, limit));
    const __m256i value = _mm256_sub_epi64(_mm256_xor_si256(magnitude, negate), negate);
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(value, _mm256_set_epi32(7, 5, 3, 1, 6, 4, 2, 0)));
}

// The pairs of a window that read_window would take, when the window has
// the usual shape (window_shape.hpp); a window of any other shape is left
// to read_window. The numbers are placed from the masks and converted two
// pairs at a time (an odd last one beside a phantom pair), their range
// checked after the last: no branch on the bytes but the loop's
// (read_window's check of each pair as it goes is what the SSE2 path pays;
// docs/performance.md).
template <Pairs kPairs>
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline std::size_t read_window_in(const char* p, Pair* out,
                                                                                 std::size_t max,
                                                                                 Window& taken) {
    const ByteMasks m = masks(p);
    // Made here as one register (an empty asm), where gcc kept its halves
    // apart, spilled one and read it back with the other as 8 bytes: each
    // window waited for the store, and --all took 1.27 times as long.
    std::uint64_t minus = m.minus << 1U;
    __asm__("" : "+r"(minus));
    const Shape shape = window_shape<kPairs>(m, max);
    if (shape.pairs == 0) {
        return read_window(p, kPairs, out, max, taken);
    }
    const std::uint64_t signed_words = shape.words & m.signs;
    std::uint64_t firsts = (shape.words ^ signed_words) | signed_words << 1U;
    std::uint64_t ends = shape.ends;
    __m256i wrong = _mm256_setzero_si256();
    for (std::size_t i = 0; i < shape.pairs; i += 2) {
        const Number a = next_number(firsts, ends, minus);
        const Number b = next_number(firsts, ends, minus);
        const Number a2 = next_number(firsts, ends, minus);
        const Number b2 = next_number(firsts, ends, minus);
        const __m128i two = two_pairs(p, a, b, a2, b2, wrong);
        if (i + 1 < shape.pairs) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), two);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), two);
        }
    }
    if (_mm256_testz_si256(wrong, wrong) == 0) {
        return read_window(p, kPairs, out, max, taken);
    }
    taken.used = shape.used;
    taken.last_word = shape.last_word;
    taken.lines = line_ends_before(m.line_ends, shape.used);
    return shape.pairs;
}

}  // namespace

RANGESTATS_BEGIN_TARGET(RANGESTATS_AVX2_FEATURES)
namespace {
#include "windows_loop.inl"
}  // namespace

std::size_t read_windows_avx2(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                              Window& taken) {
    return read_windows_of<false>(p, len, form, out, max, taken);
}

std::size_t read_windows_avx2_prefetching(const char* p, std::size_t len, Pairs form, Pair* out,
                                          std::size_t max, Window& taken) {
    return read_windows_of<true>(p, len, form, out, max, taken);
}
RANGESTATS_END_TARGET

#endif

}  // namespace rangestats
