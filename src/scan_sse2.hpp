// Reading with SSE2, which every x86-64 processor has: whole pairs from a
// window of 64 bytes at once, and line ends counted 16 bytes at a time. The
// plain paths of scan.cpp are the reference: read_window takes only pairs
// that reading them one at a time would give, and count_lines_sse2 counts
// as count_lines_plain does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input_rules.hpp"
#include "range_stats.hpp"

namespace rangestats {

// Bit i of the result is the parity of bits 0 to i of x: with x the quotes
// of a window that starts outside quotes, the bytes from an opening quote up
// to the closing one; with x the starts of words, the odd ones.
constexpr std::uint64_t prefix_xor(std::uint64_t x) {
    for (unsigned shift = 1; shift < 64; shift *= 2) {
        x ^= x << shift;
    }
    return x;
}
static_assert(prefix_xor(0b0100'0100) == 0b0011'1100);
static_assert((prefix_xor(0b1001010) & 0b1001010) == 0b1000010);  // the first and third of three

// Where the pairs that read_window took end: the bytes they take from the
// window's start (up to the last digit of the last pair), and where that
// pair's second integer starts; and the line ends among those bytes, which
// the reader counts from its masks, so that the scanner need not count them
// again for its messages.
struct Window {
    unsigned used = 0;
    unsigned last_word = 0;
    unsigned lines = 0;
};

// The line ends among the first `used` bytes of a window (used < 64), from
// the mask of its line ends: its bits counted in pairs, fours and bytes,
// then the bytes summed by a multiplication. Not std::popcount, which
// without the POPCNT instruction (the baseline x86-64) calls libgcc, a
// library the package's binary does not otherwise need; g++ makes this
// the instruction where the caller's target has it (the AVX2 and AVX-512
// readers).
[[gnu::always_inline]] inline unsigned line_ends_before(std::uint64_t line_ends, unsigned used) {
    std::uint64_t x = line_ends & ((std::uint64_t{1} << used) - 1);
    x -= (x >> 1U) & 0x5555555555555555U;
    x = (x & 0x3333333333333333U) + ((x >> 2U) & 0x3333333333333333U);
    x = (x + (x >> 4U)) & 0x0F0F0F0F0F0F0F0FU;
    return static_cast<unsigned>((x * 0x0101010101010101U) >> 56U);
}

// A reader of whole pairs from the windows of a buffer, with
// read_windows_sse2's contract.
using WindowReader = std::size_t (*)(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                                     Window& taken);

// A counter of the line ends in [p, p + n), with count_lines_plain's contract.
using LineCounter = std::uint64_t (*)(const char* p, std::size_t n);

// Reads up to `max` whole pairs from the 64 bytes at p into out: a pair of
// integers of one to ten digits, each with an optional sign, in range,
// separated and followed by white space inside the window (by line: no line
// end between them, and one after them before the next word). Stops at the
// first pair that is not such, which the one-at-a-time path reads instead.
// Reads 16 bytes before p too. By line, p must start a line or stand where
// only blanks and a line end come before the next word.
// Returns how many pairs it took, and where they end in `taken` (through
// memory: returned by value with the count, --all took 1.6 times as long;
// docs/performance.md).
std::size_t read_window(const char* p, Pairs form, Pair* out, std::size_t max, Window& taken);

// read_window over the bytes [p, p + len), window after window, each where
// the pairs taken by the last end, while 64 bytes remain: reads up to
// `max` pairs, and stops at the first window that yields none. `taken`
// tells where the pairs end, from p.
std::size_t read_windows_sse2(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                              Window& taken);

// The line ends in [p, p + n).
std::uint64_t count_lines_sse2(const char* p, std::size_t n);

}  // namespace rangestats
