#include "format_avx512.hpp"

#include <array>
#include <bit>
#include <cstdint>

#include "avx512.hpp"
#include "fdio.hpp"
#include "isa.hpp"
#include "record_writer.hpp"

namespace rangestats {

#ifdef RANGESTATS_SSE2

namespace {

// An answer's numbers are written from one vector of six: the four figures,
// then the magnitudes of a and b (for a table row). Each, below 2^32, has
// ten decimal digits with its leading zeros, which go in 16-bit lanes of two
// vectors: lanes 10n to 10n + 9 take those of number n, the first digit
// first; lanes 60 to 63 hold the separators.
constexpr unsigned kNumbers = 6;
constexpr unsigned kDigits = 10;
constexpr unsigned kSeparatorLane = kNumbers * kDigits;  // then: a blank, the gap, a line end, a minus

// Each number is cut into three parts, below 43, 10^4 and 10^4, packed in
// the 16-bit words 4n (hi), 4n + 1 (mid) and 4n + 2 (low) of a vector. A
// lane takes the word of its digit's part, and that digit is q mod 10 for
// q = part / 10^k, k being the digit's place in its part: made from 4 * part
// as ((4 * part * by) >> 16) * then >> 16, exact for parts below 10^4.
struct DigitLanes {
    std::array<std::uint16_t, 64> word{};
    std::array<std::uint16_t, 64> by{};
    std::array<std::uint16_t, 64> then{};
};

alignas(64) constexpr DigitLanes kDigitLanes = [] {
    // by and then for x / 10^k, k = 0 to 3.
    constexpr std::array<std::uint16_t, 4> by{32768, 13108, 5243, 8389};
    constexpr std::array<std::uint16_t, 4> then{1 << 15, 1 << 13, 1 << 11, 1 << 7};
    DigitLanes d;
    for (unsigned lane = 0; lane < kSeparatorLane; ++lane) {
        const unsigned digit = lane % kDigits;  // 0 the first
        const unsigned part = digit < 2 ? 0 : (digit + 2) / 4;
        const unsigned place = part == 0 ? 1 - digit : 4 * part + 1 - digit;
        d.word[lane] = static_cast<std::uint16_t>(4 * (lane / kDigits) + part);
        d.by[lane] = by[place];
        d.then[lane] = then[place];
    }
    return d;
}();

// The digits of the six numbers of v (each below 2^32, in its low 32 bits)
// as characters, with the separators: lanes 0-31 in the first vector, 32-63
// in the second.
struct Digits {
    __m512i first;
    __m512i second;
};

// The characters of the digits in lanes at to at + 31, from the packed parts.
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline __m512i digits_in_lanes(__m512i parts,
                                                                                std::size_t at) {
    const __m512i x = _mm512_permutexvar_epi16(_mm512_load_si512(kDigitLanes.word.data() + at), parts);
    const __m512i q = _mm512_mulhi_epu16(
        _mm512_mulhi_epu16(_mm512_slli_epi16(x, 2), _mm512_load_si512(kDigitLanes.by.data() + at)),
        _mm512_load_si512(kDigitLanes.then.data() + at));
    const __m512i tenths = _mm512_mulhi_epu16(q, _mm512_set1_epi16(6554));  // q / 10, for q < 10^4
    return _mm512_sub_epi16(_mm512_add_epi16(q, _mm512_set1_epi16('0')),
                            _mm512_mullo_epi16(tenths, _mm512_set1_epi16(10)));
}

// Each number of v (below 2^32, one a 64-bit lane) cut into its three
// parts, hi | mid << 16 | low << 32.
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline __m512i parts_of(__m512i v) {
    const __m512i hi = _mm512_srli_epi64(_mm512_mul_epu32(v, _mm512_set1_epi64(0x55E63B89)), 57);  // v / 10^8
    const __m512i lo = _mm512_sub_epi64(v, _mm512_mul_epu32(hi, _mm512_set1_epi64(100000000)));
    const __m512i mid =
        _mm512_srli_epi64(_mm512_mul_epu32(lo, _mm512_set1_epi64(0xD1B71759)), 45);  // lo / 10^4
    const __m512i low = _mm512_sub_epi64(lo, _mm512_mul_epu32(mid, _mm512_set1_epi64(10000)));
    return _mm512_ternarylogic_epi64(hi, _mm512_slli_epi64(mid, 16), _mm512_slli_epi64(low, 32), 0xFE);  // or
}

// The digits of the numbers whose parts are in the lanes of `parts`.
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline Digits digits_of_parts(__m512i parts,
                                                                               __m512i separators) {
    constexpr auto kSeparatorLanes = __mmask32{0xF} << (kSeparatorLane - 32);
    return {digits_in_lanes(parts, 0),
            _mm512_mask_mov_epi16(digits_in_lanes(parts, 32), kSeparatorLanes, separators)};
}

[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline Digits digits_of(__m512i v, __m512i separators) {
    return digits_of_parts(parts_of(v), separators);
}

// Where the bytes of a text come from when some of the numbers are laid out
// in a vector as fields: each an optional sign, ten digits and a separator.
// A byte's source is a byte of the two vectors of Digits, 0-127 (a lane's
// low byte: twice the lane). The masks mark, over the 64 bytes, each field's
// first and last digit, the digits and separators, and the signs.
struct alignas(64) Fields {
    std::array<std::uint8_t, 64> from{};
    std::uint64_t firsts = 0;
    std::uint64_t lasts = 0;
    std::uint64_t bytes = 0;
    std::uint64_t signs = 0;
};

// Separators, as lanes after kSeparatorLane.
constexpr unsigned kBlank = 0;
constexpr unsigned kGap = 1;
constexpr unsigned kLineEndLane = 2;
constexpr unsigned kMinus = 3;

constexpr std::uint8_t source(unsigned lane) { return static_cast<std::uint8_t>(2 * lane); }

constexpr Fields lay_out(unsigned first, unsigned count, bool signed_fields,
                         std::array<unsigned, 4> separators) {
    Fields f;
    f.from.fill(source(kSeparatorLane + kBlank));
    unsigned at = 0;
    for (unsigned field = 0; field < count; ++field) {
        if (signed_fields) {
            f.from[at] = source(kSeparatorLane + kMinus);
            f.signs |= std::uint64_t{1} << at;
            ++at;
        }
        f.firsts |= std::uint64_t{1} << at;
        f.lasts |= std::uint64_t{1} << (at + kDigits - 1);
        for (unsigned digit = 0; digit < kDigits; ++digit) {
            f.from[at + digit] = source(kDigits * (first + field) + digit);
        }
        f.from[at + kDigits] = source(kSeparatorLane + separators[field]);
        f.bytes |= ((std::uint64_t{1} << (kDigits + 1)) - 1) << at;
        at += kDigits + 1;
    }
    return f;
}

// The figures of an answer: "even odd div3_not7<gap>largest\n", numbers 0-3.
constexpr Fields kFigures = lay_out(0, 4, false, {kBlank, kBlank, kGap, kLineEndLane});
// The pair that starts a table row: "a b ", numbers 4 and 5.
constexpr Fields kPair = lay_out(4, 2, true, {kBlank, kBlank, 0, 0});

// The separators for Digits, the field separator and the gap given: lanes
// 60-63 are the top 64 bits of the second vector.
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline __m512i separators(char sep, char gap) {
    const std::uint64_t four = std::uint64_t{static_cast<unsigned char>(sep)} |
                               std::uint64_t{static_cast<unsigned char>(gap)} << 16U |
                               std::uint64_t{'\n'} << 32U | std::uint64_t{'-'} << 48U;
    return _mm512_set_epi64(static_cast<long long>(four), 0, 0, 0, 0, 0, 0, 0);
}

// Writes the numbers that `fields` lays out at out, with signs where
// `negative` has their bits; returns the end. The fields hold every digit,
// leading zeros too: those are dropped by one compression of the bytes kept.
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline char* put_fields(char* out, const Digits& d,
                                                                         const Fields& fields,
                                                                         std::uint64_t negative) {
    const __m512i laid_out =
        _mm512_permutex2var_epi8(d.first, _mm512_load_si512(fields.from.data()), d.second);
    // In each field, the digits from its first other than 0 (or its last
    // digit) on. With the last digit always counted, subtracting each field's
    // first bit borrows through the zeros before that digit and no further:
    // those are the bits that change.
    const std::uint64_t significant = _mm512_cmpneq_epi8_mask(laid_out, _mm512_set1_epi8('0')) | fields.lasts;
    const std::uint64_t keep =
        ((~(significant ^ (significant - fields.firsts)) | significant) & fields.bytes) |
        (fields.signs & negative);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, laid_out));
    return out + std::popcount(keep);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
}

// The figures of s, and for a table row the pair before them, written at
// out; returns the end. Inlined into the loop of write_answers_avx512,
// which passes the figures in registers: taken from a Stats just stored,
// the vector load would wait for those stores (docs/performance.md).
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline char* put_digits(char* out, const Digits& d, bool row,
                                                                         bool a_negative, bool b_negative) {
    if (row) {
        constexpr std::uint64_t a_sign = kPair.signs & (0 - kPair.signs);
        constexpr std::uint64_t b_sign = kPair.signs ^ a_sign;
        out = put_fields(out, d, kPair, (a_negative ? a_sign : 0) | (b_negative ? b_sign : 0));
    }
    return put_fields(out, d, kFigures, 0);
}

[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline char* put_answer(char* out, const Stats& s,
                                                                         const Pair* pair,
                                                                         __m512i separators) {
    const auto magnitude = [](std::int32_t v) { return v < 0 ? -std::int64_t{v} : std::int64_t{v}; };
    const bool row = pair != nullptr;
    const Digits d =
        digits_of(_mm512_set_epi64(0, 0, row ? magnitude(pair->b) : 0, row ? magnitude(pair->a) : 0,
                                   s.largest, s.div3_not7, s.odd, s.even),
                  separators);
    return put_digits(out, d, row, row && pair->a < 0, row && pair->b < 0);
}

// How many multiples of m (3 or 21) are at most x, less those at most
// -m * 2^31, in each 64-bit lane: as count_multiples, x shifted up by
// m * 2^31 for an unsigned division, done in double precision. It is exact:
// (x + 1/2) / m lies at least 1/(2m) from any integer, and x < 2^36 keeps
// the error below 2^-16.
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline __m512i multiples_up_to(__m512i x, std::uint32_t m) {
    const __m512d shifted =
        _mm512_cvtepi64_pd(_mm512_add_epi64(x, _mm512_set1_epi64(std::int64_t{m} << 31U)));
    return _mm512_cvttpd_epi64(_mm512_mul_pd(_mm512_add_pd(shifted, _mm512_set1_pd(0.5)),
                                             _mm512_set1_pd(1.0 / static_cast<double>(m))));
}

// range_stats of eight pairs at once, a and b in 64-bit lanes: the parts
// of each figure, for digits_of_parts.
struct EightFigures {
    __m512i even;
    __m512i odd;
    __m512i div3_not7;
    __m512i largest;
};

[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline EightFigures figures_of_eight(__m512i a, __m512i b) {
    const __m512i below_a = _mm512_sub_epi64(a, _mm512_set1_epi64(1));
    const __mmask8 empty = _mm512_cmplt_epi64_mask(b, a);
    const __m512i even = _mm512_maskz_sub_epi64(static_cast<__mmask8>(~empty), _mm512_srai_epi64(b, 1),
                                                _mm512_srai_epi64(below_a, 1));
    const __m512i odd =
        _mm512_maskz_sub_epi64(static_cast<__mmask8>(~empty), _mm512_sub_epi64(b, below_a), even);
    const __m512i div3_not7 = _mm512_maskz_sub_epi64(
        static_cast<__mmask8>(~empty), _mm512_sub_epi64(multiples_up_to(b, 3), multiples_up_to(below_a, 3)),
        _mm512_sub_epi64(multiples_up_to(b, 21), multiples_up_to(below_a, 21)));
    const __m512i largest = _mm512_max_epi64(_mm512_max_epi64(even, odd), div3_not7);
    return {parts_of(even), parts_of(odd), parts_of(div3_not7), parts_of(largest)};
}

// Eight pairs answered at out; returns the end. Their figures are worked
// out together, and each answer's parts then taken from lane j of each.
template <bool kRow>
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline char* put_eight(char* out, const Pair* pairs,
                                                                        __m512i separators) {
    const __m512i ab = _mm512_loadu_si512(pairs);
    const __m512i a = _mm512_srai_epi64(_mm512_slli_epi64(ab, 32), 32);
    const __m512i b = _mm512_srai_epi64(ab, 32);
    const EightFigures f = figures_of_eight(a, b);
    const __m512i a_parts = kRow ? parts_of(_mm512_abs_epi64(a)) : _mm512_setzero_si512();
    const __m512i b_parts = kRow ? parts_of(_mm512_abs_epi64(b)) : _mm512_setzero_si512();
    const auto a_negative = static_cast<unsigned>(_mm512_movepi64_mask(a));
    const auto b_negative = static_cast<unsigned>(_mm512_movepi64_mask(b));
    const __m512i lane_pairs = _mm512_set_epi64(8, 0, 8, 0, 8, 0, 8, 0);
    for (unsigned j = 0; j < 8; ++j) {
        // Lanes 0-5: the parts of answer j's even, odd, div3_not7, largest, |a|, |b|.
        const __m512i from = _mm512_add_epi64(lane_pairs, _mm512_set1_epi64(j));
        __m512i parts = _mm512_or_si512(_mm512_maskz_permutex2var_epi64(0x03, f.even, from, f.odd),
                                        _mm512_maskz_permutex2var_epi64(0x0c, f.div3_not7, from, f.largest));
        if constexpr (kRow) {
            parts = _mm512_or_si512(parts, _mm512_maskz_permutex2var_epi64(0x30, a_parts, from, b_parts));
        }
        out = put_digits(out, digits_of_parts(parts, separators), kRow, ((a_negative >> j) & 1U) != 0,
                         ((b_negative >> j) & 1U) != 0);
    }
    return out;
}

// Copies n bytes from `from` to out, 64 at a time; neither reads past them
// nor stores more than 63 bytes past them.
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline char* put_text(char* out, const char* from,
                                                                       std::size_t n) {
    for (std::size_t i = 0; i < n; i += 64) {
        const __mmask64 within = n - i >= 64 ? ~__mmask64{0} : _bzhi_u64(~0ULL, static_cast<unsigned>(n - i));
        _mm512_storeu_si512(out + i, _mm512_maskz_loadu_epi8(within, from + i));
    }
    return out + n;
}

// A record's text, then the delimiter before its figures (a line end alone
// for a blank line). write_records_avx512 works out eight records' figures
// together, as put_eight does: with the figures of one record at a time,
// --from-csv --csv took 1.23 times the processor time (paired runs).
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline char* put_record(char* out, const Field& text,
                                                                         const char* texts, char delimiter) {
    out = put_text(out, texts + text.begin, text.end - text.begin);
    *out = text.begin == text.end ? '\n' : delimiter;
    return out + 1;
}

}  // namespace

[[RANGESTATS_AVX512_TARGET]] char* write_records_avx512(char* out, std::span<const Pair> pairs,
                                                        const Field* text_at, const char* texts,
                                                        char delimiter) {
    const __m512i separators_used = separators(delimiter, delimiter);
    const __m512i lane_pairs = _mm512_set_epi64(8, 0, 8, 0, 8, 0, 8, 0);
    std::size_t i = 0;
    for (; i + 8 <= pairs.size(); i += 8) {
        const __m512i ab = _mm512_loadu_si512(&pairs[i]);
        const EightFigures f =
            figures_of_eight(_mm512_srai_epi64(_mm512_slli_epi64(ab, 32), 32), _mm512_srai_epi64(ab, 32));
        for (unsigned j = 0; j < 8; ++j) {
            const Field& text = text_at[i + j];
            out = put_record(out, text, texts, delimiter);
            if (text.begin == text.end) {
                continue;  // a blank line
            }
            const __m512i from = _mm512_add_epi64(lane_pairs, _mm512_set1_epi64(j));
            const __m512i parts =
                _mm512_or_si512(_mm512_maskz_permutex2var_epi64(0x03, f.even, from, f.odd),
                                _mm512_maskz_permutex2var_epi64(0x0c, f.div3_not7, from, f.largest));
            out = put_fields(out, digits_of_parts(parts, separators_used), kFigures, 0);
        }
    }
    for (; i < pairs.size(); ++i) {
        out = put_record(out, text_at[i], texts, delimiter);
        if (text_at[i].begin != text_at[i].end) {
            out = put_answer(out, range_stats(pairs[i].a, pairs[i].b), nullptr, separators_used);
        }
    }
    return out;
}

// The loop of write_answers, written again: the writers above can only be
// inlined into a function compiled for AVX-512.
[[RANGESTATS_AVX512_TARGET]] char* write_answers_avx512(char* out, std::span<const Pair> pairs,
                                                        Layout layout) {
    const bool row = layout != Layout::report;
    const __m512i separators_used = separators(separator(layout), row ? separator(layout) : '\n');
    std::size_t i = 0;
    for (; i + 8 <= pairs.size(); i += 8) {
        out = row ? put_eight<true>(out, &pairs[i], separators_used)
                  : put_eight<false>(out, &pairs[i], separators_used);
    }
    for (; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        out = put_answer(out, range_stats(p.a, p.b), row ? &p : nullptr, separators_used);
    }
    return out;
}

#endif

}  // namespace rangestats
