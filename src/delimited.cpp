#include "delimited.hpp"

#include <algorithm>

#include "decode.hpp"
#include "text.hpp"

namespace rangestats {
namespace {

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
    std::size_t size = 0;   // 0: none yet
    std::size_t count = 0;  // 0: the columns are not known yet
    std::size_t a = 0;
    std::size_t b = 1;
    char names[2][256];  // the two columns' names, for messages
    std::string_view a_name;
    std::string_view b_name;
    std::string_view rule;
};

// The name of a header's column, without quotes (in `scratch` if need be:
// valid until the next call).
std::string_view column_name(const Record& header, std::size_t i, bool quoting) {
    const Field f = header.fields[i];
    return field_text(slice(header.text, f.begin, f.end), scratch, quoting);
}

// Whether two column names are the same but for case (ASCII) and blanks around them.
constexpr bool same_name(std::string_view a, std::string_view b) {
    const auto trim = [](std::string_view s) {
        while (!s.empty() && is_field_blank(s.front())) {
            s.remove_prefix(1);
        }
        while (!s.empty() && is_field_blank(s.back())) {
            s.remove_suffix(1);
        }
        return s;
    };
    a = trim(a);
    b = trim(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}
static_assert(same_name(" Start ", "start") && same_name("\tA", "a") && !same_name("a b", "ab") &&
              !same_name("a", "b"));

// The columns that `wanted` names, a 1-based number or a name, as from 0:
// how many there are, and the first two in `at`.
std::size_t find_column(const Record& header, std::string_view wanted, std::size_t (&at)[2], bool quoting) {
    std::int32_t number = 0;
    bool digits = !wanted.empty();
    for (const char c : wanted) {
        digits = digits && is_digit(c);
    }
    if (digits) {
        const bool in_header = parse_int(wanted, number) == ScanStatus::ok && number >= 1 &&
                               static_cast<std::size_t>(number) <= header.fields.size();
        at[0] = in_header ? static_cast<std::size_t>(number) - 1 : 0;
        return in_header ? 1 : 0;
    }
    std::size_t found = 0;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        if (same_name(column_name(header, i, quoting), wanted)) {
            at[found < 2 ? found : 1] = found < 2 ? i : at[1];
            ++found;
        }
    }
    return found;
}

// A count in decimal.
Text<24> number_text(std::uint64_t n) {
    char digits[24];
    return std::string_view{digits, static_cast<std::size_t>(put_count(digits, n) - digits)};
}

// The header's columns with their numbers, "1 'id', 2 'start'", cut short
// with "..." past a line's worth.
ColumnList column_list(const Record& header, bool quoting) {
    ColumnList list;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const Shown name = show_all(column_name(header, i, quoting));
        const std::string_view shown = name.text();
        const Text<24> digits = number_text(i + 1);
        if (digits.view().size() + shown.size() + 8 > list.room()) {
            list.add("...");
            break;
        }
        list.add(i == 0 ? "" : ", ").add(digits.view()).add(" '").add(shown).add('\'');
    }
    return list;
}

// The names that say which end of the range a column holds, in pairs.
struct Ends {
    std::string_view names[2];
    std::string_view rule;  // for --debug
};
constexpr std::size_t kEndPairs = 8;

// Pair i of the names, in code rather than a table: a table of addresses
// costs every start of the package's binary a relocation each
// (docs/performance.md), here 24.
constexpr Ends ends_at(std::size_t i) {
    switch (i) {
        case 0:
            return {{"a", "b"}, "named a and b"};
        case 1:
            return {{"start", "end"}, "named start and end"};
        case 2:
            return {{"begin", "end"}, "named begin and end"};
        case 3:
            return {{"from", "to"}, "named from and to"};
        case 4:
            return {{"first", "last"}, "named first and last"};
        case 5:
            return {{"lo", "hi"}, "named lo and hi"};
        case 6:
            return {{"low", "high"}, "named low and high"};
        default:
            return {{"min", "max"}, "named min and max"};
    }
}

// The pairs of names of ends that the header holds, as "2 'start' and 3 'end', 4
// 'min' and 5 'max'".
ColumnList pair_list(const Record& header, const std::size_t (*found)[2], std::size_t pairs, bool quoting) {
    ColumnList list;
    for (std::size_t p = 0; p < pairs && list.room() > 300; ++p) {
        list.add(p == 0 ? "" : ", ");
        for (std::size_t i = 0; i < 2; ++i) {
            list.add(i == 0 ? "" : " and ").add(number_text(found[p][i] + 1).view()).add(" '");
            const Shown shown = show_all(column_name(header, found[p][i], quoting));
            const std::string_view name = shown.text();
            list.add(slice(name, 0, std::min<std::size_t>(name.size(), 100))).add('\'');
        }
    }
    return list;
}

