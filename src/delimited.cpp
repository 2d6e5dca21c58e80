#include "delimited.hpp"

#include "text.hpp"

namespace rangestats {
namespace {

// The names of the columns added to the header.
constexpr std::string_view kAdded[] = {"even", "odd", "div3_not7", "largest"};

// A source that first gives the answers gathered so far to the sink, so
// that no answer waits for input that may be slow to come.
struct FlushFirst {
    ByteSource inner;
    Output* out;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap) {
        auto& self = *static_cast<FlushFirst*>(ctx);
        if (!self.out->flush()) {
            return -1;
        }
        return self.inner.read(self.inner.ctx, buf, cap);
    }
};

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

// Writes the line of a record and a separator, for line numbers.
bool put_line(Output& out, const Record& record, char separator) {
    if (!make_room(out, 21)) {
        return false;
    }
    char* end = put_count(out.end(), record.line);
    *end++ = separator;
    out.used = static_cast<std::size_t>(end - out.buf.data());
    return true;
}

// Writes the answer to a record's pair: beside the record, or alone; with
// line numbers, after the record's line.
bool write_row(Output& out, const Record& record, const Pair& pair, const DelimitedSetup& setup) {
    const char delimiter = setup.format.delimiter;
    if (setup.line_numbers && !put_line(out, record, setup.layout == Layout::csv ? delimiter : ' ')) {
        return false;
    }
    if (!make_room(out, kReportRoom)) {
        return false;
    }
    if (setup.layout != Layout::csv) {
        out.used +=
            static_cast<std::size_t>(write_answer(out.end(), pair.a, pair.b, setup.layout) - out.end());
        return true;
    }
    if (!put_text(out, record.text) || !make_room(out, kReportRoom)) {
        return false;
    }
    char* at = out.end();
    *at++ = delimiter;
    out.used += static_cast<std::size_t>(
        write_figures(at, range_stats(pair.a, pair.b), delimiter, delimiter) - out.end());
    return true;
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
        : setup_(setup), out_{setup.out, setup.out_buffer}, keep_going_(setup.skipper.skip != nullptr) {
        header_.size = 0;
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
        FlushFirst flushing{source, &out_};
        RecordReader reader({FlushFirst::read, &flushing}, setup_.in_buffer, setup_.format.delimiter);
        read_records(reader, failure);
        setup_.inputs.close(setup_.inputs.ctx, source);
        if (failure.failure != RowFailure::none && out_.error == 0) {
            (void)failed(failure, end_.skipped_inputs);
        }
        return !stopped_ && out_.error == 0;
    }

    RowEnd finish() {
        end_.wrote = end_.wrote || out_.wrote;
        if (!out_.flush() && end_.write_error == 0) {
            end_.write_error = out_.error;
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
            status = reader.next(record);
        }
        for (; status == RecordStatus::ok && out_.error == 0; status = reader.next(record)) {
            failure.line = record.line;
            if (!answer(record, failure)) {
                return;
            }
        }
        failure.failure = failure_of(status);
        failure.line = reader.line();
        failure.error = reader.error();
        failure.column = {};
    }

    // Takes the first input's header, or checks another's against it.
    RowFailure header_of(const Record& record, RowEnd& failure) {
        if (header_.size == 0) {
            const RowFailure taken = take_header(record, setup_.format, header_, failure);
            if (taken == RowFailure::none && setup_.layout == Layout::csv && setup_.header) {
                (void)write_header(out_, record, setup_.format.delimiter, setup_.line_numbers);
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
            return setup_.layout != Layout::csv || put_text(out_, "\n");
        }
        Pair pair;
        failure.failure = pair_of(record, header_, pair, failure);
        if (failure.failure != RowFailure::none) {
            const bool goes_on = failed(failure, end_.skipped_lines);
            failure.failure = RowFailure::none;  // said, or the end of the run
            return goes_on;
        }
        return write_row(out_, record, pair, setup_);
    }

    // Says a failure and goes on, or makes it the end; false to stop.
    bool failed(const RowEnd& failure, std::uint64_t& skipped) {
        if (!keep_going_) {
            const bool wrote = end_.wrote;
            end_ = failure;
            end_.wrote = wrote;
            stopped_ = true;
            return false;
        }
        if (!out_.flush()) {
            return false;
        }
        setup_.skipper.skip(setup_.skipper.ctx, failure);
        ++skipped;
        return true;
    }

    const DelimitedSetup& setup_;
    Output out_;
    bool keep_going_;
    bool stopped_ = false;  // by a failure, without a skipper
    RowEnd end_;
    static Header header_;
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
