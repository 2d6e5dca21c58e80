#include "delimited.hpp"

#include <algorithm>
#include <cstring>

#include "text.hpp"

namespace rangestats {
namespace {

// The names of the columns added to the header.
constexpr std::string_view kAdded[] = {"even", "odd", "div3_not7", "largest"};

// The bytes [begin, end) of text; unlike substr, it cannot throw.
constexpr std::string_view slice(std::string_view text, std::size_t begin, std::size_t end) {
    return {text.data() + begin, end - begin};
}

// Room in `out` for n bytes, flushing it first if need be; false if the
// sink failed.
bool make_room(Output& out, std::size_t n) { return out.room() >= n || out.flush(); }

// Writes bytes to `out`, through the sink at once when they do not fit.
bool put_text(Output& out, std::string_view text) {
    if (!make_room(out, text.size())) {
        return false;
    }
    if (text.size() > out.room()) {
        out.wrote = true;
        out.error = out.sink.take(out.sink.ctx, {text.data(), text.size()});
        return out.error == 0;
    }
    out.used += copy_to(out.end(), text);
    return true;
}

// Room for a header's column name without its quotes (no longer than the
// header, which fits in 64 KiB).
char scratch[1 << 16];

// The header of the run: its text, and the two columns of the pair.
struct Header {
    char text[1 << 16];
    std::size_t size = 0;  // 0: none yet
    std::size_t count = 0;
    std::size_t a = 0;
    std::size_t b = 1;
    char names[2][256];  // the two columns' names, for messages
    std::string_view a_name;
    std::string_view b_name;
};

// The name of a header's column, without quotes (in `scratch` if need be:
// valid until the next call).
std::string_view column_name(const Record& header, std::size_t i) {
    const Field f = header.fields[i];
    return field_text(slice(header.text, f.begin, f.end), scratch);
}

// The column that `wanted` names: a 1-based number, or a name in the
// header; header.count if none.
std::size_t find_column(const Record& header, std::string_view wanted) {
    std::int32_t number = 0;
    bool digits = !wanted.empty();
    for (const char c : wanted) {
        digits = digits && is_digit(c);
    }
    if (digits) {
        return parse_int(wanted, number) == ScanStatus::ok && number >= 1 &&
                       static_cast<std::size_t>(number) <= header.fields.size()
                   ? static_cast<std::size_t>(number) - 1
                   : header.count;
    }
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        if (same(column_name(header, i), wanted)) {
            return i;
        }
    }
    return header.count;
}

// Takes the header of the first input: its columns, and the pair's.
RowFailure take_header(const Record& record, const Delimited& format, Header& header, RowEnd& failure) {
    failure.header = record.text;
    if (record.count < 2) {
        return RowFailure::few_columns;
    }
    if (record.count > RecordReader::kMaxFields || record.text.size() > sizeof header.text) {
        return RowFailure::wide_header;
    }
    std::string_view wanted[2] = {"a", "b"};
    if (!format.fields.empty()) {
        const std::size_t comma = find(format.fields, ",");
        wanted[0] = slice(format.fields, 0, comma);
        wanted[1] =
            slice(format.fields, comma < format.fields.size() ? comma + 1 : comma, format.fields.size());
    }
    std::size_t columns[2] = {find_column(record, wanted[0]), find_column(record, wanted[1])};
    for (std::size_t i = 0; i < 2; ++i) {
        if (columns[i] == record.count) {
            if (!format.fields.empty()) {
                failure.column = wanted[i];
                return RowFailure::no_such_column;
            }
            columns[0] = 0;  // no a and b: the first two
            columns[1] = 1;
            break;
        }
    }
    header.size = copy_to(header.text, record.text);
    header.count = record.count;
    header.a = columns[0];
    header.b = columns[1];
    std::string_view* names[2] = {&header.a_name, &header.b_name};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string_view name = column_name(record, columns[i]);
        const std::size_t n = name.size() < sizeof header.names[i] ? name.size() : sizeof header.names[i];
        *names[i] = {header.names[i], copy_to(header.names[i], slice(name, 0, n))};
    }
    return RowFailure::none;
}

