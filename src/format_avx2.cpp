#include "format_avx2.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "avx2.hpp"
#include "fdio.hpp"
#include "isa.hpp"
#include "record_writer.hpp"
#include "text.hpp"

namespace rangestats {

#ifdef RANGESTATS_SSE2

namespace {

// Row f, as a shuffle, moves a number whose first digit (as digits_of_four
// lays it out) is byte f to the start of its lane: its digits, bytes f to
// 15, then its separator (byte 0), then zeros. Rows 0 to 5 are not used.
alignas(16) constexpr std::array<std::array<std::uint8_t, 16>, 16> kPlace = [] {
    std::array<std::array<std::uint8_t, 16>, 16> place{};
    for (std::size_t first = 0; first < place.size(); ++first) {
        for (std::size_t i = 0; i < 16; ++i) {
            const std::size_t digits = 16 - first;
            place[first][i] = static_cast<std::uint8_t>(i < digits ? first + i : i == digits ? 0 : 0x80);
        }
    }
    return place;
}();

// k in every 16-bit lane, hidden from the compiler so that a multiply by
// it stays one multiply: gcc turns those by 100 and 2559 into chains of
// shifts and adds, which lengthen the path from a number to its stores
// (BM_AnswerPairs with AVX2: 0.93 of the time, docs/performance.md).
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i multiplier(std::int16_t k) {
    __m256i v = _mm256_set1_epi16(k);
    __asm__("" : "+x"(v));
    return v;
}

// Each 16-bit part x below 100 as its two digits, a byte each: with
// tens = x / 10 (x * 6554 >> 16 there), x * 256 - tens * 2559 is the ones
// in the high byte and the tens in the low one.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i two_digits(__m256i parts) {
    const __m256i tens = _mm256_mulhi_epu16(parts, _mm256_set1_epi16(6554));
    return _mm256_sub_epi16(_mm256_slli_epi16(parts, 8), _mm256_mullo_epi16(tens, multiplier(2559)));
}

// Two vectors of digits_of_four.
struct DigitsOfFour {
    __m256i of[2];
};

// The ten decimal digits of four numbers below 2^32 (the low 32 bits of
// each 64-bit lane of v), leading zeros too, as characters in bytes 6 to 15
// of a 128-bit lane each: numbers 0 and 2 in the lanes of the first vector,
// 1 and 3 in those of the second; bytes 0 to 5 are `filler`'s (the
// separator after the number in byte 0), which also holds the '0' added to
// each digit. Each is cut into v / 10^8 (below 43) and two parts below
// 10^4 (from v / 10^8 and v / 10^4, each taken from v itself), those into
// parts below 100, and those into two digits: four numbers a vector at every
// step.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline DigitsOfFour digits_of_four(__m256i v, __m256i filler) {
    const __m256i hi = _mm256_srli_epi64(_mm256_mul_epu32(v, _mm256_set1_epi64x(0x55E63B89)), 57);
    const __m256i above4 = _mm256_srli_epi64(_mm256_mul_epu32(v, _mm256_set1_epi64x(0xD1B71759)), 45);
    const __m256i abcd = _mm256_sub_epi64(above4, _mm256_mul_epu32(hi, _mm256_set1_epi64x(10000)));
    const __m256i efgh = _mm256_sub_epi64(v, _mm256_mul_epu32(above4, _mm256_set1_epi64x(10000)));
    // abcd, efgh in 32 bits each; x / 100 = x * 5243 >> 19 below 10^4.
    const __m256i fours = _mm256_or_si256(abcd, _mm256_slli_epi64(efgh, 32));
    const __m256i ab_ef = _mm256_srli_epi16(_mm256_mulhi_epu16(fours, _mm256_set1_epi16(5243)), 3);
    const __m256i cd_gh = _mm256_sub_epi16(fours, _mm256_mullo_epi16(ab_ef, multiplier(100)));
    const __m256i twos = _mm256_or_si256(ab_ef, _mm256_slli_epi32(cd_gh, 16));
    const __m256i last8 = two_digits(twos);
    const __m256i first2 = two_digits(_mm256_slli_epi64(hi, 48));  // in bytes 6 and 7
    return {{_mm256_or_si256(_mm256_unpacklo_epi64(first2, last8), filler),
             _mm256_or_si256(_mm256_unpackhi_epi64(first2, last8), filler)}};
}

