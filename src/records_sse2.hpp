// CSV and TSV records with SSE2, 64 bytes at a time: the delimiters, line
// ends and quotes of a window found at once, and the bytes within quotes
// from them. RecordReader::next and field_integer (records.cpp) are the
// reference: read_rows_sse2 takes only the records that they read alike,
// and leaves every other to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "range_stats.hpp"
#include "scan_sse2.hpp"

namespace rangestats {

// Where the pair stands in each record of a table.
struct Columns {
    char delimiter = ',';
    std::size_t count = 0;  // the fields of each record
    std::size_t a = 0;
    std::size_t b = 1;
    bool quoting = true;  // false: a quote is data, and its record is left to RecordReader
};

// A record that was read: its text within the bytes given, without the line
// end (nor a CR before it), and its pair. An empty text is a blank line.
struct Row {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    Pair pair;
};

// A reader of whole records with read_rows_sse2's contract.
using RowReader = std::size_t (*)(std::string_view bytes, const Columns& columns, std::span<Row> rows,
                                  std::size_t& used);

// Reads the records at the start of `bytes`, which starts a record, into
// rows while each is whole (its line end within the bytes) and is either a
// blank line or a record of columns.count fields, on one line, whose pair
// fields are integers of one to ten digits with an optional sign, in
// range, optionally in quotes. Stops at the first record that is not such,
// which RecordReader reads instead, or when rows is full. Returns how many
// rows it read, and in `used` the bytes they take, line ends and all.
std::size_t read_rows_sse2(std::string_view bytes, const Columns& columns, std::span<Row> rows,
                           std::size_t& used);

}  // namespace rangestats
