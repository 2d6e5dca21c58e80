// The answer to a pair, as text: the two-line report "even odd div3_not7\nlargest\n",
// the table row "a b even odd div3_not7 largest\n", or the same row as CSV,
// "a,b,even,odd,div3_not7,largest\n".
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "decimal.hpp"
#include "range_stats.hpp"

namespace rangestats {

// The longest answer is a row such as "-2147483648 2147483647 2147483648
// 2147483648 1227133512 2147483648\n" (67 bytes). The writers store up to 64
// bytes at once, past the end of shorter texts (the figures of a row, after
// up to 24 bytes of its pair): room for 96 holds any store.
inline constexpr std::size_t kReportRoom = 96;

// The number of decimal digits of v, without a branch on v: from the bit
// width, log10(2) ~ 1233 / 4096 gives the digits of the least number of that
// width, and one comparison adds the digit that numbers above a power of ten
// carry.
constexpr std::size_t digit_count(std::uint32_t v) {
    v |= 1U;  // 0 has a digit too
    const auto t = (static_cast<std::size_t>(std::bit_width(v)) * 1233) >> 12U;
    return t + (v >= kPowersOf10[t] ? 1 : 0);
}

// The four digits of each number below 10000 as four bytes, the first in
// the low byte: one load for four digits. The table takes 40 KB, and pays
// against one of digit pairs (docs/performance.md).
inline constexpr std::array<std::uint32_t, 10000> kDigitQuads = [] {
    std::array<std::uint32_t, 10000> quads{};
    for (std::uint32_t v = 0; v < 10000; ++v) {
        quads[v] = ('0' + v / 1000) | ('0' + v / 100 % 10) << 8U | ('0' + v / 10 % 10) << 16U |
                   ('0' + v % 10) << 24U;
    }
    return quads;
}();

// Stores the low `bytes` bytes of v at out, the low byte first, in one store.
template <std::size_t bytes>
constexpr void store(char* out, std::uint64_t v) {
    if (std::is_constant_evaluated()) {
        for (std::size_t i = 0; i < bytes; ++i) {
            out[i] = static_cast<char>(v >> (8 * i));
        }
        return;
    }
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    std::memcpy(out, &v, bytes);
}

// The decimal digits of a count (0 to 2^32 - 1), ready to store: the first
// `lead` of them (at most two) and the last up to eight, each gathered in a
// register from the table of four digits with the leading zeros shifted out.
// The same steps for every value, so that no branch depends on it: with the
// counting made branch-free too, --all on 10^7 random pairs went from 1.48 s
// (a loop over the digits) to 1.12 s.
struct Decimal {
    std::uint64_t first = 0;  // the digits before the last eight
    std::uint64_t last = 0;   // the last eight digits, or fewer
    std::size_t lead = 0;     // how many digits `first` holds
    std::size_t size = 0;     // how many in all
};

constexpr Decimal decimal(std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    const std::uint32_t low = u % 100000000;
    const std::uint64_t last8 = kDigitQuads[low / 10000] | std::uint64_t{kDigitQuads[low % 10000]} << 32U;
    const std::uint64_t first2 = kDigitQuads[u / 100000000] >> 16U;
    const std::size_t n = digit_count(u);
    const std::size_t lead = n > 8 ? n - 8 : 0;
    return {first2 >> (16 - 8 * lead), last8 >> (8 * (8 - (n - lead))), lead, n};
}

// Writes the digits at out and returns the end; stores 10 bytes at most.
constexpr char* put(char* out, const Decimal& d) {
    store<2>(out, d.first);
    store<8>(out + d.lead, d.last);
    return out + d.size;
}

// Writes the four figures at out: even, odd and div3_not7 separated by
// `sep`, `gap` (a line end, or `sep` in a row), then the largest and a line
// end. Returns the end.
constexpr char* write_figures(char* out, const Stats& s, char sep, char gap) {
    const Decimal even = decimal(s.even);
    const Decimal odd = decimal(s.odd);
    const Decimal div3_not7 = decimal(s.div3_not7);
    out = put(out, even);
    *out++ = sep;
    out = put(out, odd);
    *out++ = sep;
    out = put(out, div3_not7);
    *out++ = gap;
    // The largest is one of the three: its digits are stored again from the
    // registers that hold them. (Copied from the bytes just written, the
    // load would wait for those stores: docs/performance.md.)
    const Decimal largest = s.largest == s.even        ? even
                            : s.largest == s.odd       ? odd
                            : s.largest == s.div3_not7 ? div3_not7
                                                       : decimal(s.largest);
    out = put(out, largest);
    *out++ = '\n';
    return out;
}

// Writes the report at out (kReportRoom bytes free) and returns its end.
constexpr char* write_report(char* out, const Stats& s) { return write_figures(out, s, ' ', '\n'); }

// Writes a count of up to 20 digits (a line number) at out and returns the
// end; writes up to 20 bytes.
constexpr char* put_count(char* out, std::uint64_t v) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

// Writes v (any 32-bit integer) in decimal at out and returns the end;
// writes up to 11 bytes.
constexpr char* put_integer(char* out, std::int32_t v) {
    *out = '-';
    const auto u = static_cast<std::uint32_t>(v);
    return put(out + (v < 0 ? 1 : 0), decimal(v < 0 ? 0U - u : u));
}

// Writes the row for [a, b] at out (kReportRoom bytes free), its fields
// separated by `sep`, and returns its end.
constexpr char* write_row(char* out, std::int32_t a, std::int32_t b, const Stats& s, char sep) {
    out = put_integer(out, a);
    *out++ = sep;
    out = put_integer(out, b);
    *out++ = sep;
    return write_figures(out, s, sep, sep);
}

// How each answer is laid out: the two-line report, a row of a table, or a
// row of CSV (after kCsvHeader).
enum class Layout { report, table, csv };

// The first line of CSV output, which names the fields of each row.
inline constexpr std::string_view kCsvHeader = "a,b,even,odd,div3_not7,largest\n";

// What separates the fields of a row in this layout.
constexpr char separator(Layout layout) { return layout == Layout::csv ? ',' : ' '; }

// Writes the answer for [a, b] at out (kReportRoom bytes free) and returns its end.
constexpr char* write_answer(char* out, std::int32_t a, std::int32_t b, Layout layout) {
    const Stats s = range_stats(a, b);
    return layout == Layout::report ? write_report(out, s) : write_row(out, a, b, s, separator(layout));
}

// What --debug calls write_answers, write_answer and write_records.
inline constexpr std::string_view kGeneralWriter = "the general writer";

// How answers are written: write_answers or a writer with its contract.
using Writer = char* (*)(char* out, std::span<const Pair> pairs, Layout layout);

// Writes the answers to `pairs` at out, which has answers_room() for them,
// and returns the end. The general writer, and the statement of the output
// that every other writer matches.
constexpr char* write_answers(char* out, std::span<const Pair> pairs, Layout layout) {
    for (const Pair& p : pairs) {
        out = write_answer(out, p.a, p.b, layout);
    }
    return out;
}

// The room that the answers to `pairs` pairs need: an answer's room for
// each, with a line number of up to 20 digits before it, and one more for
// the widest stores past the last.
constexpr std::size_t answers_room(std::size_t pairs) { return (pairs + 1) * (kReportRoom + 21); }

}  // namespace rangestats
