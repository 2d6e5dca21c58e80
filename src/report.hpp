// The two-line report: "even odd div3_not7\nlargest\n".
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "range_stats.hpp"

namespace rangestats {

// The longest report is "2147483648 2147483648 1227133512\n2147483648\n"
// (44 bytes); write_report needs room for 64, as it copies 16 bytes at once.
inline constexpr std::size_t kReportRoom = 64;

// The number of decimal digits of v, without a branch on v: from the bit
// width, log10(2) ~ 1233 / 4096 gives the digits of the least number of that
// width, and one comparison adds the digit that numbers above a power of ten
// carry.
constexpr std::size_t digit_count(std::uint32_t v) {
    constexpr std::array<std::uint32_t, 10> powers{1,      10,      100,      1000,      10000,
                                                   100000, 1000000, 10000000, 100000000, 1000000000};
    v |= 1U;  // 0 has a digit too
    const auto t = (static_cast<std::size_t>(std::bit_width(v)) * 1233) >> 12U;
    return t + (v >= powers[t] ? 1 : 0);
}

// Writes v in decimal so that it ends just before `end`, two digits at a time.
constexpr void put_digits(char* end, std::uint32_t v) {
    constexpr std::string_view pairs =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (v >= 100) {
        const auto i = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        *--end = pairs[i + 1];
        *--end = pairs[i];
    }
    if (v >= 10) {
        *--end = pairs[static_cast<std::size_t>(v) * 2 + 1];
        *--end = pairs[static_cast<std::size_t>(v) * 2];
    } else {
        *--end = static_cast<char>('0' + v);
    }
}

// Writes v (a count: 0 to 2^32 - 1) at out; returns the end.
constexpr char* put_figure(char* out, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    const std::size_t n = digit_count(u);
    put_digits(out + n, u);
    return out + n;
}

// Writes the report at out (kReportRoom bytes free) and returns its end.
// Line 2 repeats the digits of the figure that is the largest, copied rather
// than converted again.
constexpr char* write_report(char* out, const Stats& s) {
    const char* largest = nullptr;
    std::size_t largest_len = 0;
    const std::array<std::int64_t, 3> figures{s.even, s.odd, s.div3_not7};
    for (std::size_t i = 0; i < figures.size(); ++i) {
        char* const figure = out;
        out = put_figure(out, figures[i]);
        if (figures[i] == s.largest) {
            largest = figure;
            largest_len = static_cast<std::size_t>(out - figure);
        }
        *out++ = i + 1 < figures.size() ? ' ' : '\n';
    }
    if (largest == nullptr) {  // not one of the three figures: convert it on its own
        out = put_figure(out, s.largest);
    } else {
        // A fixed-size copy, through a temporary since the two places may overlap.
        std::array<char, 16> digits{};
        std::copy_n(largest, digits.size(), digits.begin());
        std::copy(digits.begin(), digits.end(), out);
        out += largest_len;
    }
    *out++ = '\n';
    return out;
}

// A report on its own, for a single answer.
struct Report {
    std::array<char, kReportRoom> buf{};
    std::size_t size = 0;

    [[nodiscard]] constexpr std::string_view text() const { return {buf.data(), size}; }
};

constexpr Report format_report(const Stats& s) {
    Report r;
    r.size = static_cast<std::size_t>(write_report(r.buf.data(), s) - r.buf.data());
    return r;
}

}  // namespace rangestats
