// The reader of plain records window by window, for each instruction set
// that finds a window's bytes of a kind: included by records_sse2.cpp and
// records_avx2.cpp within a namespace of their own, after their
// equal_bits(p, c), the bytes of the 64-byte window at p equal to c, a bit
// each. Its contract is read_rows_sse2's.

// The value of the decimal digits that fill the eight bytes of w, the
// first in the low byte, or all ones if a byte is not a digit. Two digits
// become one number, then four, then eight, a multiplication for each step.
constexpr std::uint64_t eight_digits(std::uint64_t w) {
    const std::uint64_t x = w ^ 0x3030'3030'3030'3030ULL;  // a digit's byte: 0 to 9
    if ((((x + 0x7676'7676'7676'7676ULL) | x) & 0x8080'8080'8080'8080ULL) != 0) {
        return ~0ULL;  // a byte of 10 or more (a carry can refuse a digit too: then the general path reads
                       // it)
    }
    std::uint64_t v = x * 10 + (x >> 8U);  // every other byte: two digits
    v = ((v & 0x0000'00ff'0000'00ffULL) * (100 + (1000000ULL << 32U)) +
         ((v >> 16U) & 0x0000'00ff'0000'00ffULL) * (1 + (10000ULL << 32U))) >>
        32U;
    return v;
}
static_assert(eight_digits(0x3837'3635'3433'3231ULL) == 12345678);
static_assert(eight_digits(0x3030'3030'3030'3030ULL) == 0);
static_assert(eight_digits(0x3837'3635'3433'3a31ULL) == ~0ULL);

// The value of the n digits (1 to 10) that end at `end`, or all ones if a
// byte is not a digit; reads the ten bytes before end, those before the
// digits taken as zeros. No branch on n, which random numbers would
// mispredict: reading a digit at a time, --from-csv took 1.28 times as long
// (paired runs; docs/performance.md).
std::uint64_t ten_digits(const char* end, std::size_t n) {
    std::uint64_t w = 0;
    std::memcpy(&w, end - 8, 8);
    std::uint16_t lead = 0;
    std::memcpy(&lead, end - 10, 2);
    const std::size_t outside = 10 - n;
    const std::uint64_t kept = ~0ULL << (8 * (outside > 2 ? outside - 2 : 0));
    w = (w & kept) | (0x3030'3030'3030'3030ULL & ~kept);
    const auto lead_kept = static_cast<std::uint16_t>(0xffffU << (8 * (outside < 2 ? outside : 2)));
    const auto x = static_cast<std::uint16_t>(((lead & lead_kept) | (0x3030U & ~lead_kept)) ^ 0x3030U);
    const std::uint64_t low = eight_digits(w);
    if (low == ~0ULL || (((x + 0x7676U) | x) & 0x8080U) != 0) {
        return ~0ULL;
    }
    return ((x & 0xffU) * 10 + (x >> 8U)) * 100'000'000ULL + low;
}

// The value of the n digits at p, one at a time, or all ones if a byte is
// not a digit.
std::uint64_t digits_at(const char* p, std::size_t n) {
    std::uint64_t magnitude = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto digit = static_cast<unsigned>(p[i] - '0');
        if (digit > 9) {
            return ~0ULL;
        }
        magnitude = magnitude * 10 + digit;
    }
    return magnitude;
}

// The integer of a pair field [p, end), within the bytes from `first` on:
// optional quotes around an optional sign and one to ten digits, in range;
// false for anything else, which field_integer reads instead.
inline bool plain_integer(const char* first, const char* p, const char* end, std::int32_t& out) {
    if (end - p >= 2 && *p == '"' && end[-1] == '"') {
        ++p;
        --end;
    }
    const bool negative = p < end && *p == '-';
    p += p < end && (*p == '-' || *p == '+') ? 1 : 0;
    const auto n = static_cast<std::size_t>(end - p);
    if (n < 1 || n > 10) {
        return false;
    }
    const std::uint64_t magnitude = end - first >= 10 ? ten_digits(end, n) : digits_at(p, n);
    if (magnitude > (negative ? 0x8000'0000ULL : 0x7fff'ffffULL)) {
        return false;
    }
    out = static_cast<std::int32_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

// The record being read: where it and its current field start, and its pair fields.
struct Record {
    std::size_t start = 0;
    std::size_t field_start = 0;
    std::size_t field = 0;
    std::size_t a[2] = {0, 0};
    std::size_t b[2] = {0, 0};

    void field_ends(std::size_t at, const Columns& columns) {
        if (field == columns.a) {
            a[0] = field_start;
            a[1] = at;
        }
        if (field == columns.b) {
            b[0] = field_start;
            b[1] = at;
        }
        ++field;
        field_start = at + 1;
    }
};

// The CRs of the window at w that RecordReader is left to read: outside
// quotes, one that ends a line alone, not followed by LF (the byte after
// the window tells of a CR at its end); within quotes, any, as a line end
// there makes a record of two lines. Most windows hold no CR: then one
// compare says so (looking for them in every window cost 1.04x the time).
std::uint64_t lone_crs(std::string_view bytes, std::size_t w, std::uint64_t line_ends, std::uint64_t inside) {
    const std::uint64_t crs = equal_bits(bytes.data() + w, '\r');
    if (crs == 0) {
        return 0;
    }
    const std::uint64_t lf_after = w + 64 < bytes.size() && bytes[w + 64] == '\n' ? 1ULL << 63U : 0;
    return (crs & ~(line_ends >> 1U | lf_after) & ~inside) | (crs & inside);
}

// read_rows_sse2, with the equal_bits of the file that includes this one.
std::size_t read_rows_in(std::string_view bytes, const Columns& columns, std::span<Row> rows, std::size_t& used) {
    const char* s = bytes.data();
    std::size_t n = 0;
    Record record;
    std::uint64_t inside_before = 0;  // all ones when the last window ended within quotes
    std::uint64_t free_before = 1;    // bit 0: the byte before the window ends a field or a quote
    for (std::size_t w = 0; w + 64 <= bytes.size(); w += 64) {
        const std::uint64_t delimiters = equal_bits(s + w, columns.delimiter);
        const std::uint64_t line_ends = equal_bits(s + w, '\n');
        const std::uint64_t quotes = equal_bits(s + w, '"');
        const std::uint64_t inside = prefix_xor(quotes) ^ inside_before;
        const std::uint64_t structural = (delimiters | line_ends) & ~inside;
        const std::uint64_t closing = quotes & ~inside;
        const std::uint64_t after = (structural | closing) << 1U | free_before;
        // A quote opens a field only at its start ("" within quotes is a
        // closing and an opening one); elsewhere it is data, and a line
        // end within quotes makes a record of two lines: left to RecordReader.
        const std::uint64_t stops =
            (quotes & inside & ~after) | (line_ends & inside) | lone_crs(bytes, w, line_ends, inside);
        std::uint64_t ends = structural & (stops == 0 ? ~0ULL : (stops & (0 - stops)) - 1);
        for (; ends != 0; ends &= ends - 1) {
            const auto bit = static_cast<unsigned>(std::countr_zero(ends));
            const std::size_t at = w + bit;
            if ((line_ends >> bit & 1U) == 0) {  // a delimiter
                record.field_ends(at, columns);
                continue;
            }
            std::size_t end = at;
            end -= end > record.field_start && s[end - 1] == '\r' ? 1 : 0;
            record.field_ends(end, columns);
            Row& row = rows[n];
            row.begin = static_cast<std::uint32_t>(record.start);
            row.end = static_cast<std::uint32_t>(end);
            if (end != record.start && (record.field != columns.count ||
                                        !plain_integer(s, s + record.a[0], s + record.a[1], row.pair.a) ||
                                        !plain_integer(s, s + record.b[0], s + record.b[1], row.pair.b))) {
                used = record.start;
                return n;
            }
            record = {at + 1, at + 1};
            if (++n == rows.size()) {
                used = record.start;
                return n;
            }
        }
        if (stops != 0) {
            break;
        }
        inside_before = 0 - (inside >> 63U);
        free_before = (structural | closing) >> 63U;
    }
    used = record.start;
    return n;
}