// The columns of `wanted`, two names or numbers (-f), as pair_columns says.
RowFailure given_columns(const Record& header, const std::string_view (&wanted)[2], bool quoting,
                         std::size_t (&columns)[2], RowEnd& failure) {
    std::size_t found[2][2] = {};
    const std::size_t counts[2] = {find_column(header, wanted[0], found[0], quoting),
                                   find_column(header, wanted[1], found[1], quoting)};
    for (std::size_t i = 0; i < 2; ++i) {
        if (counts[i] > 1) {
            failure.column = wanted[i];
            failure.count = found[i][0] + 1;
            failure.header_count = found[i][1] + 1;
            return RowFailure::name_twice;
        }
    }
    if (counts[0] == 1 && counts[1] == 1) {
        columns[0] = found[0][0];
        columns[1] = found[1][0];
        failure.pair_rule = "given by -f";
        return RowFailure::none;
    }
    failure.columns = column_list(header, quoting);
    failure.column = counts[0] == 0 ? wanted[0] : wanted[1];
    return RowFailure::no_such_column;
}

}  // namespace

RowFailure pair_columns(const Record& header, const Delimited& format, std::size_t (&columns)[2],
                        RowEnd& failure) {
    if (!format.fields.empty()) {
        const std::size_t comma = find(format.fields, ",");
        const std::string_view wanted[2] = {
            slice(format.fields, 0, comma),
            slice(format.fields, comma < format.fields.size() ? comma + 1 : comma, format.fields.size())};
        return given_columns(header, wanted, format.quoting, columns, failure);
    }
    std::size_t found[kEndPairs][2] = {};
    std::size_t pairs = 0;
    std::string_view rule;
    for (std::size_t e = 0; e < kEndPairs; ++e) {
        const Ends ends = ends_at(e);
        std::size_t at[2][2] = {};
        const std::size_t counts[2] = {find_column(header, ends.names[0], at[0], format.quoting),
                                       find_column(header, ends.names[1], at[1], format.quoting)};
        if (counts[0] == 0 || counts[1] == 0) {
            continue;
        }
        if (counts[0] > 1 || counts[1] > 1) {
            const std::size_t i = counts[0] > 1 ? 0 : 1;
            failure.column = ends.names[i];
            failure.count = at[i][0] + 1;
            failure.header_count = at[i][1] + 1;
            return RowFailure::name_twice;
        }
        found[pairs][0] = at[0][0];
        found[pairs][1] = at[1][0];
        ++pairs;
        rule = ends.rule;
    }
    if (pairs > 1) {
        failure.columns = pair_list(header, found, pairs, format.quoting);
        return RowFailure::two_pairs;
    }
    if (pairs == 1) {
        columns[0] = found[0][0];
        columns[1] = found[0][1];
        failure.pair_rule = rule;
        return RowFailure::none;
    }
    if (header.count == 2) {
        columns[0] = 0;
        columns[1] = 1;
        failure.pair_rule = "the two columns of the header";
        return RowFailure::none;
    }
    failure.columns = column_list(header, format.quoting);
    return RowFailure::no_pair_columns;
}

namespace {

// Whether field i of a record is an integer by the rules of a pair field.
bool integer_field(const Record& record, std::size_t i, bool quoting) {
    const Field f = record.fields[i];
    std::int32_t value = 0;
    Shown shown;
    return field_integer(slice(record.text, f.begin, f.end), value, shown, quoting) == ScanStatus::ok;
}

// Whether a first line is data: each of its fields, two or more, an integer.
bool all_integers(const Record& record, bool quoting) {
    bool all = record.fields.size() >= 2;
    for (std::size_t i = 0; i < record.fields.size() && all; ++i) {
        all = integer_field(record, i, quoting);
    }
    return all;
}

// What the first line of an input is, if not text: RowFailure::other_format.
RowFailure not_text(const Record& record, RowEnd& failure) {
    failure.header = record.text;
    failure.format = format_of(show_all(record.text).text());
    if (failure.format != FileFormat::text) {
        return RowFailure::other_format;
    }
    if (find(record.text, std::string_view("\0", 1)) < record.text.size()) {
        return RowFailure::nul_bytes;
    }
    return RowFailure::none;
}

// Keeps the pair's columns, and their names for messages: `name(i)` for column i.
template <typename Name>
void keep_columns(Header& header, std::size_t count, const std::size_t (&columns)[2], std::string_view rule,
                  Name name) {
    header.count = count;
    header.a = columns[0];
    header.b = columns[1];
    header.rule = rule;
    std::string_view* names[2] = {&header.a_name, &header.b_name};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string_view text = name(columns[i]);
        const std::size_t n = std::min(text.size(), sizeof header.names[i]);
        *names[i] = {header.names[i], copy_to(header.names[i], slice(text, 0, n))};
    }
}

