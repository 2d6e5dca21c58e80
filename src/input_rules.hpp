// The rules of the input text that every reader follows: the classes of
// bytes, how pairs stand in a stream, and the range of an integer.
#pragma once

#include <cstdint>

namespace rangestats {

// How --all takes pairs from its input: one pair a line, or, free-form, as
// "%d %d" reads them, across lines and several on a line.
enum class Pairs { by_line, free_form };

// White space, as the C locale's isspace: space, \t, \n, \v, \f, \r.
constexpr bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space within a line: all of it but the line end.
constexpr bool is_blank(int c) { return c != '\n' && is_space(c); }

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

inline constexpr std::uint64_t kLeastMagnitude = std::uint64_t{1} << 31U;  // of -2147483648

// Puts the integer of this magnitude and sign in out, if it fits in 32 bits.
// In arithmetic rather than on conditions: a branch on the sign of random
// numbers is mispredicted half the time (see docs/performance.md).
constexpr bool fits(std::uint64_t magnitude, bool negative, std::int32_t& out) {
    const std::uint64_t minus = negative ? 1 : 0;
    out = static_cast<std::int32_t>((magnitude ^ (0 - minus)) + minus);  // -magnitude when negative
    return magnitude <= kLeastMagnitude - 1 + minus;
}

static_assert(is_blank('\r') && !is_blank('\n') && is_space('\n') && !is_space('\0'));

}  // namespace rangestats
