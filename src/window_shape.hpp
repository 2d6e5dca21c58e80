// The usual shape of a window of 64 bytes of pairs, told from bit masks of
// its bytes alone: by line, up to its last line end, each line that ends in
// it holds one pair or is blank; free-form, whole pairs up to the last.
// Where a window has it, the AVX-512 and AVX2 window readers convert its
// numbers together; any other window is left to read_window.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "input_rules.hpp"
#include "scan_sse2.hpp"

namespace rangestats {

// Which of the window's bytes are each kind, bit i for byte i.
struct ByteMasks {
    std::uint64_t digits;
    std::uint64_t spaces;  // white space, line ends too
    std::uint64_t minus;
    std::uint64_t signs;  // '-' and '+'
    std::uint64_t line_ends;
};

// The pairs of a window of the usual shape: how many, the bytes that hold
// them, and their words (each number's first byte, sign and all) and ends
// (the white space after each number). No pairs where the window has
// another shape.
struct Shape {
    std::size_t pairs = 0;
    std::uint64_t words = 0;
    std::uint64_t ends = 0;
    unsigned used = 0;       // the bytes up to the last digit of the last pair
    unsigned last_word = 0;  // where that pair's second number starts
};

// The rules of read_window as they come to on the masks: in the region,
// only integers of one to ten digits, each with an optional sign; at most
// `max` pairs. By line, the region ends at the last line end, and its lines
// hold two words or none (as read_window finds the lines); free-form, it
// ends after the last whole pair, however the pairs stand on lines.
template <Pairs kPairs>
[[gnu::always_inline]] inline Shape window_shape(const ByteMasks& m, std::size_t max) {
    const std::uint64_t word_bytes = ~m.spaces;
    const std::uint64_t starts = word_bytes & ~(word_bytes << 1U);
    const std::uint64_t ends = m.spaces & (word_bytes << 1U);
    // The bytes that close the region's lines or pairs. By line, the line
    // ends after the window's first word: the white space before that word
    // (the rest of the last pair's line, a carriage return or blanks, and
    // blank lines) read_window passes over. Free-form, every second end.
    std::uint64_t closing = 0;
    if constexpr (kPairs == Pairs::by_line) {
        closing = m.line_ends & ~(word_bytes ^ (word_bytes - 1));
    } else {
        closing = ends & ~prefix_xor(ends);
    }
    if (closing == 0) {
        return {};
    }
    const std::uint64_t region = ~0ULL >> static_cast<unsigned>(std::countl_zero(closing));
    const std::uint64_t words = starts & region;
    const std::uint64_t two = m.digits & (m.digits >> 1U);
    const std::uint64_t eight = two & (two >> 2U) & (two >> 4U) & (two >> 6U);
    const std::uint64_t eleven = eight & (two >> 8U) & (m.digits >> 10U);
    const std::uint64_t wrong =
        ~(m.digits | m.spaces | m.signs) | (m.signs & ~(starts & (m.digits >> 1U))) | eleven;
    std::size_t pairs = 0;
    bool usual = (wrong & region) == 0;
    if constexpr (kPairs == Pairs::by_line) {
        // The first words of lines (and the window's first word, which
        // read_window takes as one) are exactly the odd words; a pair for
        // each, so none for a blank line.
        std::uint64_t line_starts = 0;
        (void)__builtin_add_overflow(m.spaces, m.line_ends, &line_starts);  // as read_window finds them
        const std::uint64_t firsts = (line_starts | (words & (0 - words))) & words;
        pairs = static_cast<std::size_t>(std::popcount(firsts));
        usual = usual && (prefix_xor(words) & words) == firsts &&
                static_cast<std::size_t>(std::popcount(words)) == 2 * pairs;
    } else {
        pairs = static_cast<std::size_t>(std::popcount(closing));
    }
    if (!usual || pairs > max) {
        return {};
    }
    return {pairs, words, ends & region, static_cast<unsigned>(64 - std::countl_zero(word_bytes & region)),
            static_cast<unsigned>(63 - std::countl_zero(words))};
}

}  // namespace rangestats
