#include "scan_avx512.hpp"

#include <array>
#include <bit>
#include <cstdint>

#include "avx512.hpp"
#include "isa.hpp"
#include "window_shape.hpp"

namespace rangestats {

#ifdef RANGESTATS_SSE2

namespace {

// The byte vectors that place the numbers of a window: their ends (the
// white space after them) and their number of digits, the first in byte 0.
struct Words {
    __m512i ends;
    __m512i digits;
};

// 0 to 63: byte i holds i.
alignas(64) constexpr std::array<std::uint8_t, 64> kIota = [] {
    std::array<std::uint8_t, 64> iota{};
    for (std::size_t i = 0; i < iota.size(); ++i) {
        iota[i] = static_cast<std::uint8_t>(i);
    }
    return iota;
}();

// For the 16 bytes that hold number k of a group of four: k in each (which
// number), and the byte's place less 16 (where it loads from, before the
// number's end).
struct LaneOf {
    std::array<std::uint8_t, 64> number{};
    std::array<std::uint8_t, 64> back{};
};

alignas(64) constexpr LaneOf kLaneOf = [] {
    LaneOf l;
    for (std::size_t i = 0; i < 64; ++i) {
        l.number[i] = static_cast<std::uint8_t>(i / 16);
        l.back[i] = static_cast<std::uint8_t>(i % 16 + 256 - 16);
    }
    return l;
}();

// The magnitudes of four numbers, one in each 128-bit lane (both its
// 64-bit halves): numbers `first` to `first + 3` of the words, their digits
// taken from `values` (the window's bytes less '0').
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline __m512i four_magnitudes(const Words& w,
                                                                                __m512i values,
                                                                                unsigned first) {
    const __m512i which =
        _mm512_add_epi8(_mm512_load_si512(kLaneOf.number.data()), _mm512_set1_epi8(static_cast<char>(first)));
    const __m512i end = _mm512_permutexvar_epi8(which, w.ends);
    const __m512i digits = _mm512_permutexvar_epi8(which, w.digits);
    const __m512i back = _mm512_load_si512(kLaneOf.back.data());
    // The number's digits, right-aligned in its 16 bytes: byte j takes the
    // byte 16 - j before the number's end when j + digits >= 16.
    const __mmask64 in_number = _mm512_cmplt_epu8_mask(_mm512_add_epi8(digits, back), _mm512_set1_epi8(16));
    return magnitudes(_mm512_maskz_permutexvar_epi8(in_number, _mm512_add_epi8(end, back), values));
}

// The pairs of a window that read_window would take, when the window has
// the usual shape (window_shape.hpp); a window of any other shape is left
// to read_window. The numbers are placed by compressing the positions of
// their ends and first digits, gathered right-aligned into a 16-byte lane
// each, four to a vector, and converted together.
// The shape is known from the masks before any number is converted, and
// where the next window starts from the line ends alone: the conversion is
// checked with a branch, and is off the path from one window to the next
// (docs/performance.md).
template <Pairs kPairs>
[[RANGESTATS_AVX512_TARGET, gnu::always_inline]] inline std::size_t read_window_in(const char* p, Pair* out,
                                                                                   std::size_t max,
                                                                                   Window& taken) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i values = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-'));
    const ByteMasks m{
        _mm512_cmplt_epu8_mask(values, _mm512_set1_epi8(10)),
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5)) |
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')),
        minus, minus | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+')),
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'))};
    const Shape shape = window_shape<kPairs>(m, max);
    if (shape.pairs == 0) {
        return read_window(p, kPairs, out, max, taken);
    }
    const std::size_t pairs = shape.pairs;

    // Each number's end and digits, in order; which are negative.
    const __m512i iota = _mm512_load_si512(kIota.data());
    const __m512i first_digits = _mm512_maskz_compress_epi8(m.digits & ~(m.digits << 1U), iota);
    Words w{_mm512_maskz_compress_epi8(shape.ends, iota), {}};
    w.digits = _mm512_sub_epi8(w.ends, first_digits);
    const std::uint64_t negative_numbers = _pext_u64(minus, shape.words);

    // Four pairs at a time (a window seldom holds more), so that the loop
    // seldom branches; each number checked as fits checks it.
    bool in_range = true;
    for (std::size_t at = 0; at < pairs; at += 4) {
        const __m512i eight_numbers =
            _mm512_permutex2var_epi64(four_magnitudes(w, values, static_cast<unsigned>(2 * at)),
                                      _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0),
                                      four_magnitudes(w, values, static_cast<unsigned>(2 * at + 4)));
        const auto negative = static_cast<__mmask8>(negative_numbers >> (2 * at));
        const __m512i limit = _mm512_mask_add_epi64(_mm512_set1_epi64(0x7fffffff), negative,
                                                    _mm512_set1_epi64(0x7fffffff), _mm512_set1_epi64(1));
        const std::size_t count = pairs - at < 4 ? pairs - at : 4;
        const auto wanted = static_cast<__mmask8>((1U << (2 * count)) - 1);
        in_range = in_range && (_mm512_cmple_epu64_mask(eight_numbers, limit) & wanted) == wanted;
        const __m512i value =
            _mm512_mask_sub_epi64(eight_numbers, negative, _mm512_setzero_si512(), eight_numbers);
        _mm256_mask_storeu_epi32(out + at, wanted, _mm512_cvtepi64_epi32(value));
    }
    if (!in_range) {
        return read_window(p, kPairs, out, max, taken);
    }
    taken.used = shape.used;
    taken.last_word = shape.last_word;
    taken.lines = line_ends_before(m.line_ends, shape.used);
    return pairs;
}

}  // namespace

RANGESTATS_BEGIN_TARGET(RANGESTATS_AVX512_FEATURES)
namespace {
#include "windows_loop.inl"
}  // namespace

std::size_t read_windows_avx512(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                                Window& taken) {
    return read_windows_of(p, len, form, out, max, taken);
}
RANGESTATS_END_TARGET

#endif

}  // namespace rangestats
