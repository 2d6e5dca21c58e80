#include "scan_avx2.hpp"

#include <bit>
#include <cstdint>

#include "avx2.hpp"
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

// magnitudes (pair_digits.hpp), each two digits joined by one
// multiply-add of bytes (SSSE3's, which every AVX2 processor has) instead
// of four steps: BM_StreamParse/1 in docs/performance.md.
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline Magnitudes magnitudes_avx2(const char* a_end,
                                                                                 unsigned a_digits,
                                                                                 const char* b_end,
                                                                                 unsigned b_digits) {
    const __m128i ten_one = _mm_set1_epi16(0x010a);  // the earlier digit, in the low byte, times 10
    return magnitudes_of_twos(_mm_maddubs_epi16(digits_ending_at(a_end, a_digits), ten_one),
                              _mm_maddubs_epi16(digits_ending_at(b_end, b_digits), ten_one));
}

// The pairs of a window that read_window would take, when the window has
// the usual shape (window_shape.hpp); a window of any other shape is left
// to read_window. Each pair's numbers are placed from the masks and
// converted together, and their range checked after the last: no branch
// on the bytes but the loop's (read_window's check of each pair as it goes
// is what the SSE2 path pays; docs/performance.md).
template <Pairs kPairs>
[[RANGESTATS_AVX2_TARGET, gnu::always_inline]] inline std::size_t read_window_in(const char* p, Pair* out,
                                                                                 std::size_t max,
                                                                                 Window& taken) {
    const ByteMasks m = masks(p);
    const Shape shape = window_shape<kPairs>(m, max);
    if (shape.lines == 0) {
        return read_window(p, kPairs, out, max, taken);
    }
    std::uint64_t words = shape.words;
    std::uint64_t ends = shape.ends;
    bool in_range = true;
    for (std::size_t i = 0; i < shape.lines; ++i) {
        const auto a_at = static_cast<unsigned>(std::countr_zero(words));
        words &= words - 1;
        const auto b_at = static_cast<unsigned>(std::countr_zero(words));
        words &= words - 1;
        const auto a_end = static_cast<unsigned>(std::countr_zero(ends));
        ends &= ends - 1;
        const auto b_end = static_cast<unsigned>(std::countr_zero(ends));
        ends &= ends - 1;
        const auto a_sign = static_cast<unsigned>((m.signs >> a_at) & 1U);
        const auto b_sign = static_cast<unsigned>((m.signs >> b_at) & 1U);
        const Magnitudes mg =
            magnitudes_avx2(p + a_end, a_end - a_at - a_sign, p + b_end, b_end - b_at - b_sign);
        const bool a_fits = fits(mg.a, ((m.minus >> a_at) & 1U) != 0, out[i].a);
        const bool b_fits = fits(mg.b, ((m.minus >> b_at) & 1U) != 0, out[i].b);
        in_range = in_range && a_fits && b_fits;
    }
    if (!in_range) {
        return read_window(p, kPairs, out, max, taken);
    }
    taken.used = shape.used;
    taken.last_word = shape.last_word;
    return shape.lines;
}

// The loop of read_windows_sse2, with the window read here inlined.
template <Pairs kPairs>
[[RANGESTATS_AVX2_TARGET]] std::size_t read_windows_in(const char* p, std::size_t len, Pair* out,
                                                       std::size_t max, Window& taken) {
    std::size_t n = 0;
    unsigned used = 0;
    unsigned last_window = 0;
    unsigned last_word = 0;
    for (Window one; n < max && len - used >= 64;) {
        const std::size_t got = read_window_in<kPairs>(p + used, out + n, max - n, one);
        if (got == 0) {
            break;
        }
        n += got;
        last_window = used;
        last_word = one.last_word;
        used += one.used;
    }
    taken.used = used;
    taken.last_word = last_window + last_word;
    return n;
}

}  // namespace

std::size_t read_windows_avx2(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                              Window& taken) {
    return form == Pairs::by_line ? read_windows_in<Pairs::by_line>(p, len, out, max, taken)
                                  : read_windows_in<Pairs::free_form>(p, len, out, max, taken);
}

#else

std::size_t read_windows_avx2(const char* /*p*/, std::size_t /*len*/, Pairs /*form*/, Pair* /*out*/,
                              std::size_t /*max*/, Window& taken) {
    taken = {};
    return 0;
}

#endif

}  // namespace rangestats