// Writes the header with the columns of the answers added, each renamed
// name_2, name_3... where the header has its name already; with line
// numbers, a column "line" first.
bool write_header(Output& out, const Record& record, char delimiter, bool line_numbers) {
    static char renamed[64];
    const char line[5] = {'l', 'i', 'n', 'e', delimiter};
    if ((line_numbers && !put_text(out, {line, sizeof line})) || !put_text(out, record.text)) {
        return false;
    }
    for (const std::string_view added : kAdded) {
        std::string_view name = added;
        for (unsigned n = 2;; ++n) {
            bool taken = false;
            for (std::size_t i = 0; i < record.fields.size() && !taken; ++i) {
                taken = same(column_name(record, i), name);
            }
            if (!taken) {
                break;
            }
            std::size_t size = copy_to(renamed, added);
            renamed[size++] = '_';
            char digits[12];
            std::size_t d = 0;
            for (unsigned v = n; v > 0; v /= 10) {
                digits[d++] = static_cast<char>('0' + v % 10);
            }
            while (d > 0) {
                renamed[size++] = digits[--d];
            }
            name = {renamed, size};
        }
        const char sep[1] = {delimiter};
        if (!put_text(out, {sep, 1}) || !put_text(out, name)) {
            return false;
        }
    }
    return put_text(out, "\n");
}

// The pair of a record, or why it has none.
RowFailure pair_of(const Record& record, const Header& header, Pair& pair, RowEnd& failure) {
    failure.column = {};
    failure.shown.clear();
    if (record.count != header.count) {
        failure.count = record.count;
        failure.header_count = header.count;
        return RowFailure::field_count;
    }
    const std::size_t columns[2] = {header.a, header.b};
    std::int32_t* values[2] = {&pair.a, &pair.b};
    for (std::size_t i = 0; i < 2; ++i) {
        const Field f = record.fields[columns[i]];
        failure.column = i == 0 ? header.a_name : header.b_name;
        failure.status = field_integer(slice(record.text, f.begin, f.end), *values[i], failure.shown);
        if (failure.status != ScanStatus::ok) {
            return failure.status == ScanStatus::not_integer && failure.shown.bytes == 0
                       ? RowFailure::empty_field
                       : RowFailure::bad_field;
        }
    }
    return RowFailure::none;
}

// Copies a record's text to out and returns its size: eight bytes at a
// time, the last eight overlapping the ones before, and neither read nor
// written past the text. With a copy a byte at a time, --from-csv on 10^7
// records took 1.08 times as long (paired runs; docs/performance.md).
std::size_t copy_text(char* out, std::string_view text) {
    const std::size_t n = text.size();
    if (n < 8) {
        return copy_to(out, text);
    }
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(out + i, text.data() + i, 8);
    }
    std::memcpy(out + n - 8, text.data() + n - 8, 8);
    return n;
}

}  // namespace

char* write_records(char* out, std::span<const Pair> pairs, const Field* text_at, const char* texts,
                    char delimiter) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Field text = text_at[i];
        if (text.begin != text.end) {
            out += copy_text(out, {texts + text.begin, text.end - text.begin});
            *out++ = delimiter;
            out = write_figures(out, range_stats(pairs[i].a, pairs[i].b), delimiter, delimiter);
        } else {
            *out++ = '\n';
        }
    }
    return out;
}

namespace {

// How a batch of rows is answered (the ctx of answer_rows).
struct RowAnswering {
    const Pair* base;      // the first of the pipeline's batches
    const Field* text_at;  // beside them: where each record's text stands in texts
    const char* texts;
    const std::uint64_t* lines;  // and its line, with line numbers
    Layout layout;
    char delimiter;
    RecordsWriter records;
};

// Work for a Pipeline (ctx: a RowAnswering): writes the answers to a batch
// of records at out, which has rows_room() for it, and returns their size.
// Each answer is the record's text followed by its figures with
// Layout::csv, else the answer alone; a blank line (an empty text) is a
// line end with Layout::csv, else nothing. With line numbers, each answer
// starts with the record's line.
std::size_t answer_rows(void* ctx, std::span<const Pair> batch, std::span<char> out) {
    const auto& rows = *static_cast<const RowAnswering*>(ctx);
    const bool csv = rows.layout == Layout::csv;
    const auto first = static_cast<std::size_t>(batch.data() - rows.base);
    char* at = out.data();
    if (csv && rows.lines == nullptr) {
        return static_cast<std::size_t>(
            rows.records(at, batch, rows.text_at + first, rows.texts, rows.delimiter) - at);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Field text = rows.text_at[first + i];
        if (text.begin == text.end) {
            *at = '\n';
            at += csv ? 1 : 0;
            continue;
        }
        if (rows.lines != nullptr) {
            at = put_count(at, rows.lines[first + i]);
            *at++ = csv ? rows.delimiter : ' ';
        }
        at = csv ? rows.records(at, batch.subspan(i, 1), &rows.text_at[first + i], rows.texts, rows.delimiter)
                 : write_answer(at, batch[i].a, batch[i].b, rows.layout);
    }
    return static_cast<std::size_t>(at - out.data());
}

// How reading an input ended, as a RowFailure.
RowFailure failure_of(RecordStatus status) {
    switch (status) {
        case RecordStatus::read_error:
            return RowFailure::read;
        case RecordStatus::too_long:
            return RowFailure::too_long;
        case RecordStatus::unclosed_quote:
            return RowFailure::unclosed_quote;
        default:
            return RowFailure::none;
    }
}

// A run over the inputs, which goes on past failures with a skipper.
class Run {
public:
    explicit Run(const DelimitedSetup& setup)
        : setup_(setup),
          out_{setup.out, setup.out_buffer},
          keep_going_(setup.skipper.skip != nullptr),
          answering_{setup.batches.data(), setup.text_at.data(),
                     setup.texts.data(),   setup.line_numbers ? setup.lines.data() : nullptr,
                     setup.layout,         setup.format.delimiter,
                     setup.records},
          pipeline_({answer_rows, &answering_}, setup.out, setup.batches, setup.answers,
                    setup.on_write_failure, setup.threads),
          batch_{&pipeline_, pipeline_.first_batch()} {
        header_.size = 0;
        batch_.base = setup.batches.data();
        batch_.lines = setup.line_numbers ? setup.lines.data() : nullptr;
    }

