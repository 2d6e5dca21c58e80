// The reader of plain records window by window, for each instruction set
// that finds a window's bytes of a kind and converts a pair's digits:
// included by records_sse2.cpp and records_avx2.cpp within a namespace of
// their own, after their equal_bits(p, c), the bytes of the 64-byte window
// at p equal to c, a bit each, and field_magnitudes(a, a_end, b, b_end),
// the values of the one to ten bytes [a, a_end) and [b, b_end), each all
// ones if a byte is not a digit, which may read the 16 bytes before each
// end. Its contract is read_rows_sse2's.

// The value of the n digits at p, one at a time, or all ones if a byte is
// not a digit.
inline std::uint64_t value_of_digits(const char* p, std::size_t n) {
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

// A pair field [p, end) as read_rows_sse2 takes it: optional quotes around
// an optional sign and one to ten bytes, the digits (checked when
// converted), which p and end are moved to; false for anything else.
inline bool field_digits(const char*& p, const char*& end, bool& negative) {
    if (end - p >= 2 && *p == '"' && end[-1] == '"') {
        ++p;
        --end;
    }
    negative = p < end && *p == '-';
    p += p < end && (*p == '-' || *p == '+') ? 1 : 0;
    return end - p >= 1 && end - p <= 10;
}

// The pair of the fields [a, a_end) and [b, b_end), within the bytes from
// `first` on: each an integer in range, its digits converted by the
// field_magnitudes of the file that includes this one, or a digit at a time
// within the first 16 bytes; false for anything else, which field_integer
// reads instead.
inline bool plain_pair(const char* first, const char* a, const char* a_end, const char* b, const char* b_end,
                       Pair& out) {
    bool a_negative = false;
    bool b_negative = false;
    if (!field_digits(a, a_end, a_negative) || !field_digits(b, b_end, b_negative)) {
        return false;
    }
    const Magnitudes m = a_end - first >= 16 && b_end - first >= 16
                             ? field_magnitudes(a, a_end, b, b_end)
                             : Magnitudes{value_of_digits(a, static_cast<std::size_t>(a_end - a)),
                                          value_of_digits(b, static_cast<std::size_t>(b_end - b))};
    return fits(m.a, a_negative, out.a) && fits(m.b, b_negative, out.b);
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
        // Without quoting, a quote is data: its record is RecordReader's.
        const std::uint64_t quoting = columns.quoting ? quotes : 0;
        const std::uint64_t stray = quotes ^ quoting;
        const std::uint64_t inside = prefix_xor(quoting) ^ inside_before;
        const std::uint64_t structural = (delimiters | line_ends) & ~inside;
        const std::uint64_t closing = quoting & ~inside;
        const std::uint64_t after = (structural | closing) << 1U | free_before;
        // A quote opens a field only at its start ("" within quotes is a
        // closing and an opening one); elsewhere it is data, and a line
        // end within quotes makes a record of two lines: left to RecordReader.
        const std::uint64_t stops = (quoting & inside & ~after) | (line_ends & inside) |
                                    lone_crs(bytes, w, line_ends, inside) | stray;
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
            if (end != record.start &&
                (record.field != columns.count || !plain_pair(s, s + record.a[0], s + record.a[1], s + record.b[0],
                                                              s + record.b[1], row.pair))) {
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