// The filler of digits_of_four: the separator after the number of each
// lane, and the zeros' '0'.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i filler(char after_first, char after_second) {
    return _mm256_setr_epi8(after_first, 0, 0, 0, 0, 0, '0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
                            after_second, 0, 0, 0, 0, 0, '0', '0', '0', '0', '0', '0', '0', '0', '0', '0');
}

// Writes the two numbers of `digits` (one in each lane, as digits_of_four
// lays them out) at out without their leading zeros, each after a minus
// where it is asked and followed by its separator; returns the end. Each
// lane is moved down past its zeros by a shuffle and stored whole (16
// bytes); a minus is stored in any case, and passed over where there is
// none.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline char* put_two(char* out, __m256i digits,
                                                                    bool x_minus = false,
                                                                    bool y_minus = false) {
    // A bit for each digit but the leading zeros, and for the last digit in
    // any case (bits 15 and 31, set again to tell the compiler that they
    // are); none for bytes 0 to 5, as no byte is above 127 (signed).
    const __m256i lead =
        _mm256_setr_epi8(127, 127, 127, 127, 127, 127, '0', '0', '0', '0', '0', '0', '0', '0', '0', 0, 127,
                         127, 127, 127, 127, 127, '0', '0', '0', '0', '0', '0', '0', '0', '0', 0);
    const auto kept =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(digits, lead))) | 0x80008000U;
    // The byte of each one's first digit, 6 to 15.
    const unsigned x_first = _tzcnt_u32(kept);
    const unsigned y_first = _tzcnt_u32(kept >> 16U);
    const __m256i place = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kPlace[y_first].data()),
                                              reinterpret_cast<const __m128i*>(kPlace[x_first].data()));
    const __m256i moved = _mm256_shuffle_epi8(digits, place);
    *out = '-';
    out += x_minus ? 1 : 0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(moved));
    out += 17 - x_first;
    *out = '-';
    out += y_minus ? 1 : 0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(moved, 1));
    return out + 17 - y_first;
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

// Four pairs (a and b of each in 32 bits, in ab) and their figures as
// digits_of_four takes them: even and odd of pairs 0 and 1 in even_odd[0]
// (e0, e1, o0, o1), of pairs 2 and 3 in even_odd[1]; div3_not7 and largest
// the same way.
struct FourAnswers {
    __m256i ab;
    __m256i even_odd[2];
    __m256i div3_largest[2];
};

[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline FourAnswers answers_of_four(const Pair* pairs) {
    const __m256i ab = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs));
    const __m256i split = _mm256_permutevar8x32_epi32(ab, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const FourFigures f = figures_of_four(_mm256_castsi256_si128(split), _mm256_extracti128_si256(split, 1));
    return {ab,
            {_mm256_permute2x128_si256(f.even, f.odd, 0x20), _mm256_permute2x128_si256(f.even, f.odd, 0x31)},
            {_mm256_permute2x128_si256(f.div3_not7, f.largest, 0x20),
             _mm256_permute2x128_si256(f.div3_not7, f.largest, 0x31)}};
}

// The figures of the first n pairs (n a multiple of four), four at a time
// and in turn; each four's are worked out when the four before them are
// taken, so that their long path to the stores overlaps the writing of
// those (BM_AnswerPairs with AVX2: 0.75 of the time for reports, 0.92 for
// rows).
class FoursAhead {
public:
    [[RANGESTATS_AVX2_TARGET, gnu::always_inline]] FoursAhead(const Pair* pairs, std::size_t n)
        : pairs_(pairs), n_(n), next_(n > 0 ? answers_of_four(pairs) : FourAnswers{}) {}

    // The figures of pairs i to i + 3, i the next multiple of four.
    [[RANGESTATS_AVX2_TARGET, gnu::always_inline]] FourAnswers take(std::size_t i) {
        const FourAnswers now = next_;
        if (i + 4 < n_) {
            next_ = answers_of_four(pairs_ + i + 4);
        }
        return now;
    }

private:
    const Pair* pairs_;
    std::size_t n_;
    FourAnswers next_;
};