    // Reads one input; false when the run is to stop.
    bool read(char* name) {
        RowEnd failure;
        failure.name = name;
        ByteSource source{};
        if (const int error = setup_.inputs.open(setup_.inputs.ctx, name, source); error != 0) {
            failure.failure = RowFailure::open;
            failure.error = error;
            return failed(failure, end_.skipped_inputs);
        }
        FlushingSource flushing{source, &batch_};
        RecordReader reader({FlushingSource::read, &flushing}, setup_.in_buffer, setup_.format.delimiter);
        read_records(reader, failure);
        setup_.inputs.close(setup_.inputs.ctx, source);
        if (failure.failure != RowFailure::none && writing()) {
            (void)failed(failure, end_.skipped_inputs);
        }
        return !stopped_ && writing();
    }

    RowEnd finish() {
        end_.wrote = end_.wrote || out_.wrote || batch_.wrote;
        end_.threaded = pipeline_.threaded();
        if (!finish_rows() && end_.write_error == 0) {
            end_.write_error = batch_.error;
        }
        return end_;
    }

private:
    // The records of an input, up to its end, a failure of the input (set
    // in `failure`), or the end of the run.
    void read_records(RecordReader& reader, RowEnd& failure) {
        Record record;
        RecordStatus status = reader.next(record);
        if (status == RecordStatus::ok) {
            failure.line = record.line;
            failure.failure = header_of(record, failure);
            if (failure.failure != RowFailure::none) {
                return;  // the input is not read on
            }
            take_rows(reader);
            status = reader.next(record);
        }
        for (; status == RecordStatus::ok && writing(); status = reader.next(record)) {
            failure.line = record.line;
            if (!answer(record, failure) || !take_rows(reader)) {
                return;
            }
        }
        failure.failure = failure_of(status);
        failure.line = reader.line();
        failure.error = reader.error();
        failure.column = {};
        failure.shown.clear();  // of a record before
    }

    // Takes the plain records that come next at once, while there are;
    // false if writing failed.
    bool take_rows(RecordReader& reader) {
        if (setup_.rows == nullptr) {
            return writing();
        }
        const Columns columns{setup_.format.delimiter, header_.count, header_.a, header_.b};
        for (;;) {
            const std::string_view held = reader.held();
            std::size_t used = 0;
            const std::size_t n = setup_.rows(held, columns, {rows_, std::size(rows_)}, used);
            if (!add_rows({rows_, n}, held, reader.next_line())) {
                return false;
            }
            reader.skip(used, n);
            if (n < std::size(rows_)) {
                return true;
            }
        }
    }

    // Takes the first input's header, or checks another's against it.
    RowFailure header_of(const Record& record, RowEnd& failure) {
        if (header_.size == 0) {
            const RowFailure taken = take_header(record, setup_.format, header_, failure);
            if (taken == RowFailure::none && setup_.layout == Layout::csv && setup_.header) {
                // Before any row: nothing waits in the pipeline.
                (void)(write_header(out_, record, setup_.format.delimiter, setup_.line_numbers) &&
                       out_.flush());
            }
            return taken;
        }
        if (!same(record.text, {header_.text, header_.size})) {
            failure.header = record.text;
            return RowFailure::header_differs;
        }
        return RowFailure::none;
    }