// Takes the header of the first input: its columns, and the pair's. A
// first line whose pair fields are integers is data, not a header.
RowFailure take_header(const Record& record, const Delimited& format, Header& header, RowEnd& failure) {
    if (const RowFailure failed = not_text(record, failure); failed != RowFailure::none) {
        return failed;
    }
    if (record.count < 2) {
        return RowFailure::few_columns;
    }
    if (record.count > RecordReader::kMaxFields || record.text.size() > sizeof header.text) {
        return RowFailure::wide_header;
    }
    std::size_t columns[2] = {0, 1};
    const RowFailure failed = pair_columns(record, format, columns, failure);
    if ((failed == RowFailure::none && integer_field(record, columns[0], format.quoting) &&
         integer_field(record, columns[1], format.quoting)) ||
        ((failed == RowFailure::no_pair_columns || failed == RowFailure::no_such_column) &&
         all_integers(record, format.quoting))) {
        // The note gives -H alone where -f has found the pair's columns.
        failure.count = failed == RowFailure::none && !format.fields.empty() ? 2 : record.count;
        return RowFailure::data_header;
    }
    if (failed != RowFailure::none) {
        return failed;
    }
    header.size = copy_to(header.text, record.text);
    keep_columns(header, record.count, columns, failure.pair_rule,
                 [&](std::size_t i) { return column_name(record, i, format.quoting); });
    return RowFailure::none;
}

// Without a header, the pair's columns from the first record: those that
// -f numbers, else both of a record of two.
RowFailure take_numbered(const Record& record, const Delimited& format, Header& header, RowEnd& failure) {
    if (const RowFailure failed = not_text(record, failure); failed != RowFailure::none) {
        return failed;
    }
    if (record.count > RecordReader::kMaxFields) {
        return RowFailure::wide_header;
    }
    std::size_t columns[2] = {0, 1};
    std::int32_t given[2] = {1, 2};
    if (!format.fields.empty()) {
        const std::size_t comma = find(format.fields, ",");
        (void)parse_int(slice(format.fields, 0, comma), given[0]);
        (void)parse_int(slice(format.fields, comma + 1, format.fields.size()), given[1]);
    } else if (record.count != 2) {
        failure.count = record.count;
        return RowFailure::no_pair_numbers;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (given[i] < 1 || static_cast<std::size_t>(given[i]) > record.count) {
            failure.columns = {};
            failure.column = slice(format.fields, i == 0 ? 0 : find(format.fields, ",") + 1,
                                   i == 0 ? find(format.fields, ",") : format.fields.size());
            failure.count = record.count;
            return RowFailure::no_pair_numbers;
        }
        columns[i] = static_cast<std::size_t>(given[i]) - 1;
    }
    header.size = 0;
    char digits[2][24];
    keep_columns(
        header, record.count, columns,
        format.fields.empty() ? "the two of each record, no header" : "numbered by -f, no header",
        [&](std::size_t i) {
            char* number = digits[i == columns[0] ? 0 : 1];
            return std::string_view{number, static_cast<std::size_t>(put_count(number, i + 1) - number)};
        });
    return RowFailure::none;
}

// `added`, or where the header has a column of that name already,
// added_2, added_3...
Text<64> unique_name(const Record& header, std::string_view added, bool quoting) {
    Text<64> name(added);
    for (unsigned n = 2;; ++n) {
        bool taken = false;
        for (std::size_t i = 0; i < header.fields.size() && !taken; ++i) {
            taken = same_name(column_name(header, i, quoting), name.view());
        }
        if (!taken) {
            return name;
        }
        name = Text<64>(added).add('_').add(number_text(n).view());
    }
}

