#include "scan_avx512.hpp"

#ifdef RANGESTATS_SSE2

// GCC 12 takes the self-initialised undefined vectors of its AVX-512
// headers for uninitialised variables (a false warning).
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#define RANGESTATS_TARGET gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt")

namespace rangestats {
namespace {

// The byte vectors that place the words of a window: their starts, their
// ends (the white space after them) and their number of digits, the first
// word in byte 0.
struct Words {
    __m512i starts;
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
[[RANGESTATS_TARGET, gnu::always_inline]] inline __m512i four_magnitudes(const Words& w, __m512i values,
                                                                          unsigned first) {
    const __m512i which =
        _mm512_add_epi8(_mm512_load_si512(kLaneOf.number.data()), _mm512_set1_epi8(static_cast<char>(first)));
    const __m512i end = _mm512_permutexvar_epi8(which, w.ends);
    const __m512i digits = _mm512_permutexvar_epi8(which, w.digits);
    const __m512i back = _mm512_load_si512(kLaneOf.back.data());
    // The number's digits, right-aligned in its 16 bytes: byte j takes the
    // byte 16 - j before the number's end when j + digits >= 16.
    const __mmask64 in_number =
        _mm512_cmplt_epu8_mask(_mm512_add_epi8(digits, back), _mm512_set1_epi8(16));
    const __m512i v = _mm512_maskz_permutexvar_epi8(in_number, _mm512_add_epi8(end, back), values);
    // Digits joined into 2-digit numbers, 4, 8, then the two halves.
    const __m512i v2 = _mm512_maddubs_epi16(v, _mm512_set1_epi16(0x010a));
    const __m512i v4 = _mm512_madd_epi16(v2, _mm512_set1_epi32(0x00010064));
    const __m512i v8 = _mm512_madd_epi16(_mm512_packus_epi32(v4, v4), _mm512_set1_epi32(0x00012710));
    return _mm512_add_epi64(_mm512_mul_epu32(v8, _mm512_set1_epi64(100000000)), _mm512_srli_epi64(v8, 32));
}

// The pairs of a window read_window takes, with vectors throughout: the
// window classified in one go; the starts and ends of its words gathered in
// order by compressing their positions; which pairs may be taken found from
// bit masks over the words; the numbers of two pairs at a time gathered,
// right-aligned, into a lane each and converted together.
// Where the next window starts must not wait for all that: read_window
// branches on each pair, and the processor runs ahead on its guesses, but
// here one chain of dependent steps would run through every window (which
// made it slower than read_window). So the window is guessed to hold a pair
// on every line that ends in it, which needs only its line ends, and the
// guess is checked with a branch: a window of any other shape is read by
// read_window (docs/performance.md).
template <Pairs kPairs>
[[RANGESTATS_TARGET, gnu::always_inline]] inline std::size_t read_window_in(const char* p, Pair* out,
                                                                           std::size_t max, Window& taken) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const std::uint64_t line_ends = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
    // The guess: a pair on each line that ends after the window's first byte
    // (where the last pair taken left its line end), the last ending there.
    const std::uint64_t lines_ending = line_ends & ~1ULL;
    const auto lines = static_cast<std::size_t>(std::popcount(lines_ending));
    if (lines == 0 || lines > max) {
        return read_window(p, kPairs, out, max, taken);
    }
    const auto last_line_end = static_cast<unsigned>(63 - std::countl_zero(lines_ending));

