#include "records_avx512.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "avx512.hpp"

namespace rangestats {

#ifdef RANGESTATS_SSE2

namespace {

// Where bit k (from 0) of m is; m has more than k bits.
[[RANGESTATS_TARGET, gnu::always_inline]] inline std::size_t nth_bit(std::uint64_t m, std::size_t k) {
    return static_cast<std::size_t>(std::countr_zero(_pdep_u64(std::uint64_t{1} << k, m)));
}

// Where the digits of a pair field stand in the bytes, and how many there
// are: 1 to 10, or 0 where nothing is to be converted.
struct Number {
    std::uint32_t end = 0;
    std::uint32_t digits = 0;
};

// The records of a window found, before their numbers are converted: up to
// kGroup rows at once, so that the conversions of one row need not wait for
// the masks of the next window, nor these for them (converting each row's
// pair as it was found, a loop over this reader alone on the four-column
// file of bench/delimited.sh took about 1.1 times as long).
constexpr std::size_t kGroup = 64;

struct Found {
    std::array<Number, 2 * kGroup> numbers;  // a and b of each row
    std::array<bool, 2 * kGroup> negative;
    std::uint64_t read_whole = 0;  // rows whose pair read_rows_sse2 gave: not converted again

    // Row i has no numbers to convert.
    void none(std::size_t i) {
        numbers[2 * i] = numbers[2 * i + 1] = {};
        negative[2 * i] = negative[2 * i + 1] = false;
    }
};

// The pair field [begin, end) of the window at `base` in the bytes, as
// read_rows_sse2 takes it: optional quotes around an optional sign and one
// to ten digits, which are checked when converted; false for anything else.
inline bool field_digits(const char* w, std::size_t base, std::size_t begin, std::size_t end, Number& number,
                         bool& negative) {
    if (end - begin >= 2 && w[begin] == '"' && w[end - 1] == '"') {
        ++begin;
        --end;
    }
    negative = begin < end && w[begin] == '-';
    begin += begin < end && (w[begin] == '-' || w[begin] == '+') ? 1 : 0;
    number = {static_cast<std::uint32_t>(base + end), static_cast<std::uint32_t>(end - begin)};
    return number.digits >= 1 && number.digits <= 10;
}

// The digits of field k of a record from `start` whose structural bits are
// `line`, its last field ending at `end` (before a CR).
[[RANGESTATS_TARGET, gnu::always_inline]] inline bool field_of(const char* w, std::size_t base,
                                                               std::uint64_t line, std::size_t start,
                                                               std::size_t end, std::size_t k,
                                                               std::size_t count, Number& number,
                                                               bool& negative) {
    const std::size_t begin = k == 0 ? start : nth_bit(line, k - 1) + 1;
    return field_digits(w, base, begin, k + 1 == count ? end : nth_bit(line, k), number, negative);
}

// The record of the window at `base` from `start` to its line end at `at`,
// whose structural delimiters and line end are the bits of `line`: its row
// and where its pair's digits stand (row i of `found`), or false if
// read_rows_sse2 would not take it.
[[RANGESTATS_TARGET, gnu::always_inline]] inline bool take_row(const char* w, std::size_t base,
                                                               std::size_t start, std::size_t at,
                                                               std::uint64_t line, const Columns& columns,
                                                               Row& row, Found& found, std::size_t i) {
    const std::uint64_t delimiters = line ^ (std::uint64_t{1} << at);
    const std::size_t last_field =
        delimiters == 0 ? start : 64 - static_cast<std::size_t>(std::countl_zero(delimiters));
    const std::size_t end = at - (at > last_field && w[at - 1] == '\r' ? 1 : 0);
    row.begin = static_cast<std::uint32_t>(base + start);
    row.end = static_cast<std::uint32_t>(base + end);
    if (end == start) {
        found.none(i);
        return true;  // a blank line
    }
    return static_cast<std::size_t>(std::popcount(line)) == columns.count &&
           field_of(w, base, line, start, end, columns.a, columns.count, found.numbers[2 * i],
                    found.negative[2 * i]) &&
           field_of(w, base, line, start, end, columns.b, columns.count, found.numbers[2 * i + 1],
                    found.negative[2 * i + 1]);
}

// Four numbers of s, right-aligned in the four 16-byte lanes of a vector,
// less '0'.
[[RANGESTATS_TARGET, gnu::always_inline]] inline __m512i four_numbers(const char* s, const Number* numbers) {
    __m512i v = _mm512_setzero_si512();
    __mmask64 within = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
        const auto digits = static_cast<__mmask64>(0xffffU << (16 - numbers[lane].digits) & 0xffffU)
                            << (16 * lane);
        // Only the digits are read: the bytes before a field may lie before
        // those given, so the address is formed as an integer.
        const auto from =
            reinterpret_cast<std::uintptr_t>(s) + numbers[lane].end - 16 - std::size_t{16} * lane;
        v = _mm512_mask_loadu_epi8(v, digits,
                                   reinterpret_cast<const void*>(from));  // NOLINT(performance-no-int-to-ptr)
        within |= digits;
    }
    return _mm512_maskz_sub_epi8(within, v, _mm512_set1_epi8('0'));
}

// The numbers (bit k of 8: four in low, four in high) with a byte that is
// not a digit.
[[RANGESTATS_TARGET, gnu::always_inline]] inline unsigned not_digits(__m512i low, __m512i high) {
    const std::uint64_t bytes[2] = {_mm512_cmpgt_epu8_mask(low, _mm512_set1_epi8(9)),
                                    _mm512_cmpgt_epu8_mask(high, _mm512_set1_epi8(9))};
    unsigned numbers = 0;
    for (unsigned k = 0; k < 8; ++k) {
        numbers |= (bytes[k / 4] >> (16 * (k % 4)) & 0xffffU) != 0 ? 1U << k : 0U;
    }
    return numbers;
}

// The words of four rows whose bits are set in `rows`: a nibble each.
[[RANGESTATS_TARGET, gnu::always_inline]] inline unsigned spread(unsigned rows) {
    return _pdep_u32(rows & 0xfU, 0x1111U) * 0xfU;
}

static_assert(sizeof(Row) == 16 && offsetof(Row, pair) == 8);

// Converts the pairs of the first `count` rows of found, four rows at a
// time, into rows; returns how many rows come before the first whose field
// is not an integer in range (count if none).
[[RANGESTATS_TARGET, gnu::always_inline]] inline std::size_t convert(const char* s, Found& found, Row* rows,
                                                                     std::size_t count) {
    for (std::size_t i = count; i % 4 != 0; ++i) {
        found.none(i);
    }
    // Row j's pair, from the 32-bit numbers a0 b0 a1 b1..., to the last two of its 4 words.
    const __m512i to_rows = _mm512_set_epi32(7, 6, 0, 0, 5, 4, 0, 0, 3, 2, 0, 0, 1, 0, 0, 0);
    for (std::size_t i = 0; i < count; i += 4) {
        const __m512i low = four_numbers(s, &found.numbers[2 * i]);
        const __m512i high = four_numbers(s, &found.numbers[2 * i + 4]);
        const __m512i eight = _mm512_permutex2var_epi64(
            magnitudes(low), _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), magnitudes(high));
        unsigned negative = 0;
        for (unsigned k = 0; k < 8; ++k) {
            negative |= found.negative[2 * i + k] ? 1U << k : 0U;
        }
        const auto minus = static_cast<__mmask8>(negative);
        const __m512i limit = _mm512_mask_add_epi64(_mm512_set1_epi64(0x7fffffff), minus,
                                                    _mm512_set1_epi64(0x7fffffff), _mm512_set1_epi64(1));
        // Each number that fails: a byte that is not a digit, or out of range.
        const unsigned failing = not_digits(low, high) | _mm512_cmpgt_epu64_mask(eight, limit);
        const __m512i values = _mm512_mask_sub_epi64(eight, minus, _mm512_setzero_si512(), eight);
        // The pairs of the rows that are there, but for those read whole.
        const unsigned present = count - i >= 4 ? 0xfU : (1U << (count - i)) - 1;
        const auto own =
            static_cast<__mmask16>(0xccccU & spread(present & ~static_cast<unsigned>(found.read_whole >> i)));
        _mm512_mask_storeu_epi32(
            rows + i, own,
            _mm512_permutexvar_epi32(to_rows, _mm512_castsi256_si512(_mm512_cvtepi64_epi32(values))));
        if (failing != 0) {
            const std::size_t bad = i + static_cast<std::size_t>(std::countr_zero(failing)) / 2;
            return bad < count ? bad : count;
        }
    }
    return count;
}

