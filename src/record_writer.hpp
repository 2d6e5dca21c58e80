// The writer of records with their answers (--csv on CSV and TSV input):
// each record's text as it stood, then its four figures. The general one,
// the statement of the output that the fast ones (format_avx2.*,
// format_avx512.*) are tested against.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "field.hpp"
#include "format.hpp"
#include "range_stats.hpp"

namespace rangestats {

// A writer of records with their answers, with write_records' contract.
using RecordsWriter = char* (*)(char* out, std::span<const Pair> pairs, const Field* text_at,
                                const char* texts, char delimiter);

// Writes at out, for each pair, its record's text (the bytes of texts that
// text_at gives), the delimiter, then the four figures separated by it and
// kLineEnd; an empty text is a blank line, a line end alone. Returns the
// end; needs rows_room() at out, and stores past the end within it. Its
// output is bytes, for a sink that changes none (write_bytes_to_fd).
char* write_records(char* out, std::span<const Pair> pairs, const Field* text_at, const char* texts,
                    char delimiter);

// The room that the answers to `pairs` records of `text` bytes in all need
// with Layout::csv: the text of each, then a delimiter and the figures, with
// a line number of up to 20 digits and its separator first, and one more
// row's for the widest stores past the last.
constexpr std::size_t rows_room(std::size_t pairs, std::size_t text) {
    return text + (pairs + 1) * (kReportRoom + 23);
}

// Copies a record's text to out and returns its size: eight bytes at a
// time, the last eight overlapping the ones before, and neither read nor
// written past the text. With a copy a byte at a time, --from-csv on 10^7
// records took 1.08 times as long (paired runs; docs/performance.md).
std::size_t copy_record_text(char* out, std::string_view text);

}  // namespace rangestats
