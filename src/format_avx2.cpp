#include "format_avx2.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "avx2.hpp"
#include "delimited.hpp"
#include "records.hpp"
#include "text.hpp"

namespace rangestats {

#ifdef RANGESTATS_SSE2

namespace {

// 0 to 15, then sixteen 0x80: the 16 bytes at kShiftDown + k, as a shuffle,
// move the bytes of a lane k places down, zeros after them.
alignas(32) constexpr std::array<std::uint8_t, 32> kShiftDown = [] {
    std::array<std::uint8_t, 32> shift{};
    for (std::size_t i = 0; i < shift.size(); ++i) {
        shift[i] = static_cast<std::uint8_t>(i < 16 ? i : 0x80);
    }
    return shift;
}();

// The ten decimal digits of two numbers below 2^32 (the low 32 bits of
// each lane of v), as characters in bytes 6 to 15 of the lane, leading
// zeros too, and '0' in bytes 0 to 5. Each is cut into v / 10^8 (below
// 43) and two parts below 10^4; a part's digit of place k is
// (4 * part * by_k) >> 16, then * then_k >> 16, less ten times the digit
// before it: the steps of format_avx512.cpp on 16-bit lanes.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i ten_digits(__m256i v) {
    const __m256i hi = _mm256_srli_epi64(_mm256_mul_epu32(v, _mm256_set1_epi64x(0x55E63B89)), 57);
    const __m256i lo = _mm256_sub_epi64(v, _mm256_mul_epu32(hi, _mm256_set1_epi64x(100000000)));
    const __m256i abcd = _mm256_srli_epi64(_mm256_mul_epu32(lo, _mm256_set1_epi64x(0xD1B71759)), 45);
    const __m256i efgh = _mm256_sub_epi64(lo, _mm256_mul_epu32(abcd, _mm256_set1_epi64x(10000)));
    // 4 * abcd in words 0-3, 4 * efgh in words 4-7 of each lane.
    const __m256i quad = _mm256_slli_epi64(_mm256_unpacklo_epi16(abcd, efgh), 2);
    const __m256i pairs = _mm256_unpacklo_epi16(quad, quad);
    const __m256i parts = _mm256_unpacklo_epi32(pairs, pairs);
    const __m256i q = _mm256_mulhi_epu16(
        _mm256_mulhi_epu16(parts, _mm256_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768,
                                                    8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768)),
        _mm256_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11,
                          1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768));
    const __m256i last8 =
        _mm256_sub_epi16(q, _mm256_slli_epi64(_mm256_mullo_epi16(q, _mm256_set1_epi16(10)), 16));
    // The two before them, tens * 205 >> 11 being hi / 10 below 69, in words 6 and 7.
    const __m256i tens = _mm256_srli_epi64(_mm256_mul_epu32(hi, _mm256_set1_epi64x(205)), 11);
    const __m256i ones = _mm256_sub_epi64(hi, _mm256_mul_epu32(tens, _mm256_set1_epi64x(10)));
    const __m256i first2 = _mm256_slli_si256(_mm256_or_si256(tens, _mm256_slli_epi64(ones, 16)), 12);
    return _mm256_or_si256(_mm256_packus_epi16(first2, last8), _mm256_set1_epi8('0'));
}

// Writes x and y (below 2^32: the low 32 bits of the low 64 of each lane
// of xy) at out without their leading zeros, each after a minus where it is
// asked and followed by its separator; returns the end. Each lane is moved
// down past its zeros by a shuffle and stored whole (16 bytes); a minus is
// stored in any case, and passed over where there is none.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline char* put_two(char* out, __m256i xy, char after_x,
                                                                    char after_y, bool x_minus = false,
                                                                    bool y_minus = false) {
    const __m256i digits = ten_digits(xy);
    const auto zeros =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(digits, _mm256_set1_epi8('0'))));
    // The leading zeros of each, up to nine: its last digit is kept.
    const auto x_zeros = static_cast<unsigned>(std::countr_zero(~(zeros >> 6U) | 0x200U));
    const auto y_zeros = static_cast<unsigned>(std::countr_zero(~(zeros >> 22U) | 0x200U));
    const __m256i shift =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kShiftDown.data() + 6 + y_zeros),
                            reinterpret_cast<const __m128i*>(kShiftDown.data() + 6 + x_zeros));
    const __m256i moved = _mm256_shuffle_epi8(digits, shift);
    *out = '-';
    out += x_minus ? 1 : 0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(moved));
    out += 10 - x_zeros;
    *out++ = after_x;
    *out = '-';
    out += y_minus ? 1 : 0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(moved, 1));
    out += 10 - y_zeros;
    *out++ = after_y;
    return out;
}