// The records of the window at pos: the line ends of those taken, the
// structural delimiters and line ends, and where the next window starts.
struct RecordWindow {
    std::uint64_t ends = 0;
    std::uint64_t structural = 0;
    std::size_t next = 0;
};

// The window of `bytes` at pos, a record's start, with room for `room` rows;
// whole is where the whole 64-byte windows from the start of the bytes end,
// within which the records taken must end, as read_rows_sse2 takes them.
[[RANGESTATS_TARGET, gnu::always_inline]] inline RecordWindow window_at(std::string_view bytes,
                                                                        std::size_t pos, std::size_t whole,
                                                                        char delimiter, std::size_t room) {
    // Near the end, the bytes there are, and the line ends within whole windows.
    const std::uint64_t there =
        _bzhi_u64(~0ULL, static_cast<unsigned>(std::min<std::size_t>(bytes.size() - pos, 64)));
    const std::uint64_t counted =
        _bzhi_u64(~0ULL, static_cast<unsigned>(std::min<std::size_t>(whole - pos, 64)));
    const __m512i window = _mm512_maskz_loadu_epi8(there, bytes.data() + pos);
    const std::uint64_t quotes = _mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8('"'));
    const std::uint64_t line_ends = _mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8('\n')) & counted;
    const std::uint64_t delimiters = _mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8(delimiter));
    // As read_rows_sse2 reads them, from a record's start: outside quotes.
    const std::uint64_t inside = prefix_xor(quotes);
    RecordWindow w;
    w.structural = (delimiters | line_ends) & ~inside;
    const std::uint64_t after = (w.structural | (quotes & ~inside)) << 1U | 1U;
    std::uint64_t stops = (quotes & inside & ~after) | (line_ends & inside);
    // A CR that ends a line alone is left to RecordReader, as read_rows_sse2
    // leaves it. (One whose LF is past the window, or past whole windows,
    // ends no record taken from this window.) Behind a branch, as most
    // windows hold no CR: without it, 1.04x the time (paired runs).
    if (const std::uint64_t crs = _mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8('\r')) & there; crs != 0) {
        stops |= (crs & ~(line_ends >> 1U) & ~inside) | (crs & inside);  // within quotes, a line end
    }
    // Usually every line end of the window ends a record that is taken whole:
    // then the next window starts after the last line end, known from the
    // line ends alone (a branch, not a select, so that the next start does
    // not wait for the quotes).
    if (line_ends != 0 && (stops & (~0ULL >> std::countl_zero(line_ends))) == 0 &&
        static_cast<std::size_t>(std::popcount(line_ends)) <= room) {
        w.ends = line_ends;
        w.next = pos + 64 - static_cast<std::size_t>(std::countl_zero(line_ends));
        return w;
    }
    w.ends = line_ends & w.structural & (stops == 0 ? ~0ULL : (stops & (0 - stops)) - 1);
    if (static_cast<std::size_t>(std::popcount(w.ends)) > room) {
        w.ends = _pdep_u64(_bzhi_u64(~0ULL, static_cast<unsigned>(room)), w.ends);
    }
    w.next = w.ends == 0 ? pos : pos + 64 - static_cast<std::size_t>(std::countl_zero(w.ends));
    return w;
}

