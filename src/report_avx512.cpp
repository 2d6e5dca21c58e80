#include "report_avx512.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "stream.hpp"

#if defined(__x86_64__) && !defined(RANGESTATS_PORTABLE)
// GCC 12 takes the self-initialised undefined vectors of its AVX-512
// headers for uninitialised variables (a false warning).
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#define RANGESTATS_AVX512 1
#endif

namespace rangestats {

#ifdef RANGESTATS_AVX512

#define RANGESTATS_TARGET gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt")

namespace {

// Four 16-bit lanes, the first in the low bits, for _mm512_set1_epi64.
constexpr long long lanes(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return static_cast<long long>(a | std::uint64_t{b} << 16U | std::uint64_t{c} << 32U |
                                  std::uint64_t{d} << 48U);
}

// The 16-bit lanes that digits_of_four copies each part of a count into:
// lane j of the first vector takes part j / 4 in the order hi, mid, low of
// the first count, then of the next; the second vector goes on from part 8.
// Parts are held hi of the four counts in lanes 0-3, mid in 4-7, low in 8-11.
alignas(64) constexpr std::array<std::uint16_t, 64> kPartLanes = [] {
    std::array<std::uint16_t, 64> lanes{};
    for (unsigned j = 0; j < 64; ++j) {
        const unsigned part = j / 4 < 12 ? j / 4 : 11;
        lanes[j] = static_cast<std::uint16_t>(4 * (part % 3) + part / 3);
    }
    return lanes;
}();

// Where the bytes of an answer come from when up to four numbers are laid
// out in a vector as fields: each an optional sign, twelve digits, and a
// separator. A byte's source is a digit (0-47, as digits_of_four gives them)
// or, from 64 on, a separator: 64 a blank, 65 the gap, 66 a line end, 67 a
// minus. The masks mark, over the 64 bytes, each field's first and last
// digit, the digits and separators, and the signs.
struct alignas(64) Fields {
    std::array<std::uint8_t, 64> from{};
    std::uint64_t firsts = 0;
    std::uint64_t lasts = 0;
    std::uint64_t bytes = 0;
    std::uint64_t signs = 0;
};

constexpr Fields lay_out(unsigned count, bool signed_fields, std::array<std::uint8_t, 4> separators) {
    Fields f;
    f.from.fill(64);
    unsigned at = 0;
    for (unsigned field = 0; field < count; ++field) {
        if (signed_fields) {
            f.from[at] = 67;
            f.signs |= std::uint64_t{1} << at;
            ++at;
        }
        f.firsts |= std::uint64_t{1} << at;
        f.lasts |= std::uint64_t{1} << (at + 11);
        for (unsigned digit = 0; digit < 12; ++digit) {
            f.from[at + digit] = static_cast<std::uint8_t>(12 * field + digit);
        }
        f.from[at + 12] = separators[field];
        f.bytes |= ((std::uint64_t{1} << 13) - 1) << at;
        at += 13;
    }
    return f;
}

// The figures of an answer: "even odd div3_not7<gap>largest\n".
constexpr Fields kFigures = lay_out(4, false, {64, 64, 65, 66});
// The pair that starts a table row: "a b ".
constexpr Fields kPair = lay_out(2, true, {64, 64, 0, 0});

// The twelve decimal digits of each of four counts (below 2^32, so the
// first two are 0), as byte values 0-9: the first count's in bytes 0-11, the next
// in 12-23, and so on. Each count is cut into three parts below 10^4, each
// part copied into four 16-bit lanes, where multiplications by constants
// make [x / 1000, x / 100, x / 10, x] and then the digits.
[[RANGESTATS_TARGET]] __m512i digits_of_four(__m256i v) {
    const __m256i hi =
        _mm256_srli_epi64(_mm256_mul_epu32(v, _mm256_set1_epi64x(0x55E63B89)), 57);  // v / 10^8
    const __m256i lo = _mm256_sub_epi64(v, _mm256_mul_epu32(hi, _mm256_set1_epi64x(100000000)));
    const __m256i mid =
        _mm256_srli_epi64(_mm256_mul_epu32(lo, _mm256_set1_epi64x(0xD1B71759)), 45);  // lo / 10^4
    const __m256i low = _mm256_sub_epi64(lo, _mm256_mul_epu32(mid, _mm256_set1_epi64x(10000)));
    const __m128i hi_mid = _mm512_cvtepi64_epi16(_mm512_inserti64x4(_mm512_castsi256_si512(hi), mid, 1));
    const __m512i parts = _mm512_inserti32x4(_mm512_zextsi128_si512(hi_mid), _mm256_cvtepi64_epi16(low), 1);
    __m256i bytes[2];
    for (std::size_t half = 0; half < 2; ++half) {
        const __m512i x = _mm512_permutexvar_epi16(_mm512_loadu_si512(kPartLanes.data() + 32 * half), parts);
        // [x/1000, x/100, x/10, x] from 4x: (4x * 8389) >> 16 >> 9, (4x * 5243) >> 16 >> 5,
        // (4x * 13108) >> 16 >> 3, (4x * 32768) >> 16 >> 1, exact for x < 10^4.
        const __m512i quotients = _mm512_mulhi_epu16(
            _mm512_mulhi_epu16(_mm512_slli_epi16(x, 2), _mm512_set1_epi64(lanes(8389, 5243, 13108, 32768))),
            _mm512_set1_epi64(lanes(1 << 7, 1 << 11, 1 << 13, 1 << 15)));
        // Each digit: its quotient less ten times the one before.
        const __m512i digits = _mm512_sub_epi16(
            quotients, _mm512_slli_epi64(_mm512_mullo_epi16(quotients, _mm512_set1_epi16(10)), 16));
        bytes[half] = _mm512_cvtepi16_epi8(digits);
    }
    return _mm512_inserti64x4(_mm512_castsi256_si512(bytes[0]), bytes[1], 1);
}

// Writes the four numbers of `counts` (below 2^32) at out, laid out as
// `fields` says, with signs where `negative` has their bits; returns the
// end. The numbers are written in fields of twelve digits, then the leading
// zeros of each field are dropped by one compression of the bytes kept.
[[RANGESTATS_TARGET, gnu::always_inline]] inline char* put_fields(char* out, __m256i counts,
                                                                  const Fields& fields, char gap,
                                                                  std::uint64_t negative) {
    const __m512i digits = _mm512_add_epi8(digits_of_four(counts), _mm512_set1_epi8('0'));
    const __m512i separators =
        _mm512_castsi128_si512(_mm_setr_epi8(' ', gap, '\n', '-', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m512i laid_out =
        _mm512_permutex2var_epi8(digits, _mm512_loadu_si512(fields.from.data()), separators);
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

// Inlined into the loop of answer_pairs_avx512, which passes the figures in
// registers: taken from a Stats just stored, the vector load waited for
// those stores (44 ns a pair for --all on one thread, against 28 without
// AVX-512 and 22 inlined).
[[RANGESTATS_TARGET, gnu::always_inline]] inline char* put_figures(char* out, const Stats& s, char gap) {
    return put_fields(out, _mm256_set_epi64x(s.largest, s.div3_not7, s.odd, s.even), kFigures, gap, 0);
}

[[RANGESTATS_TARGET, gnu::always_inline]] inline char* put_pair(char* out, std::int32_t a, std::int32_t b) {
    const auto magnitude = [](std::int32_t v) { return v < 0 ? -std::int64_t{v} : std::int64_t{v}; };
    constexpr std::uint64_t a_sign = kPair.signs & (0 - kPair.signs);
    constexpr std::uint64_t b_sign = kPair.signs ^ a_sign;
    const std::uint64_t negative = (a < 0 ? a_sign : 0) | (b < 0 ? b_sign : 0);
    return put_fields(out, _mm256_set_epi64x(0, 0, magnitude(b), magnitude(a)), kPair, ' ', negative);
}

}  // namespace

[[RANGESTATS_TARGET]] char* write_figures_avx512(char* out, const Stats& s, char gap) {
    return put_figures(out, s, gap);
}

// The loop of answer_each and answer(), written again: the writers above can
// only be inlined into a function compiled for AVX-512.
[[RANGESTATS_TARGET]] bool answer_pairs_avx512(Output& out, std::span<const char> pairs, Layout layout) {
    for (std::size_t i = 0; i + kPairBytes <= pairs.size(); i += kPairBytes) {
        std::int32_t ab[2];
        std::memcpy(ab, pairs.data() + i, kPairBytes);
        const Stats s = range_stats(ab[0], ab[1]);
        char* end = out.end();
        if (layout == Layout::table) {
            end = put_figures(put_pair(end, ab[0], ab[1]), s, ' ');
        } else {
            end = put_figures(end, s, '\n');
        }
        out.used = static_cast<std::size_t>(end - out.buf.data());
        if (out.room() < kReportRoom && !out.flush()) {
            return false;
        }
    }
    return out.flush();
}

#else

char* write_figures_avx512(char* out, const Stats& s, char gap) { return write_figures(out, s, gap); }

bool answer_pairs_avx512(Output& out, std::span<const char> pairs, Layout layout) {
    return answer_each(out, pairs, layout);
}

#endif

}  // namespace rangestats
