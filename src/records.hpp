// Delimited text split into records and fields, as RFC 4180 writes CSV:
// fields separated by a delimiter (',' in CSV, a tab in TSV), each
// optionally in double quotes, within which "" is one quote and the
// delimiter and line ends are data. Without quoting (TSV as databases and
// Unix tools write it), a quote is data like any other byte. A line ends
// at LF, CR LF or a CR alone, as spreadsheets write them; this is the one
// place that says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "field.hpp"
#include "scan.hpp"

namespace rangestats {

// A record: its text without the line end, its
// fields, and the line its first byte stands on.
struct Record {
    std::string_view text;
    std::span<const Field> fields;  // the first kMaxFields of them
    std::size_t count = 0;          // how many it has in all
    std::uint64_t line = 0;
};

enum class RecordStatus {
    ok,
    end_of_input,
    read_error,      // error() holds the errno
    too_long,        // a record longer than the buffer (an unclosed quote, most likely)
    unclosed_quote,  // the input ended inside a quoted field
};

// Reads records from a byte source, a buffer at a time: a record stands
// whole in the buffer, which bounds its length (a byte-order mark is the
// Decoder's to skip).
class RecordReader {
public:
    static constexpr std::size_t kMaxFields = 1024;

    RecordReader(ByteSource source, std::span<char> buffer, char delimiter, bool quoting = true);

    // The next record, valid until the next call. An empty line is a record
    // of one empty field.
    RecordStatus next(Record& record);
    // Fields separated by `delimiter` from the next record on.
    void set_delimiter(char delimiter) { delimiter_ = delimiter; }
    // The errno of a failed read.
    [[nodiscard]] int error() const { return error_; }
    // The line where the last record, or the failure, starts.
    [[nodiscard]] std::uint64_t line() const { return line_; }
    // The line of the next record.
    [[nodiscard]] std::uint64_t next_line() const { return next_line_; }

    // The bytes held from the next record on, for a reader of whole records
    // (records_sse2.hpp), which then says what it took: `bytes`, which hold
    // `lines` records of a line each.
    std::string_view held() {
        if (after_cr_ && pos_ < len_) {
            pos_ += buf_[pos_] == '\n' ? 1U : 0U;
            after_cr_ = false;
        }
        return {buf_.data() + pos_, len_ - pos_};
    }
    void skip(std::size_t bytes, std::uint64_t lines) {
        pos_ += bytes;
        next_line_ += lines;
    }

private:
    // Where the reader stands within a field.
    enum class State {
        field_start,   // nothing of the field read yet
        unquoted,      // in a field that did not start with a quote
        quoted,        // within quotes
        quoted_quote,  // just after a quote within quotes: "" goes on, anything else ends them
    };
    // What a byte does in a record.
    enum class Step { goes_on, field_end, record_end };

    Step step(char c, State& state) const;
    bool refill();
    void skip_lf_after_cr();
    bool more(std::size_t at, State state, RecordStatus& status);

    ByteSource src_;
    std::span<char> buf_;
    char delimiter_;
    bool quoting_;         // whether a quote opens a field
    std::size_t pos_ = 0;  // where the next record starts
    std::size_t len_ = 0;
    bool ended_ = false;
    bool after_cr_ = false;  // the last record ended at a CR: an LF next is part of its line end
    int error_ = 0;
    std::uint64_t line_ = 1;       // of the record at pos_
    std::uint64_t next_line_ = 1;  // of the one after it
    Field fields_[kMaxFields];
};

// The blanks allowed around a pair field, and around a column's name.
constexpr bool is_field_blank(char c) { return c == ' ' || c == '\t'; }

// The text of a field without its quotes, and with "" as one quote, in
// `scratch` (at least as long as the field) unless it needs no change;
// without quoting, the field as it stands.
std::string_view field_text(std::string_view raw, char* scratch, bool quoting = true);

// The integer a field holds: an optional sign and decimal digits, blanks
// (spaces, tabs) around them, all optionally in quotes (with quoting).
// Returns ok, not_integer or out_of_range, with `shown` quoting the field.
ScanStatus field_integer(std::string_view raw, std::int32_t& out, Shown& shown, bool quoting = true);

}  // namespace rangestats