// Finds the rows from pos on, up to `limit` rows in all, into rows (from
// row n) and `found` (from row `first`); false when it stopped at a record
// that read_rows_sse2 leaves, or at the end of whole windows.
[[RANGESTATS_TARGET, gnu::always_inline]] inline bool find_rows(std::string_view bytes, std::size_t whole,
                                                                const Columns& columns, std::span<Row> rows,
                                                                std::size_t first, std::size_t limit,
                                                                std::size_t& n, std::size_t& pos,
                                                                Found& found) {
    while (n < limit) {
        if (pos >= whole) {
            return false;
        }
        RecordWindow w = window_at(bytes, pos, whole, columns.delimiter, limit - n);
        if (w.ends == 0) {
            // No whole record before a stop: a record longer than the window,
            // or one that read_rows_sse2 leaves. (The bytes from pos are not
            // taken with substr, which could throw: the C++ library would be
            // linked for it.)
            std::size_t one = 0;
            if (read_rows_sse2({bytes.data() + pos, bytes.size() - pos}, columns, rows.subspan(n, 1), one) ==
                    0 ||
                pos + one > whole) {
                return false;
            }
            rows[n].begin += static_cast<std::uint32_t>(pos);
            rows[n].end += static_cast<std::uint32_t>(pos);
            found.read_whole |= std::uint64_t{1} << (n - first);
            found.none(n - first);
            ++n;
            pos += one;
            continue;
        }
        std::size_t start = 0;
        for (; w.ends != 0; w.ends &= w.ends - 1) {
            const auto at = static_cast<std::size_t>(std::countr_zero(w.ends));
            const std::uint64_t line = w.structural & (~0ULL << start) & (~0ULL >> (63 - at));
            if (!take_row(bytes.data() + pos, pos, start, at, line, columns, rows[n], found, n - first)) {
                pos += start;
                return false;
            }
            ++n;
            start = at + 1;
        }
        pos = w.next;
    }
    return true;
}

}  // namespace

[[RANGESTATS_TARGET]] std::size_t read_rows_avx512(std::string_view bytes, const Columns& columns,
                                                   std::span<Row> rows, std::size_t& used) {
    const std::size_t whole = bytes.size() / 64 * 64;
    std::size_t n = 0;
    std::size_t pos = 0;  // where a record starts
    Found found;
    for (;;) {
        const std::size_t first = n;
        found.read_whole = 0;
        const bool more = find_rows(bytes, whole, columns, rows, first,
                                    rows.size() - n < kGroup ? rows.size() : n + kGroup, n, pos, found);
        const std::size_t good = convert(bytes.data(), found, rows.data() + first, n - first);
        if (good < n - first) {
            n = first + good;
            used = rows[n].begin;
            return n;
        }
        if (!more || n == rows.size()) {
            used = pos;
            return n;
        }
    }
}

#else

std::size_t read_rows_avx512(std::string_view /*bytes*/, const Columns& /*columns*/, std::span<Row> /*rows*/,
                             std::size_t& used) {
    used = 0;
    return 0;
}

#endif

}  // namespace rangestats
