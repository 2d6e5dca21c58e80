// The two-line report: "even odd div3_not7\nlargest\n".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "range_stats.hpp"

namespace rangestats {

struct Report {
    std::array<char, 96> buf{};
    std::size_t len = 0;

    [[nodiscard]] constexpr std::string_view text() const { return {buf.data(), len}; }

    // Appends v in decimal: a minus sign if negative, no leading zeros.
    constexpr void put(std::int64_t v) {
        std::array<char, 20> digits{};
        std::size_t n = 0;
        // Work with the non-positive value so that the most negative one fits.
        std::int64_t x = v < 0 ? v : -v;
        do {
            digits[n++] = static_cast<char>('0' - x % 10);
            x /= 10;
        } while (x != 0);
        if (v < 0) {
            buf[len++] = '-';
        }
        while (n > 0) {
            buf[len++] = digits[--n];
        }
    }

    constexpr void put(char c) { buf[len++] = c; }
};

constexpr Report format_report(const Stats& s) {
    Report r;
    r.put(s.even);
    r.put(' ');
    r.put(s.odd);
    r.put(' ');
    r.put(s.div3_not7);
    r.put('\n');
    r.put(s.largest);
    r.put('\n');
    return r;
}

}  // namespace rangestats