// Writes the header with the columns of the answers added; with line
// numbers, a column "line" first. Each added name is unique_name's.
bool write_header(Output& out, const Record& record, char delimiter, bool line_numbers, bool quoting) {
    const char sep[1] = {delimiter};
    if (line_numbers &&
        (!put_text(out, unique_name(record, "line", quoting).view()) || !put_text(out, {sep, 1}))) {
        return false;
    }
    if (!put_text(out, record.text)) {
        return false;
    }
    // The names of the columns added, made in code: a table kept in memory
    // costs the package's binary a relocation at start for each name.
    for (const std::string_view added : {"even", "odd", "div3_not7", "largest"}) {
        if (!put_text(out, {sep, 1}) || !put_text(out, unique_name(record, added, quoting).view())) {
            return false;
        }
    }
    return put_text(out, kLineEnd);
}

// The pair of a record, or why it has none.
RowFailure pair_of(const Record& record, const Header& header, bool quoting, Pair& pair, RowEnd& failure) {
    failure.column = {};
    failure.shown.clear();
    failure.record = record.text;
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
        failure.status =
            field_integer(slice(record.text, f.begin, f.end), *values[i], failure.shown, quoting);
        if (failure.status != ScanStatus::ok) {
            return failure.status == ScanStatus::not_integer && failure.shown.bytes == 0
                       ? RowFailure::empty_field
                       : RowFailure::bad_field;
        }
    }
    return RowFailure::none;
}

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
            at += csv ? copy_to(at, kLineEnd) : 0;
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

// The records of each input in turn, read as CSV or TSV: the header of
// the first input, and each record's pair, and its text for --csv.
class RecordInput {
public:
    explicit RecordInput(const DelimitedSetup& setup)
        : setup_(setup),
          out_{setup.driving.out, setup.out_buffer},
          answering_{setup.driving.batches.data(),
                     setup.text_at.data(),
                     setup.texts.data(),
                     setup.driving.lines.empty() ? nullptr : setup.driving.lines.data(),
                     setup.layout,
                     setup.format.delimiter,
                     setup.records} {
        header_.size = 0;
        header_.count = 0;
    }

    [[nodiscard]] InputReader reader() {
        return {[](void* self, const char* name, ByteSource source, Driver& driver) {
                    static_cast<RecordInput*>(self)->read(name, source, driver);
                },
                [](void* self, const char* name, int error) {
                    static_cast<RecordInput*>(self)->cannot_open(name, error);
                },
                [](void* self) { static_cast<RecordInput*>(self)->say_failure(); }, this, &out_};
    }

    // How the pipeline answers a batch of records.
    [[nodiscard]] Work work() { return {answer_rows, &answering_}; }

    void read(const char* name, ByteSource source, Driver& driver) {
        driver_ = &driver;
        RowEnd failure;
        failure.name = name;
        failure.quoting = setup_.format.quoting;
        Decoder decoder(source);
        FlushingSource flushing{decoder.source(), &driver.batch()};
        RecordReader reader({FlushingSource::read, &flushing}, setup_.in_buffer, delimiter_,
                            setup_.format.quoting);
        const std::uint64_t answered = records_;
        read_records(reader, decoder, failure);
        if (failure.failure != RowFailure::none && writing()) {
            (void)failed(failure, records_ > answered ? Skipped::rest_of_input : Skipped::input);
        }
    }

    void cannot_open(const char* name, int error) {
        failure_ = {};
        failure_.name = name;
        failure_.quoting = setup_.format.quoting;
        failure_.failure = RowFailure::open;
        failure_.error = error;
    }

    void say_failure() { setup_.skipper.skip(setup_.skipper.ctx, failure_); }