// The figures of four pairs, each a 64-bit lane: even, odd, div3_not7 and
// largest. Worked out in double precision, where AVX2 has the floor and the
// 64-bit shifts that the integers would need are missing: x / m for the
// multiples of m up to x is floor((x + 1/2) * (1/m)), exact as (x + 1/2) / m
// lies at least 1/(2m) from an integer and |x| <= 2^31 keeps the error of
// 1/m's rounding below 2^-20. A figure (0 to 2^32) is then the low bits of
// itself plus 2^52.
struct FourFigures {
    __m256i even;
    __m256i odd;
    __m256i div3_not7;
    __m256i largest;
};

[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256d multiples_up_to(__m256d x, double m) {
    return _mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(x, _mm256_set1_pd(0.5)), _mm256_set1_pd(1.0 / m)));
}

[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i integers(__m256d figure) {
    const __m256d two_52 = _mm256_set1_pd(4503599627370496.0);
    return _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(figure, two_52)), _mm256_castpd_si256(two_52));
}

[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline FourFigures figures_of_four(__m128i a, __m128i b) {
    const __m256d hi = _mm256_cvtepi32_pd(b);
    const __m256d below = _mm256_sub_pd(_mm256_cvtepi32_pd(a), _mm256_set1_pd(1.0));
    const __m256d counted = _mm256_cmp_pd(below, hi, _CMP_LT_OQ);  // not empty: a <= b
    const __m256d even =
        _mm256_and_pd(counted, _mm256_sub_pd(multiples_up_to(hi, 2.0), multiples_up_to(below, 2.0)));
    const __m256d odd = _mm256_and_pd(counted, _mm256_sub_pd(_mm256_sub_pd(hi, below), even));
    const __m256d div3_not7 = _mm256_and_pd(
        counted, _mm256_sub_pd(_mm256_sub_pd(multiples_up_to(hi, 3.0), multiples_up_to(below, 3.0)),
                               _mm256_sub_pd(multiples_up_to(hi, 21.0), multiples_up_to(below, 21.0))));
    const __m256d largest = _mm256_max_pd(_mm256_max_pd(even, odd), div3_not7);
    return {integers(even), integers(odd), integers(div3_not7), integers(largest)};
}

// The figures of four pairs as put_two takes them: of pair j, even and odd
// in firsts(j), div3_not7 and largest in seconds(j), each brought to the low
// 64 bits of a 128-bit lane.
struct FourAnswers {
    __m256i even_odd[2];
    __m256i div3_largest[2];

    [[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i firsts(unsigned j) const {
        return (j & 1U) == 0 ? even_odd[j / 2] : _mm256_srli_si256(even_odd[j / 2], 8);
    }
    [[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i seconds(unsigned j) const {
        return (j & 1U) == 0 ? div3_largest[j / 2] : _mm256_srli_si256(div3_largest[j / 2], 8);
    }
};

// The four pairs at `pairs` (a and b of each in 32 bits), as one vector.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i load_four(const Pair* pairs) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs));
}

[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline FourAnswers answers_of_four(__m256i ab) {
    const __m256i split = _mm256_permutevar8x32_epi32(ab, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const FourFigures f = figures_of_four(_mm256_castsi256_si128(split), _mm256_extracti128_si256(split, 1));
    return {{_mm256_permute2x128_si256(f.even, f.odd, 0x20), _mm256_permute2x128_si256(f.even, f.odd, 0x31)},
            {_mm256_permute2x128_si256(f.div3_not7, f.largest, 0x20),
             _mm256_permute2x128_si256(f.div3_not7, f.largest, 0x31)}};
}

// Four pairs answered at out; returns the end.
template <bool kRow>
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline char* put_four(char* out, const Pair* pairs, char sep) {
    const __m256i ab = load_four(pairs);
    const FourAnswers answers = answers_of_four(ab);
    const __m256i magnitudes = _mm256_abs_epi32(ab);
    for (unsigned j = 0; j < 4; ++j) {
        if constexpr (kRow) {
            const auto at = static_cast<int>(2 * j);
            const __m256i pair =
                _mm256_permutevar8x32_epi32(magnitudes, _mm256_setr_epi32(at, 0, 0, 0, at + 1, 0, 0, 0));
            out = put_two(out, pair, sep, sep, pairs[j].a < 0, pairs[j].b < 0);
        }
        out = put_two(out, answers.firsts(j), sep, sep);
        out = put_two(out, answers.seconds(j), kRow ? sep : '\n', '\n');
    }
    return out;
}

// x and y as put_two takes them.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i two(std::uint64_t x, std::uint64_t y) {
    return _mm256_set_epi64x(0, static_cast<long long>(y), 0, static_cast<long long>(x));
}

// The answer to p in `layout` at out; returns the end.
template <bool kRow>
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline char* put_answer(char* out, const Pair& p, char sep) {
    const Stats s = range_stats(p.a, p.b);
    if constexpr (kRow) {
        const auto magnitude = [](std::int32_t v) {
            return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        };
        out = put_two(out, two(magnitude(p.a), magnitude(p.b)), sep, sep, p.a < 0, p.b < 0);
    }
    out = put_two(out, two(static_cast<std::uint64_t>(s.even), static_cast<std::uint64_t>(s.odd)), sep, sep);
    return put_two(out, two(static_cast<std::uint64_t>(s.div3_not7), static_cast<std::uint64_t>(s.largest)),
                   kRow ? sep : '\n', '\n');
}

}  // namespace

// The loop of write_answers, written again: the writers above can only be
// inlined into a function compiled for AVX2.
[[RANGESTATS_AVX2_TARGET]] char* write_answers_avx2(char* out, std::span<const Pair> pairs, Layout layout) {
    const char sep = separator(layout);
    const bool row = layout != Layout::report;
    std::size_t i = 0;
    for (; i + 4 <= pairs.size(); i += 4) {
        out = row ? put_four<true>(out, &pairs[i], sep) : put_four<false>(out, &pairs[i], sep);
    }
    for (; i < pairs.size(); ++i) {
        out = row ? put_answer<true>(out, pairs[i], sep) : put_answer<false>(out, pairs[i], sep);
    }
    return out;
}

namespace {

// Copies the n bytes at `from` to out, 32 at a time (the last 32 overlapping
// those before, as do the 16 or 8 of a short text); neither reads nor
// stores past them. Returns the end.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline char* put_text(char* out, const char* from,
                                                                     std::size_t n) {
    if (n >= 32) {
        for (std::size_t i = 0; i + 32 < n; i += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n - 32)));
    } else if (n >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
    } else if (n >= 8) {
        std::memcpy(out, from, 8);
        std::memcpy(out + n - 8, from + n - 8, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = from[i];
        }
    }
    return out + n;
}

// A record's text, its delimiter and its figures, or a blank line's end.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline char* put_record(char* out, const Field& text,
                                                                       const char* texts, char delimiter,
                                                                       __m256i firsts, __m256i seconds) {
    if (text.begin == text.end) {
        return out + copy_to(out, kLineEnd);
    }
    out = put_text(out, texts + text.begin, text.end - text.begin);
    *out++ = delimiter;
    out = put_two(out, firsts, delimiter, delimiter);
    out = put_two(out, seconds, delimiter, '\n') - 1;  // then kLineEnd
    return out + copy_to(out, kLineEnd);
}

}  // namespace

