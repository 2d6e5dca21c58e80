/*
 * Checks range_stats, digit_count and the report writers against a brute-force walk, a reference
 * table and snprintf. A few figures and the report text are checked at compile time through the
 * constexpr report helper. At run time, every small range and short ranges at both ends of 32 bits
 * are compared with walk. Guard bytes past kReportRoom are checked to stay untouched after each
 * writer of answers runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format.hpp"
#include "range_stats.hpp"
#include "support.hpp"

namespace {

using rangestats::range_stats;
using rangestats::Stats;
using rangestats::testing::kMax;
using rangestats::testing::kMin;
using rangestats::testing::Reference;
using rangestats::testing::walk;

// The report of s, from the general writer, at compile time.
constexpr std::string_view report(const Stats& s, std::array<char, rangestats::kReportRoom>& text) {
    // write_report returns the end of what it wrote, so the length is that end minus the start;
    // the view points into text, which must outlive it.
    return {text.data(), static_cast<std::size_t>(rangestats::write_report(text.data(), s) - text.data())};
}

// Copies the view into a string because it points into this function's local array.
std::string formatted(const Stats& s) {
    std::array<char, rangestats::kReportRoom> text{};
    return std::string(report(s, text));
}

// A few rows checked by the compiler.
static_assert(range_stats(1, 10) == Stats{5, 5, 3, 5});
// For -21..21, 43 values: evens -20..20 give 21 and odds 22; the 15 multiples of 3 lose -21, 0 and
// 21 (multiples of 7), leaving 12.
static_assert(range_stats(-21, 21) == Stats{21, 22, 12, 22});
// With a > b the range is empty, so every figure is zero.
static_assert(range_stats(5, 4) == Stats{0, 0, 0, 0});
// The whole int32 range holds 2^32 values, half of them even and half odd.
static_assert(range_stats(kMin, kMax) == Stats{2147483648, 2147483648, 1227133512, 2147483648});
static_assert([] {
    std::array<char, rangestats::kReportRoom> text{};
    return report(range_stats(1, 10), text) == "5 5 3\n5\n";
}());

// Digit counts at every power of ten and one below it.
static_assert([] {
    std::uint32_t power = 1;
    for (std::size_t digits = 1; digits <= 10; ++digits, power *= 10) {
        if (rangestats::digit_count(power) != digits ||
            (power > 1 && rangestats::digit_count(power - 1) != digits - 1)) {
            return false;
        }
    }
    // Zero still takes one digit, and the largest uint32 takes ten.
    return rangestats::digit_count(0) == 1 && rangestats::digit_count(4294967295U) == 10;
}());

// The reference table; it is also run end to end in cli_test.cpp.
class RangeStatsTable : public ::testing::TestWithParam<Reference> {};

TEST_P(RangeStatsTable, GivesTheExactFigures) {
    const Reference& row = GetParam();
    EXPECT_EQ(range_stats(row.a, row.b), row.want) << row.a << ".." << row.b;
    EXPECT_EQ(rangestats::testing::answer_text(row.a, row.b, rangestats::Layout::report),
              rangestats::testing::report_of(row.want));
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeStatsTable, ::testing::ValuesIn(rangestats::testing::kReference),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RangeStats, MatchesAWalkOnEverySmallRange) {
    for (std::int32_t a = -64; a <= 64; ++a) {
        // b starts at a - 1 so that each a is also checked with an empty range.
        for (std::int32_t b = a - 1; b <= 64; ++b) {
            ASSERT_EQ(range_stats(a, b), walk(a, b)) << a << ".." << b;
        }
    }
}

TEST(RangeStats, MatchesAWalkOnShortRangesAtBothEndsOf32Bits) {
    for (std::int32_t i = 0; i < 50; ++i) {
        for (std::int32_t n = 1; n <= 50; ++n) {
            const std::int32_t lo = kMin + i;
            const std::int32_t hi = kMax - i;
            // With i and n both below 50, lo + n - 1 and hi - n + 1 stay inside int32.
            ASSERT_EQ(range_stats(lo, lo + n - 1), walk(lo, lo + n - 1)) << lo << " +" << n;
            ASSERT_EQ(range_stats(hi - n + 1, hi), walk(hi - n + 1, hi)) << hi << " -" << n;
        }
    }
}

TEST(Report, PrintsEvenOddAndMultiplesThenTheLargest) {
    EXPECT_EQ(formatted(range_stats(-5, 5)), "5 6 2\n6\n");
    EXPECT_EQ(formatted(range_stats(5, 4)), "0 0 0\n0\n");
    EXPECT_EQ(formatted(range_stats(kMin, kMax)), "2147483648 2147483648 1227133512\n2147483648\n");
    EXPECT_EQ(formatted(Stats{9, 10, 99, 100}), "9 10 99\n100\n");
    EXPECT_EQ(formatted(Stats{1000, 12345, 909090, 4294967295}), "1000 12345 909090\n4294967295\n");
}

// The longest answers, with their 8- and 16-byte stores, stay within the
// room that every writer of answers leaves for one.
TEST(Report, WritesNothingPastItsRoom) {
    using rangestats::Layout;
    const struct {
        std::int32_t a, b;
        Layout layout;
        std::string_view text;
    } widest[] = {
        {kMin, kMax, Layout::report, "2147483648 2147483648 1227133512\n2147483648\n"},
        {kMin, kMax, Layout::table, "-2147483648 2147483647 2147483648 2147483648 1227133512 2147483648\n"},
        {kMin, -1000000000, Layout::table,
         "-2147483648 -1000000000 573741825 573741824 327852470 573741825\n"},
        {kMin, kMax, Layout::csv, "-2147483648,2147483647,2147483648,2147483648,1227133512,2147483648\n"},
        {-5, 5, Layout::csv, "-5,5,5,6,2,6\n"},
    };
    for (const auto& w : widest) {
        // The 32 bytes past kReportRoom act as guards, filled with '#', so that any store beyond
        // the room changes them.
        std::array<char, rangestats::kReportRoom + 32> buf{};
        buf.fill('#');
        const char* end = rangestats::write_answer(buf.data(), w.a, w.b, w.layout);
        EXPECT_EQ(std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())), w.text);
        // The guard bytes must still read '#', which shows that even 16-byte stores stayed within
        // the room.
        EXPECT_EQ(std::string_view(buf.data() + rangestats::kReportRoom, 32), std::string(32, '#'));
    }
}

// Figures at every digit count and either side of each power of ten, in
// every place of the report.
std::vector<Stats> every_width() {
    std::vector<std::int64_t> values{0, 4294967295};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        // Covers both sides of each power, such as 99, 100 and 101, plus 2 * power + 3 (for
        // example 203) for a mixed-digit value.
        values.insert(values.end(), {power - 1, power, power + 1, 2 * power + 3});
    }
    std::vector<Stats> stats;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Steps of 1, 4, 7 and so on pick three values at different offsets, so each value lands
        // in each field of the report.
        for (std::size_t step = 1; step < values.size(); step += 3) {
            Stats s{values[i], values[(i + step) % values.size()], values[(i + 2 * step) % values.size()], 0};
            s.largest = std::max({s.even, s.odd, s.div3_not7});
            stats.push_back(s);
        }
    }
    return stats;
}

TEST(Report, WritesEveryWidthAsPrintfDoes) {
    for (const Stats& s : every_width()) {
        char want[64];
        // n is the length without the terminating NUL; 64 bytes holds four ten-digit figures with
        // their separators.
        const int n = std::snprintf(want, sizeof want, "%lld %lld %lld\n%lld\n",
                                    static_cast<long long>(s.even), static_cast<long long>(s.odd),
                                    static_cast<long long>(s.div3_not7), static_cast<long long>(s.largest));
        ASSERT_EQ(formatted(s), std::string(want, static_cast<std::size_t>(n)))
            << s.even << " " << s.odd << " " << s.div3_not7;
    }
}

}  // namespace