    // How the run ended: the failure that stopped it, or none; with the
    // driver's tally, and the pair's columns for --debug.
    [[nodiscard]] RowEnd end(const Tally& tally) const {
        RowEnd end = tally.stopped ? failure_ : RowEnd{};
        static_cast<Tally&>(end) = tally;
        if (header_.count != 0) {
            end.pair_names[0] = header_.a_name;
            end.pair_names[1] = header_.b_name;
            end.pair_columns[0] = header_.a + 1;
            end.pair_columns[1] = header_.b + 1;
            end.pair_rule = header_.rule;
        }
        return end;
    }

private:
    // The records of an input, up to its end, a failure of the input (set
    // in `failure`), or the end of the run.
    void read_records(RecordReader& reader, const Decoder& decoder, RowEnd& failure) {
        Record record;
        RecordStatus status = reader.next(record);
        marked_ = marked_ || (!output_begun_ && decoder.marked());
        if (status == RecordStatus::ok && is_sep_line(record.text)) {
            failure.line = record.line;
            failure.failure = sep_line(record, reader, failure);
            if (failure.failure != RowFailure::none) {
                return;
            }
            status = reader.next(record);
        }
        if (status == RecordStatus::ok && !setup_.format.unnamed) {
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
            if (header_.count == 0 && !record.text.empty()) {  // no header: the first record's columns
                failure.failure = take_numbered(record, setup_.format, header_, failure);
                if (failure.failure != RowFailure::none) {
                    return;
                }
            }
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
        if (setup_.rows == nullptr || header_.count == 0) {
            return writing();
        }
        const Columns columns{delimiter_, header_.count, header_.a, header_.b, setup_.format.quoting};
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

    // Before the first header or row, once: with --csv and its header, the
    // first "sep=" line; and before it, where the first input started with
    // a byte-order mark, UTF-8's, so that a spreadsheet reads the output as
    // UTF-8 too.
    void begin_output() {
        if (output_begun_) {
            return;
        }
        output_begun_ = true;
        if (setup_.layout == Layout::csv && setup_.header) {
            (void)((!marked_ || put_text(out_, "\xef\xbb\xbf")) && put_text(out_, {sep_, sep_size_}) &&
                   out_.flush());
        }
    }

    // Whether a first line is Excel's "sep=X", which names the delimiter.
    static bool is_sep_line(std::string_view text) { return text.size() == 5 && starts_with(text, "sep="); }

    // Takes an input's "sep=X" line: X becomes the delimiter, unless -d or
    // the first input gave another; with --csv, the first is written as it
    // stood.
    RowFailure sep_line(const Record& record, RecordReader& reader, RowEnd& failure) {
        const char wanted = record.text[4];
        if (wanted != delimiter_ && (setup_.format.delimiter_given || sep_seen_)) {
            failure.header = record.text;
            return RowFailure::sep_differs;
        }
        if (wanted == '"' || wanted == '\r') {
            failure.header = record.text;
            return RowFailure::sep_differs;
        }
        if (!sep_seen_ && !output_begun_) {
            sep_size_ = copy_to(sep_, record.text);
            sep_size_ += copy_to(sep_ + sep_size_, kLineEnd);
        }
        sep_seen_ = true;
        delimiter_ = wanted;
        answering_.delimiter = wanted;
        reader.set_delimiter(wanted);
        return RowFailure::none;
    }

    // Takes the first input's header, or checks another's against it.
    RowFailure header_of(const Record& record, RowEnd& failure) {
        if (header_.size == 0) {
            failure.delimiter = delimiter_;
            const RowFailure taken = take_header(record, setup_.format, header_, failure);
            if (taken == RowFailure::none && setup_.layout == Layout::csv && setup_.header) {
                // Before any row: nothing waits in the pipeline.
                begin_output();
                (void)(write_header(out_, record, delimiter_, numbered(), setup_.format.quoting) &&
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
            begin_output();
            return add({}, {}, record.line);
        }
        Pair pair;
        failure.delimiter = delimiter_;
        failure.failure = pair_of(record, header_, setup_.format.quoting, pair, failure);
        if (failure.failure != RowFailure::none) {
            const bool goes_on = failed(failure, Skipped::line, &record);
            failure.failure = RowFailure::none;  // said, or the end of the run
            return goes_on;
        }
        ++records_;
        begin_output();
        return add(pair, record.text, record.line);
    }

    // With --keep-going and --csv, a record that was not answered is
    // written as it stood with its four figures empty, so that the output
    // keeps a row for every record; false if writing failed.
    bool write_unanswered(const Record& record) {
        if (setup_.layout != Layout::csv) {
            return true;
        }
        begin_output();
        char number[24];
        const char empty[4] = {delimiter_, delimiter_, delimiter_, delimiter_};
        const std::string_view line{number,
                                    static_cast<std::size_t>(put_count(number, record.line) - number)};
        const char sep[1] = {delimiter_};
        return (!numbered() || (put_text(out_, line) && put_text(out_, {sep, 1}))) &&
               put_text(out_, record.text) && put_text(out_, {empty, sizeof empty}) &&
               put_text(out_, kLineEnd) && out_.flush();
    }

    // Adds a record to the batch for the pipeline: its pair, a copy of its
    // text (none for a blank line) and its line; false if writing failed.
    bool add(const Pair& pair, std::string_view text, std::uint64_t line) {
        if (driver_->batch().used == driver_->batch().pairs.size() ||
            text_used_ + text.size() > text_part()) {
            if (!driver_->batch().flush()) {
                return false;
            }
        }
        text_used_ = driver_->batch().used == 0 ? 0 : text_used_;
        const auto index = static_cast<std::size_t>(driver_->batch().pairs.data() + driver_->batch().used -
                                                    driver_->batch().base);
        const std::size_t at =
            index / (setup_.driving.batches.size() / Pipeline::kSlots) * text_part() + text_used_;
        text_used_ += copy_record_text(setup_.texts.data() + at, text);
        setup_.text_at[index] = {at, at + text.size()};
        if (driver_->batch().lines != nullptr) {
            driver_->batch().lines[index] = line;
        }
        driver_->batch().pairs[driver_->batch().used++] = pair;
        return true;
    }

    // Adds rows that the bytes of `held` hold, one record a line from
    // `line` on; as add, but the rows' text is copied at once, line ends
    // and all.
    bool add_rows(std::span<const Row> rows, std::string_view held, std::uint64_t line) {
        while (!rows.empty()) {
            const std::size_t n =
                std::min(rows.size(), driver_->batch().pairs.size() - driver_->batch().used);
            const std::size_t begin = rows[0].begin;
            const std::size_t size = n == 0 ? 0 : rows[n - 1].end - begin;
            if (n == 0 || text_used_ + size > text_part()) {
                if (!driver_->batch().flush()) {
                    return false;
                }
                text_used_ = 0;
                continue;
            }
            text_used_ = driver_->batch().used == 0 ? 0 : text_used_;
            const auto first = static_cast<std::size_t>(driver_->batch().pairs.data() +
                                                        driver_->batch().used - driver_->batch().base);
            const std::size_t at =
                first / (setup_.driving.batches.size() / Pipeline::kSlots) * text_part() + text_used_;
            text_used_ += copy_record_text(setup_.texts.data() + at, slice(held, begin, begin + size));
            for (std::size_t i = 0; i < n; ++i) {
                setup_.text_at[first + i] = {at + rows[i].begin - begin, at + rows[i].end - begin};
                if (driver_->batch().lines != nullptr) {
                    driver_->batch().lines[first + i] = line + i;
                }
                driver_->batch().pairs[driver_->batch().used + i] = rows[i].pair;
            }
            driver_->batch().used += n;
            records_ += n;
            line += n;
            rows = rows.subspan(n);
        }
        return true;
    }

    // The bytes of texts for each batch.
    [[nodiscard]] std::size_t text_part() const { return setup_.texts.size() / Pipeline::kSlots; }

    // Whether each row, and the header, starts with its line.
    [[nodiscard]] bool numbered() const { return !setup_.driving.lines.empty(); }

    [[nodiscard]] bool writing() const { return out_.error == 0 && driver_->going(); }

    // Takes a failure to say, which goes on or makes the end (false); with
    // keep going, a record that failed is written without answers first.
    bool failed(const RowEnd& failure, Skipped skipped, const Record* unanswered = nullptr) {
        failure_ = failure;
        if (setup_.driving.keep_going && unanswered != nullptr &&
            (!driver_->settle() || !write_unanswered(*unanswered))) {
            return false;
        }
        return driver_->failed(skipped, reader());
    }

    const DelimitedSetup& setup_;
    Output out_;                                // for the header line, and rows not answered
    char delimiter_ = setup_.format.delimiter;  // or a "sep=" line's
    bool sep_seen_ = false;
    bool marked_ = false;  // the first input read started with a byte-order mark
    char sep_[8] = {};     // its "sep=" line and line end, to write first
    std::size_t sep_size_ = 0;
    bool output_begun_ = false;  // the first byte was written, or was to be
    std::uint64_t records_ = 0;  // answered so far
    RowEnd failure_;             // to say
    RowAnswering answering_;
    Driver* driver_ = nullptr;   // of the input being read
    std::size_t text_used_ = 0;  // of the batch's part of texts
    static Header header_;
    Row rows_[256];  // read at once
};

Header RecordInput::header_;

}  // namespace

RowEnd run_delimited(std::span<char* const> names, const DelimitedSetup& setup) {
    RecordInput input(setup);
    Driver driver(setup.driving, input.work());
    return input.end(driver.run(names, input.reader()));
}

}  // namespace rangestats