    // Answers a record, or says why not; false when the run is to stop.
    bool answer(const Record& record, RowEnd& failure) {
        if (record.text.empty()) {
            return add({}, {}, record.line);
        }
        Pair pair;
        failure.failure = pair_of(record, header_, pair, failure);
        if (failure.failure != RowFailure::none) {
            const bool goes_on = failed(failure, end_.skipped_lines);
            failure.failure = RowFailure::none;  // said, or the end of the run
            return goes_on;
        }
        return add(pair, record.text, record.line);
    }

    // Adds a record to the batch for the pipeline: its pair, a copy of its
    // text (none for a blank line) and its line; false if writing failed.
    bool add(const Pair& pair, std::string_view text, std::uint64_t line) {
        if (batch_.used == batch_.pairs.size() || text_used_ + text.size() > text_part()) {
            if (!batch_.flush()) {
                return false;
            }
        }
        text_used_ = batch_.used == 0 ? 0 : text_used_;
        const auto index = static_cast<std::size_t>(batch_.pairs.data() + batch_.used - batch_.base);
        const std::size_t at = index / (setup_.batches.size() / Pipeline::kSlots) * text_part() + text_used_;
        text_used_ += copy_text(setup_.texts.data() + at, text);
        setup_.text_at[index] = {at, at + text.size()};
        if (batch_.lines != nullptr) {
            batch_.lines[index] = line;
        }
        batch_.pairs[batch_.used++] = pair;
        return true;
    }

    // Adds rows that the bytes of `held` hold, one record a line from
    // `line` on; as add, but the rows' text is copied at once, line ends
    // and all.
    bool add_rows(std::span<const Row> rows, std::string_view held, std::uint64_t line) {
        while (!rows.empty()) {
            const std::size_t n = std::min(rows.size(), batch_.pairs.size() - batch_.used);
            const std::size_t begin = rows[0].begin;
            const std::size_t size = n == 0 ? 0 : rows[n - 1].end - begin;
            if (n == 0 || text_used_ + size > text_part()) {
                if (!batch_.flush()) {
                    return false;
                }
                text_used_ = 0;
                continue;
            }
            text_used_ = batch_.used == 0 ? 0 : text_used_;
            const auto first = static_cast<std::size_t>(batch_.pairs.data() + batch_.used - batch_.base);
            const std::size_t at =
                first / (setup_.batches.size() / Pipeline::kSlots) * text_part() + text_used_;
            text_used_ += copy_text(setup_.texts.data() + at, slice(held, begin, begin + size));
            for (std::size_t i = 0; i < n; ++i) {
                setup_.text_at[first + i] = {at + rows[i].begin - begin, at + rows[i].end - begin};
                if (batch_.lines != nullptr) {
                    batch_.lines[first + i] = line + i;
                }
                batch_.pairs[batch_.used + i] = rows[i].pair;
            }
            batch_.used += n;
            line += n;
            rows = rows.subspan(n);
        }
        return true;
    }

    // The bytes of texts for each batch.
    [[nodiscard]] std::size_t text_part() const { return setup_.texts.size() / Pipeline::kSlots; }

    // Hands over the records gathered and waits until all are written;
    // false if writing failed.
    bool finish_rows() {
        if (batch_.flush()) {
            batch_.error = pipeline_.finish();
        }
        return batch_.error == 0;
    }

    [[nodiscard]] bool writing() const { return out_.error == 0 && batch_.error == 0; }

    // Says a failure and goes on, or makes it the end; false to stop.
    bool failed(const RowEnd& failure, std::uint64_t& skipped) {
        if (!keep_going_) {
            const bool wrote = end_.wrote;
            end_ = failure;
            end_.wrote = wrote;
            stopped_ = true;
            return false;
        }
        if (!finish_rows()) {
            return false;
        }
        setup_.skipper.skip(setup_.skipper.ctx, failure);
        ++skipped;
        return true;
    }

    const DelimitedSetup& setup_;
    Output out_;  // for the header line
    bool keep_going_;
    bool stopped_ = false;  // by a failure, without a skipper
    RowEnd end_;
    RowAnswering answering_;
    Pipeline pipeline_;
    Batch batch_;
    std::size_t text_used_ = 0;  // of the batch's part of texts
    static Header header_;
    Row rows_[256];  // read at once
};

Header Run::header_;

}  // namespace

RowEnd run_delimited(std::span<char* const> names, const DelimitedSetup& setup) {
    Run run(setup);
    for (char* const name : names) {
        if (!run.read(name)) {
            break;
        }
    }
    return run.finish();
}

}  // namespace rangestats
