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

#include "cpu.hpp"
#include "range_stats.hpp"
#include "report.hpp"
#include "report_avx512.hpp"

namespace {

using rangestats::format_report;
using rangestats::range_stats;
using rangestats::Stats;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A few rows checked by the compiler.
static_assert(range_stats(1, 10) == Stats{5, 5, 3, 5});
static_assert(range_stats(-21, 21) == Stats{21, 22, 12, 22});
static_assert(range_stats(5, 4) == Stats{0, 0, 0, 0});
static_assert(range_stats(kMin, kMax) == Stats{2147483648, 2147483648, 1227133512, 2147483648});
static_assert(format_report(range_stats(1, 10)).text() == "5 5 3\n5\n");

// Digit counts at every power of ten and one below it.
static_assert([] {
    std::uint32_t power = 1;
    for (std::size_t digits = 1; digits <= 10; ++digits, power *= 10) {
        if (rangestats::digit_count(power) != digits ||
            (power > 1 && rangestats::digit_count(power - 1) != digits - 1)) {
            return false;
        }
    }
    return rangestats::digit_count(0) == 1 && rangestats::digit_count(4294967295U) == 10;
}());

// The figures by their definition: visit every value.
Stats walk(std::int32_t a, std::int32_t b) {
    Stats s;
    for (std::int64_t x = a; x <= b; ++x) {
        (x % 2 == 0 ? s.even : s.odd) += 1;
        s.div3_not7 += (x % 3 == 0 && x % 7 != 0) ? 1 : 0;
    }
    s.largest = std::max({s.even, s.odd, s.div3_not7});
    return s;
}

struct Row {
    std::int32_t a, b;
    Stats want;
};

// The reference table; each is also run end to end in cli_test.cpp.
const Row kTable[] = {
    {1, 10, {5, 5, 3, 5}},
    {2, 21, {10, 10, 6, 10}},
    {0, 21, {11, 11, 6, 11}},
    {3, 3, {0, 1, 1, 1}},
    {6, 6, {1, 0, 1, 1}},
    {0, 0, {1, 0, 0, 1}},
    {21, 21, {0, 1, 0, 1}},
    {-5, 5, {5, 6, 2, 6}},
    {-6, -1, {3, 3, 2, 3}},
    {-21, 21, {21, 22, 12, 22}},
    {6, 9, {2, 2, 2, 2}},
    {5, 4, {0, 0, 0, 0}},
    {-2000000000, 2000000000, {2000000001, 2000000000, 1142857142, 2000000001}},
    {kMin, 2147483645, {2147483647, 2147483647, 1227133512, 2147483647}},
    // The top of the range, where a walk in 32-bit arithmetic never ends.
    {kMin, kMax, {2147483648, 2147483648, 1227133512, 2147483648}},
    {kMin + 1, kMax - 1, {2147483647, 2147483647, 1227133512, 2147483647}},
    {kMin, kMin, {1, 0, 0, 1}},
    {kMax, kMax, {0, 1, 0, 1}},
    {kMax - 1, kMax, {1, 1, 0, 1}},
    {0, kMax, {1073741824, 1073741824, 613566756, 1073741824}},
    // Reversed ranges are empty, however far apart the ends.
    {1, 0, {0, 0, 0, 0}},
    {kMax, kMin, {0, 0, 0, 0}},
    {10, -10, {0, 0, 0, 0}},
};

class RangeStatsTable : public ::testing::TestWithParam<Row> {};

TEST_P(RangeStatsTable, GivesTheExactFigures) {
    const Row& row = GetParam();
    EXPECT_EQ(range_stats(row.a, row.b), row.want) << row.a << ".." << row.b;
}

// Names a row by its ends, "Minus5To5" for [-5, 5].
std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    const auto end = [](std::int32_t v) {
        return (v < 0 ? "Minus" : "") + std::to_string(v < 0 ? -std::int64_t{v} : v);
    };
    return end(info.param.a) + "To" + end(info.param.b);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeStatsTable, ::testing::ValuesIn(kTable), row_name);

TEST(RangeStats, MatchesAWalkOnEverySmallRange) {
    for (std::int32_t a = -64; a <= 64; ++a) {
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
            ASSERT_EQ(range_stats(lo, lo + n - 1), walk(lo, lo + n - 1)) << lo << " +" << n;
            ASSERT_EQ(range_stats(hi - n + 1, hi), walk(hi - n + 1, hi)) << hi << " -" << n;
        }
    }
}

TEST(Report, PrintsEvenOddAndMultiplesThenTheLargest) {
    EXPECT_EQ(format_report(range_stats(-5, 5)).text(), "5 6 2\n6\n");
    EXPECT_EQ(format_report(range_stats(5, 4)).text(), "0 0 0\n0\n");
    EXPECT_EQ(format_report(range_stats(kMin, kMax)).text(),
              "2147483648 2147483648 1227133512\n2147483648\n");
    EXPECT_EQ(format_report(Stats{9, 10, 99, 100}).text(), "9 10 99\n100\n");
    EXPECT_EQ(format_report(Stats{1000, 12345, 909090, 4294967295}).text(),
              "1000 12345 909090\n4294967295\n");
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
        std::array<char, rangestats::kReportRoom + 32> buf{};
        buf.fill('#');
        const char* end = rangestats::write_answer(buf.data(), w.a, w.b, w.layout);
        EXPECT_EQ(std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())), w.text);
        EXPECT_EQ(std::string_view(buf.data() + rangestats::kReportRoom, 32), std::string(32, '#'));
    }
}

// Figures at every digit count and either side of each power of ten, in
// every place of the report.
std::vector<Stats> every_width() {
    std::vector<std::int64_t> values{0, 4294967295};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        values.insert(values.end(), {power - 1, power, power + 1, 2 * power + 3});
    }
    std::vector<Stats> stats;
    for (std::size_t i = 0; i < values.size(); ++i) {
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
        const int n = std::snprintf(want, sizeof want, "%lld %lld %lld\n%lld\n",
                                    static_cast<long long>(s.even), static_cast<long long>(s.odd),
                                    static_cast<long long>(s.div3_not7), static_cast<long long>(s.largest));
        ASSERT_EQ(format_report(s).text(), std::string(want, static_cast<std::size_t>(n)))
            << s.even << " " << s.odd << " " << s.div3_not7;
    }
}

// The AVX-512 writer, where the processor has it, writes every width as the
// general one does, with each separator and gap before the largest.
TEST(Report, WritesEveryWidthWithAvx512AsTheGeneralPathDoes) {
    if (!rangestats::avx512_available()) {
        GTEST_SKIP() << "no AVX-512 here";
    }
    for (const Stats& s : every_width()) {
        for (const auto& [sep, gap] : {std::pair{' ', '\n'}, std::pair{' ', ' '}, std::pair{',', ','}}) {
            std::array<char, rangestats::kReportRoom> general{};
            std::array<char, rangestats::kReportRoom> wide{};
            const char* general_end = rangestats::write_figures(general.data(), s, sep, gap);
            const char* wide_end = rangestats::write_figures_avx512(wide.data(), s, sep, gap);
            ASSERT_EQ(
                std::string_view(wide.data(), static_cast<std::size_t>(wide_end - wide.data())),
                std::string_view(general.data(), static_cast<std::size_t>(general_end - general.data())))
                << s.even << " " << s.odd << " " << s.div3_not7 << " " << s.largest;
        }
    }
}

}  // namespace