    const __m512i values = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
    const std::uint64_t digits = _mm512_cmplt_epu8_mask(values, _mm512_set1_epi8(10));
    const std::uint64_t spaces =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5)) |
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' '));
    const std::uint64_t signs =
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-')) | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+'));
    // As read_window: words, their starts and ends, the first stray byte.
    const std::uint64_t word_bytes = ~spaces;
    const std::uint64_t starts = word_bytes & ~(word_bytes << 1U);
    const std::uint64_t ends = spaces & (word_bytes << 1U);
    const std::uint64_t stray = ~(digits | spaces | signs) | (signs & ~starts);
    const auto first_stray = static_cast<unsigned>(std::countr_zero(stray));  // 64 if none

    // Each word's start, end (0: not in the window) and first byte, in order.
    const __m512i iota = _mm512_load_si512(kIota.data());
    Words w{_mm512_maskz_compress_epi8(starts, iota), _mm512_maskz_compress_epi8(ends, iota), {}};
    const __m512i first_bytes = _mm512_maskz_compress_epi8(starts, bytes);
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(first_bytes, _mm512_set1_epi8('-'));
    const std::uint64_t signed_words = minus | _mm512_cmpeq_epi8_mask(first_bytes, _mm512_set1_epi8('+'));
    const __m512i length = _mm512_sub_epi8(w.ends, w.starts);
    w.digits = _mm512_mask_sub_epi8(length, signed_words, length, _mm512_set1_epi8(1));
    // A word may be half of a pair when it ends in the window before any
    // stray byte and has one to ten digits.
    const std::uint64_t ended = _mm512_test_epi8_mask(w.ends, w.ends) &
                                _mm512_cmplt_epu8_mask(w.ends, _mm512_set1_epi8(static_cast<char>(first_stray)));
    const std::uint64_t whole =
        ended & _mm512_cmplt_epu8_mask(_mm512_sub_epi8(w.digits, _mm512_set1_epi8(1)), _mm512_set1_epi8(10));
    // Bit 2j: pair j (words 2j and 2j + 1) may be taken.
    std::uint64_t pairs = whole & (whole >> 1U);
    if constexpr (kPairs == Pairs::by_line) {
        // Which words start a line, as read_window finds them; past the
        // last word, whether the white space after it holds a line end.
        std::uint64_t line_starts = 0;
        const bool last_gap_ends_line = __builtin_add_overflow(spaces, line_ends, &line_starts);
        const std::uint64_t word_line_starts = _mm512_movepi8_mask(
            _mm512_maskz_compress_epi8(starts, _mm512_movm_epi8(line_starts & ~spaces)));
        const auto words = static_cast<unsigned>(std::popcount(starts));  // at most 32
        const std::uint64_t next_starts_line = word_line_starts | (last_gap_ends_line ? ~0ULL << words : 0);
        // b on the line of a; the next word on a line of its own.
        pairs &= ~(word_line_starts >> 1U) & (next_starts_line >> 2U);
    }
    constexpr std::uint64_t kEven = 0x5555555555555555U;
    bool as_guessed = std::countr_zero(~pairs & kEven) / 2 == static_cast<int>(lines);

    // Four pairs at a time (a window seldom holds more), so that the loop
    // seldom branches; each number checked as fits checks it.
    for (std::size_t at = 0; at < lines; at += 4) {
        const __m512i eight = _mm512_permutex2var_epi64(four_magnitudes(w, values, static_cast<unsigned>(2 * at)),
                                                        _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0),
                                                        four_magnitudes(w, values, static_cast<unsigned>(2 * at + 4)));
        const auto negative = static_cast<__mmask8>(minus >> (2 * at));
        const __m512i limit = _mm512_mask_add_epi64(_mm512_set1_epi64(0x7fffffff), negative,
                                                    _mm512_set1_epi64(0x7fffffff), _mm512_set1_epi64(1));
        const std::size_t count = lines - at < 4 ? lines - at : 4;
        const auto wanted = static_cast<__mmask8>((1U << (2 * count)) - 1);
        as_guessed = as_guessed && (_mm512_cmple_epu64_mask(eight, limit) & wanted) == wanted;
        const __m512i value = _mm512_mask_sub_epi64(eight, negative, _mm512_setzero_si512(), eight);
        _mm256_mask_storeu_epi32(out + at, wanted, _mm512_cvtepi64_epi32(value));
    }
    alignas(64) std::array<std::uint8_t, 64> at{};
    _mm512_store_si512(at.data(), w.ends);
    if (!as_guessed || at[2 * lines - 1] != last_line_end) {
        return read_window(p, kPairs, out, max, taken);
    }
    _mm512_store_si512(at.data(), w.starts);
    taken.used = last_line_end;
    taken.last_word = at[2 * lines - 1];
    return lines;
}

// The loop of read_windows_sse2, with the window read here inlined: its
// constants stay in registers from one window to the next.
template <Pairs kPairs>
[[RANGESTATS_TARGET]] std::size_t read_windows_in(const char* p, std::size_t len, Pair* out, std::size_t max,
                                                  Window& taken) {
    std::size_t n = 0;
    unsigned used = 0;
    unsigned last_window = 0;
    unsigned last_word = 0;
    // The two ends are kept apart: read as one (8 bytes loaded from two
    // stores of 4), the next window waited for the store (docs/performance.md).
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

std::size_t read_windows_avx512(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                                Window& taken) {
    return form == Pairs::by_line ? read_windows_in<Pairs::by_line>(p, len, out, max, taken)
                                  : read_windows_in<Pairs::free_form>(p, len, out, max, taken);
}

}  // namespace rangestats

#endif
