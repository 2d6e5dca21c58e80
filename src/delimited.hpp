// --all on delimited input (CSV, TSV): a header naming the columns, then a
// record a line; the pair of each record from two of its columns, and its
// answer written beside the record (--csv) or on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fdio.hpp"
#include "format.hpp"
#include "formats.hpp"
#include "pipeline.hpp"
#include "quote.hpp"
#include "record_writer.hpp"
#include "records.hpp"
#include "records_sse2.hpp"
#include "stream.hpp"
#include "text.hpp"

namespace rangestats {

// How the input is delimited, and where the pair stands in it.
struct Delimited {
    char delimiter = ',';
    // "A,B": the pair's two columns, by header name or 1-based number;
    // empty: the columns whose names say which end they are (a and b,
    // start and end...), else the two of a header of two.
    std::string_view fields;
    bool delimiter_given = false;  // by -d or --from-tsv: a "sep=" line must agree
    bool quoting = true;           // a quote opens a field; false (--from-tsv): a quote is data
    bool unnamed = false;          // no header line: every line a record, columns numbered from 1
};

// What stopped an input, or a record of it.
enum class RowFailure {
    none,
    open,             // the input could not be opened: error
    read,             // nor read: error
    too_long,         // a record longer than the input buffer
    unclosed_quote,   // the input ended inside quotes
    few_columns,      // the header names fewer than two columns
    wide_header,      // more columns than a record may have
    other_format,     // the input is not text: compressed, a zip archive or JSON (format)
    nul_bytes,        // the header holds NUL bytes: UTF-16 without a byte-order mark?
    sep_differs,      // a "sep=" line names another delimiter than -d or the first input: header
    no_pair_columns,  // no columns named as ends, and more than two: columns lists them
    two_pairs,        // the header names more than one pair of ends: columns lists them
    data_header,      // the first line holds the pair's integers: data, not a header
    no_pair_numbers,  // no header, and the first record has count fields, not two: -f is needed
    no_such_column,   // --fields names a column the header lacks: column, columns
    name_twice,  // the header holds a pair column's name twice: column, count and header_count its numbers
    header_differs,  // from the first input's
    field_count,     // a record with count fields, the header header_count
    empty_field,     // a pair field with nothing in it: column
    bad_field,       // a pair field that is not an integer, or out of range: column, status, shown
};

// How a run ended, or what a record or an input came to; and the run's tally.
// The columns of a header with their numbers, for a hint: "1 'id', 2 'start'".
using ColumnList = Text<768>;

struct RowEnd : Tally {
    RowFailure failure = RowFailure::none;
    const char* name = nullptr;  // of the input
    std::uint64_t line = 0;
    int error = 0;
    std::string_view column;  // its name in the header, or what --fields gave
    std::string_view header;  // the header's text, for a hint
    ColumnList columns;       // the header's columns with their numbers, for a hint
    ScanStatus status = ScanStatus::ok;
    Shown shown;
    std::size_t count = 0;
    std::size_t header_count = 0;
    std::string_view pair_names[2];    // the pair's columns: their names
    std::size_t pair_columns[2] = {};  // and numbers from 1 (0: no header read)
    std::string_view pair_rule;        // which rule chose them, for --debug
    std::string_view record;           // a record that failed, for a note
    FileFormat format = FileFormat::text;
    char delimiter = ',';  // in use where it failed, for a note
    bool quoting = true;
};

// What --keep-going does with a record or an input that fails.
struct RowSkipper {
    void (*skip)(void* ctx, const RowEnd& failure);
    void* ctx;
};

struct DelimitedSetup {
    // The inputs, the output, the pipeline's batches of pairs and the room
    // for their answers; the room for line numbers, none: no numbers.
    DriverSetup driving;
    std::span<char> in_buffer;   // bounds the length of a record
    std::span<char> out_buffer;  // for the header line: at least kReportRoom
    Layout layout = Layout::csv;
    bool header = true;  // with Layout::csv: the header line first
    Delimited format;
    RowSkipper skipper = {nullptr, nullptr};  // with keep going: says each failure passed over
    // Beside the batches: where each record's text stands in `texts`;
    // `texts` and the answers, cut into Pipeline::kSlots parts as the
    // batches are: each part of texts at least as long as in_buffer, and of
    // answers rows_room() for it.
    std::span<Field> text_at = {};
    std::span<char> texts = {};
    RowReader rows = nullptr;               // how plain records are read; none: RecordReader alone
    RecordsWriter records = write_records;  // how records are written with their figures (Layout::csv)

    std::string_view records_writer = kGeneralWriter;  // its name, for --debug
};

// Which writer writes the answers, for --debug: with Layout::csv,
// setup.records; else each answer alone is the general writer's.
constexpr std::string_view writer_of(const DelimitedSetup& setup) {
    return setup.layout == Layout::csv ? setup.records_writer : kGeneralWriter;
}

// Which columns of a header hold the pair: those that `format.fields`
// names (by number from 1, or by name), else the one pair of columns whose
// names say which end each is (a and b, start and end, begin and end, from
// and to, first and last, lo and hi, low and high, min and max), else both
// columns of a header of two. Names are compared without regard to case or
// to blanks around them. Returns none and the two columns (from 0), with
// the rule that chose them in failure.pair_rule, or why there are none,
// with what `failure` needs to say it.
RowFailure pair_columns(const Record& header, const Delimited& format, std::size_t (&columns)[2],
                        RowEnd& failure);

// Answers the record of every line of each input in turn. With
// Layout::csv, writes the first input's header with the four columns of
// the answers added (even, odd, div3_not7, largest, with "_2" and on where
// a name is taken), then each record as it stood, quotes and all, followed
// by its four figures; a blank line stays a blank line. In the other
// layouts, the answers alone. Every input must have the first one's header.
// The records are read by setup.rows while they are plain, else by a
// RecordReader, and answered and written by a Pipeline.
RowEnd run_delimited(std::span<char* const> names, const DelimitedSetup& setup);

}  // namespace rangestats