// write_records' loop, with the figures of four records at a time.
[[RANGESTATS_AVX2_TARGET]] char* write_records_avx2(char* out, std::span<const Pair> pairs,
                                                    const Field* text_at, const char* texts, char delimiter) {
    std::size_t i = 0;
    for (; i + 4 <= pairs.size(); i += 4) {
        const FourAnswers answers = answers_of_four(load_four(&pairs[i]));
        for (unsigned j = 0; j < 4; ++j) {
            out = put_record(out, text_at[i + j], texts, delimiter, answers.firsts(j), answers.seconds(j));
        }
    }
    for (; i < pairs.size(); ++i) {
        const Stats s = range_stats(pairs[i].a, pairs[i].b);
        out = put_record(out, text_at[i], texts, delimiter,
                         two(static_cast<std::uint64_t>(s.even), static_cast<std::uint64_t>(s.odd)),
                         two(static_cast<std::uint64_t>(s.div3_not7), static_cast<std::uint64_t>(s.largest)));
    }
    return out;
}

#else

char* write_records_avx2(char* out, std::span<const Pair> pairs, const Field* text_at, const char* texts,
                         char delimiter) {
    return write_records(out, pairs, text_at, texts, delimiter);
}

char* write_answers_avx2(char* out, std::span<const Pair> pairs, Layout layout) {
    return write_answers(out, pairs, layout);
}

#endif

}  // namespace rangestats
