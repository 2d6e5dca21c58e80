#include "scan_sse2.hpp"

#include "isa.hpp"

#ifdef RANGESTATS_SSE2

#include <emmintrin.h>

#include <bit>

#include "pair_digits.hpp"

namespace rangestats {
namespace {

// Which of 64 bytes are decimal digits, white space, signs or line ends:
// bit i of each mask stands for byte i.
struct ByteClasses {
    std::uint64_t digits;
    std::uint64_t spaces;
    std::uint64_t signs;
    std::uint64_t line_ends;
};

// Sixteen bytes at once, their masks shifted to bit `at`. Adding a constant
// (with wrap-around) moves the bytes of a class to the least signed values,
// so one signed comparison finds them: '0'-'9' become -128 to -119, \t-\r
// -128 to -124.
[[gnu::always_inline]] inline void classify16(const char* p, unsigned at, ByteClasses& c) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                          _mm_set1_epi8(-118));
    const __m128i controls = _mm_cmplt_epi8(
        _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '\t'))), _mm_set1_epi8(-123));
    const __m128i spaces = _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
    const __m128i signs =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
    c.digits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digits))} << at;
    c.spaces |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(spaces))} << at;
    c.signs |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(signs))} << at;
    const __m128i line_ends = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
    c.line_ends |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(line_ends))} << at;
}

[[gnu::always_inline]] inline ByteClasses classify(const char* p) {
    ByteClasses c{0, 0, 0, 0};
    for (unsigned at = 0; at < 64; at += 16) {
        classify16(p, at, c);
    }
    return c;
}

// Whole pairs in a window of 64 bytes read: the window is classified at
// once, and its pairs taken from the masks, the two integers of each
// converted together, with no loop over the bytes and no branch on them but
// the check that they make such a pair. A pair is taken when it ends, with
// white space after it, inside the window, and each integer has at most ten
// digits and is in range; anything else (integers that touch, as in "1-5",
// more digits, the end of the buffer, errors) is left to the one-at-a-time
// path, at the same place. (Why one window of 64 bytes rather than 32 bytes
// a pair: docs/performance.md.)
// By line, a pair is taken only when no line end stands between its
// integers and one follows it, inside the window, before the next word: so
// every pair taken stands alone on its line, the next starts a line of its
// own, and the read position is left where only blanks and a line end come
// before the next word.
template <Pairs kPairs>
std::size_t read_window_in(const char* p, Pair* out, std::size_t max, Window& taken) {
    const ByteClasses c = classify(p);
    // The words (runs of bytes other than white space): where each starts,
    // and the white space that ends each; the first byte a pair may not reach.
    const std::uint64_t word_bytes = ~c.spaces;
    std::uint64_t starts = word_bytes & ~(word_bytes << 1U);
    std::uint64_t ends = c.spaces & (word_bytes << 1U);
    const std::uint64_t stray = ~(c.digits | c.spaces | c.signs) | (c.signs & ~starts);
    const auto first_stray = static_cast<unsigned>(std::countr_zero(stray));  // 64 if none
    // The words that start a line: adding the line ends to the white space
    // carries through each run of white space that holds one, into the word
    // after it, or out of the window.
    std::uint64_t line_starts = 0;
    bool last_gap_ends_line = false;
    if constexpr (kPairs == Pairs::by_line) {
        last_gap_ends_line = __builtin_add_overflow(c.spaces, c.line_ends, &line_starts);
        line_starts &= ~c.spaces;
    }
    std::size_t n = 0;
    unsigned used = 0;
    unsigned last_word = 0;
    while (n < max) {
        const auto a_at = static_cast<unsigned>(std::countr_zero(starts));
        starts &= starts - 1;
        const auto b_at = static_cast<unsigned>(std::countr_zero(starts));
        starts &= starts - 1;
        const auto a_end = static_cast<unsigned>(std::countr_zero(ends));
        ends &= ends - 1;
        const auto b_end = static_cast<unsigned>(std::countr_zero(ends));  // 64 if none
        ends &= ends - 1;
        if (b_end >= 64 || b_end > first_stray) {
            break;
        }
        if constexpr (kPairs == Pairs::by_line) {
            // b on the line of a, and after b a line end before the next word.
            const auto next = static_cast<unsigned>(std::countr_zero(starts));
            const bool ends_line = next < 64 ? ((line_starts >> next) & 1U) != 0 : last_gap_ends_line;
            if (((line_starts >> b_at) & 1U) != 0 || !ends_line) {
                break;
            }
        }
        const unsigned a_digits = a_end - a_at - static_cast<unsigned>((c.signs >> a_at) & 1U);
        const unsigned b_digits = b_end - b_at - static_cast<unsigned>((c.signs >> b_at) & 1U);
        if (a_digits - 1 >= 10 || b_digits - 1 >= 10) {
            break;
        }
        const Magnitudes m = magnitudes(p + a_end, a_digits, p + b_end, b_digits);
        std::int32_t ab[2] = {};
        const bool a_fits = fits(m.a, p[a_at] == '-', ab[0]);
        const bool b_fits = fits(m.b, p[b_at] == '-', ab[1]);
        if (!a_fits || !b_fits) {
            break;
        }
        out[n] = {ab[0], ab[1]};
        ++n;
        used = b_end;
        last_word = b_at;
    }
    taken.used = used;
    taken.last_word = last_word;
    taken.lines = line_ends_before(c.line_ends, used);
    return n;
}

}  // namespace

std::size_t read_window(const char* p, Pairs form, Pair* out, std::size_t max, Window& taken) {
    return form == Pairs::by_line ? read_window_in<Pairs::by_line>(p, out, max, taken)
                                  : read_window_in<Pairs::free_form>(p, out, max, taken);
}

namespace {
#include "windows_loop.inl"
}  // namespace

std::size_t read_windows_sse2(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                              Window& taken) {
    return read_windows_of(p, len, form, out, max, taken);
}

// Each byte of a vector counts the line ends in its lane, up to 255 of
// them, then the lanes are summed; the last bytes one at a time.
std::uint64_t count_lines_sse2(const char* p, std::size_t n) {
    std::uint64_t lines = 0;
    const __m128i newline = _mm_set1_epi8('\n');
    while (n >= 16) {
        const std::size_t vectors = n / 16 < 255 ? n / 16 : 255;
        __m128i counts = _mm_setzero_si128();
        for (std::size_t i = 0; i < vectors; ++i, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, newline));  // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());  // two 64-bit sums
        lines += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        n -= vectors * 16;
    }
    for (; n > 0; --n, ++p) {
        lines += *p == '\n' ? 1 : 0;
    }
    return lines;
}

}  // namespace rangestats

#endif
