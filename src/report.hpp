// The two-line report: "even odd div3_not7\nlargest\n".
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "range_stats.hpp"

namespace rangestats {

struct Report {
    // Line 1 ends just before kSplit and line 2 starts there.
    static constexpr std::size_t kSplit = 48;
    std::array<char, 96> buf{};
    std::size_t begin = kSplit;
    std::size_t end = kSplit;

    [[nodiscard]] constexpr std::string_view text() const { return {buf.data() + begin, end - begin}; }
};

// Writes v (a count: 0 to 2^32 - 1) in decimal so that it ends just before
// buf[at], two digits at a time; returns where it starts. Counts never exceed
// 2^31, so 32-bit division, the cheaper, will do.
constexpr std::size_t put_digits(std::array<char, 96>& buf, std::size_t at, std::int64_t v) {
    constexpr std::string_view pairs =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto u = static_cast<std::uint32_t>(v);
    while (u >= 100) {
        const auto i = static_cast<std::size_t>(u % 100) * 2;
        u /= 100;
        buf[--at] = pairs[i + 1];
        buf[--at] = pairs[i];
    }
    if (u >= 10) {
        buf[--at] = pairs[static_cast<std::size_t>(u) * 2 + 1];
        buf[--at] = pairs[static_cast<std::size_t>(u) * 2];
    } else {
        buf[--at] = static_cast<char>('0' + u);
    }
    return at;
}

// Line 1 is written backwards from kSplit, so that each figure's digits go
// straight to their place; line 2 repeats the digits of the figure that is
// the largest, copied rather than converted again.
constexpr Report format_report(const Stats& s) {
    Report r;
    std::size_t at = Report::kSplit;
    r.buf[--at] = '\n';
    std::size_t largest_begin = 0;
    std::size_t largest_end = 0;
    for (const std::int64_t v : {s.div3_not7, s.odd, s.even}) {
        if (at != Report::kSplit - 1) {
            r.buf[--at] = ' ';
        }
        const std::size_t figure_end = at;
        at = put_digits(r.buf, at, v);
        if (v == s.largest) {
            largest_begin = at;
            largest_end = figure_end;
        }
    }
    r.begin = at;
    if (largest_end == 0) {  // not one of the three figures: convert it on its own
        largest_end = r.buf.size() - 16;
        largest_begin = put_digits(r.buf, largest_end, s.largest);
    }
    // A fixed-size copy, through a temporary since the two places may overlap.
    std::array<char, 16> digits{};
    std::copy_n(r.buf.begin() + static_cast<std::ptrdiff_t>(largest_begin), digits.size(), digits.begin());
    std::copy(digits.begin(), digits.end(), r.buf.begin() + Report::kSplit);
    r.end = Report::kSplit + (largest_end - largest_begin);
    r.buf[r.end++] = '\n';
    return r;
}

}  // namespace rangestats