// The magnitudes of a and b of pairs 2h and 2h + 1 of ab, as digits_of_four
// takes them (a0, a1, b0, b1).
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline __m256i pair_magnitudes(__m256i ab, int h) {
    const __m256i at = _mm256_add_epi32(_mm256_setr_epi32(0, 0, 2, 0, 1, 0, 3, 0), _mm256_set1_epi32(4 * h));
    return _mm256_and_si256(_mm256_permutevar8x32_epi32(_mm256_abs_epi32(ab), at),
                            _mm256_set1_epi64x(0xFFFFFFFF));
}

// The answers of four pairs written at out; returns the end.
template <bool kRow>
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline char* put_four(char* out, const FourAnswers& answers,
                                                                     char sep) {
    const __m256i ab = answers.ab;
    const __m256i between = filler(sep, sep);
    const __m256i last = filler(kRow ? sep : '\n', '\n');
    // The signs of a and b of each pair: bits 2j and 2j + 1.
    const auto negative = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ab)));
    for (unsigned h = 0; h < 2; ++h) {
        const auto even_odd = digits_of_four(answers.even_odd[h], between);
        const auto div3_largest = digits_of_four(answers.div3_largest[h], last);
        const auto a_b =
            kRow ? digits_of_four(pair_magnitudes(ab, static_cast<int>(h)), between) : DigitsOfFour{};
        for (unsigned j = 0; j < 2; ++j) {
            if constexpr (kRow) {
                const unsigned signs = negative >> (4 * h + 2 * j);
                out = put_two(out, a_b.of[j], (signs & 1U) != 0, (signs & 2U) != 0);
            }
            out = put_two(out, even_odd.of[j]);
            out = put_two(out, div3_largest.of[j]);
        }
    }
    return out;
}

// The answers of the first n pairs, n a multiple of four, written at out;
// returns the end.
template <bool kRow>
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline char* put_fours(char* out, const Pair* pairs,
                                                                      std::size_t n, char sep) {
    FoursAhead fours(pairs, n);
    for (std::size_t i = 0; i < n; i += 4) {
        out = put_four<kRow>(out, fours.take(i), sep);
    }
    return out;
}

}  // namespace

// The loop of write_answers, written again: the writers above can only be
// inlined into a function compiled for AVX2. The last pairs, fewer than
// four, are answered by write_answers.
[[RANGESTATS_AVX2_TARGET]] char* write_answers_avx2(char* out, std::span<const Pair> pairs, Layout layout) {
    const char sep = separator(layout);
    const std::size_t fours = pairs.size() / 4 * 4;
    out = layout == Layout::report ? put_fours<false>(out, pairs.data(), fours, sep)
                                   : put_fours<true>(out, pairs.data(), fours, sep);
    return write_answers(out, pairs.subspan(fours), layout);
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
                                                                       __m256i even_odd,
                                                                       __m256i div3_largest) {
    if (text.begin == text.end) {
        return out + copy_to(out, kLineEnd);
    }
    out = put_text(out, texts + text.begin, text.end - text.begin);
    *out++ = delimiter;
    out = put_two(out, even_odd);
    out = put_two(out, div3_largest) - 1;  // then kLineEnd
    return out + copy_to(out, kLineEnd);
}

// Four records, with their figures.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline char* put_four_records(
    char* out, const FourAnswers& answers, const Field* text_at, const char* texts, char delimiter) {
    const __m256i between = filler(delimiter, delimiter);
    const __m256i last = filler(delimiter, '\n');
    for (unsigned h = 0; h < 2; ++h) {
        const auto even_odd = digits_of_four(answers.even_odd[h], between);
        const auto div3_largest = digits_of_four(answers.div3_largest[h], last);
        for (unsigned j = 0; j < 2; ++j) {
            out = put_record(out, text_at[2 * h + j], texts, delimiter, even_odd.of[j], div3_largest.of[j]);
        }
    }
    return out;
}

}  // namespace

// write_records' loop, with the figures of four records at a time
// (FoursAhead); the last records, fewer than four, are written by
// write_records.
[[RANGESTATS_AVX2_TARGET]] char* write_records_avx2(char* out, std::span<const Pair> pairs,
                                                    const Field* text_at, const char* texts, char delimiter) {
    const std::size_t n = pairs.size() / 4 * 4;
    FoursAhead fours(pairs.data(), n);
    for (std::size_t i = 0; i < n; i += 4) {
        out = put_four_records(out, fours.take(i), text_at + i, texts, delimiter);
    }
    return write_records(out, pairs.subspan(n), text_at + n, texts, delimiter);
}

#endif

}  // namespace rangestats
