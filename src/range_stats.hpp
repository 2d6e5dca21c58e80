// Counting over a closed range of 32-bit integers, in closed form.
#pragma once

#include <cstdint>

namespace rangestats {

// A range [a, b] to answer.
struct Pair {
    std::int32_t a = 0;
    std::int32_t b = 0;
};

// The four figures of a report. Each fits in 32 bits except the even and odd
// counts of the widest ranges, which reach 2^31; hence 64-bit fields.
struct Stats {
    std::int64_t even = 0;
    std::int64_t odd = 0;
    std::int64_t div3_not7 = 0;  // divisible by 3 and not by 7
    std::int64_t largest = 0;    // the largest of the three above

    friend constexpr bool operator==(const Stats&, const Stats&) = default;
};

// Counts the multiples of m (0 < m < 2^31) in [a, b] for a <= b + 1: the
// multiples up to b less those up to a - 1, floor(b/m) - floor((a-1)/m).
// Shifting both ends up by the multiple of m 2^31 * m makes them non-negative,
// so the divisions are unsigned ones by a constant: a multiplication, and no
// branch on the sign (a quarter of the time of signed divisions with a floor
// correction: docs/performance.md).
constexpr std::int64_t count_multiples(std::int64_t a, std::int64_t b, std::int64_t m) {
    const auto shift = static_cast<std::uint64_t>(m) << 31U;
    const std::uint64_t up_to_b = (static_cast<std::uint64_t>(b) + shift) / static_cast<std::uint64_t>(m);
    const std::uint64_t below_a = (static_cast<std::uint64_t>(a - 1) + shift) / static_cast<std::uint64_t>(m);
    return static_cast<std::int64_t>(up_to_b - below_a);
}

// Even, odd and "divisible by 3 but not by 7" counts over [a, b], and the
// largest of the three. A reversed range (b < a) is empty: all zero.
constexpr Stats range_stats(std::int32_t a, std::int32_t b) {
    if (b < a) {
        return {};
    }
    const std::int64_t lo = a;
    const std::int64_t hi = b;
    Stats s;
    s.even = count_multiples(lo, hi, 2);
    s.odd = (hi - lo + 1) - s.even;
    // A multiple of 3 that is also a multiple of 7 is a multiple of 21.
    s.div3_not7 = count_multiples(lo, hi, 3) - count_multiples(lo, hi, 21);
    s.largest = s.even;
    if (s.odd > s.largest) {
        s.largest = s.odd;
    }
    if (s.div3_not7 > s.largest) {
        s.largest = s.div3_not7;
    }
    return s;
}

}  // namespace rangestats
