/*
 * The program's messages to standard error, each one line beginning "rangestats: ", and the exit
 * statuses they return: 1 for a failure, 2 for a usage error. `say` gathers a message's parts into
 * one buffer so that it normally reaches stderr in a single write. `fail_scan` words a pair that
 * could not be scanned. `fail_stream` adds the file and line of a failure under --all, and guesses
 * at headers, other file formats, comments and UTF-16 input. `fail_row` does the same for CSV and
 * TSV records. The --debug reports and the --keep-going count of what was left out come last.
 */
#include "messages.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "decompress.hpp"
#include "fdio.hpp"
#include "formats.hpp"
#include "input_rules.hpp"
#include "notes.hpp"
#include "progress.hpp"
#include "text.hpp"

namespace rangestats {
namespace {

// Writes "rangestats: ", the parts and `end` to stderr, in one write unless
// they are longer than a line can reasonably be.
void say(std::initializer_list<std::string_view> parts, std::string_view end) {
    // The progress line is cleared before any byte of the message is written.
    progress_clear();
    char line[1024];
    std::size_t n = 0;
    const auto put = [&](std::string_view part) {
        for (const char c : part) {
            // A full buffer is written out and refilled, so a message of 1500 bytes goes out in
            // writes of 1024 and 476. Write errors here are ignored: stderr is the only place left
            // to report them.
            if (n == sizeof line) {
                (void)write_all(STDERR_FILENO, line, n);
                n = 0;
            }
            line[n++] = c;
        }
    };
    put("rangestats: ");
    for (const std::string_view part : parts) {
        put(part);
    }
    put(end);
    (void)write_all(STDERR_FILENO, line, n);
}

}  // namespace

// Status 1 is a failure of the run; `usage_error` below returns 2 for a command that was given
// wrongly.
int fail(std::initializer_list<std::string_view> parts) {
    say(parts, "\n");
    return 1;
}

int usage_error(std::initializer_list<std::string_view> parts) {
    say(parts, "\nTry 'rangestats --help' for more information.\n");
    return 2;
}

// A stream's own error text, where `stream_error_text` has one for this code, comes before the C
// library's text for errno.
Reason reason(int error) {
    if (const std::string_view text = stream_error_text(error); !text.empty()) {
        return text;
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
    // The C library's text for each errno without strerror, whose locale
    // machinery (never set up here) would cost every run of the static build
    // at start-up (docs/performance.md).
    if (const char* text = strerrordesc_np(error)) {
        return std::string_view{text};
    }
    // An errno without a description is written as "Unknown error " and its number, e.g. 12345
    // gives "Unknown error 12345"; 16 bytes hold any int's digits and sign.
    char number[16];
    const std::to_chars_result end = std::to_chars(number, number + sizeof number, error);
    return Reason("Unknown error ").add({number, static_cast<std::size_t>(end.ptr - number)});
#else
    return std::string_view{std::strerror(error)};
#endif
}

int fail_write(int error) { return fail({"write error: ", reason(error).view()}); }

// `file` and `line` are the place prefix. They are empty for a single pair from standard input,
// whose messages then name no place.
int fail_scan(ScanStatus status, const Shown& shown, int error, std::string_view file,
              std::string_view line) {
    const std::string_view text = shown.text();
    switch (status) {
        case ScanStatus::end_of_input:
        case ScanStatus::incomplete:
            // Input that ends before the second integer gets the same message whether it ended
            // cleanly or partway through a number.
            return fail({file, line, "expected two integers, found end of input"});
        case ScanStatus::one_integer:
            return fail({file, line,
                         "expected two integers, found one on the line (--free-form reads pairs "
                         "across lines)"});
        case ScanStatus::after_pair:
            // The --free-form hint is added only when what follows the pair starts like a number:
            // a digit or a sign.
            return fail({file, line, "more after the pair: '", text, "'",
                         !text.empty() && (is_digit(text[0]) || text[0] == '-' || text[0] == '+')
                             ? " (one pair a line; --free-form reads several)"
                             : ""});
        case ScanStatus::not_integer:
            return fail({file, line, "not an integer: '", text, "'",
                         file.empty() && line.empty() ? start_hint(text).view() : hint_for(text).view()});
        case ScanStatus::out_of_range:
            return fail(
                {file, line, "out of range: '", shown.text(), "' (must be from -2147483648 to 2147483647)"});
        // Every status not named above, a read error among them, is reported as a read error with
        // the reason for `error`.
        default:
            return fail({file, line, "read error: ", reason(error).view()});
    }
}

namespace {

// "FILE:LINE: ", or "line LINE: " without a file, in `where`.
std::string_view place(char (&where)[32], std::string_view file, std::uint64_t line) {
    // With a file, `where` holds only ":LINE: ", and the caller writes the file name before it;
    // without one it holds "line LINE: ". The digits are limited to 30 bytes so that ':' and ' '
    // always fit; 20 digits plus "line " needs at most 27 bytes.
    char* at = where + copy_to(where, file.empty() ? std::string_view{"line "} : std::string_view{":"});
    at = std::to_chars(at, where + sizeof where - 2, line).ptr;
    *at++ = ':';
    *at++ = ' ';
    return {where, static_cast<std::size_t>(at - where)};
}

// A count, in `digits`.
std::string_view decimal_text(char (&digits)[24], std::uint64_t n) {
    // 24 bytes hold any 64-bit count, which has at most 20 digits.
    return {digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits)};
}

// A failure to read an input (`file` empty: standard input): the file's,
// not a line's; but a compressed stream's says where in the text it failed.
int fail_read(std::string_view file, std::string_view at, int error) {
    // Only a stream's own error text gets the place in the text; any other read error names just
    // the file, or says "read error: " for standard input.
    if (!stream_error_text(error).empty()) {
        return fail({file, at, reason(error).view()});
    }
    return file.empty() ? fail({"read error: ", reason(error).view()})
                        : fail({file, ": ", reason(error).view()});
}

}  // namespace

constexpr std::string_view kNoNamedEnds =
    "no two columns named as a range's ends (a and b, start and end, from and to...), and more than two: ";

// One message for each `RowFailure`. `at` is worked out before the switch even for failures such
// as `open`, which name no line.
int fail_row(const RowEnd& failure, std::string_view file, std::string_view options) {
    char where[32];
    const std::string_view at = place(where, file, failure.line);
    char count[24];
    char header_count[24];
    const Shown column = show_all(failure.column);
    switch (failure.failure) {
        case RowFailure::open:
            return fail_open(failure.name, failure.error);
        case RowFailure::read:
            return fail_read(file, at, failure.error);
        case RowFailure::too_long:
            return fail({file, at, "a record longer than 512 KiB (a quote not closed?)"});
        case RowFailure::unclosed_quote:
            return fail({file, at, "a quoted field is not closed before the end of the input"});
        case RowFailure::few_columns:
            return fail({file, at, "the header names fewer than two columns: '",
                         show_all(failure.header).text(), "'", delimiter_hint(failure.header).view()});
        case RowFailure::wide_header:
            return fail({file, at, "the header is wider than a record may be (1024 columns, 64 KiB)"});
        case RowFailure::other_format: {
            // For JSON input the suggested command carries " --from-tsv -H" in place of the kept
            // options. For standard input it names "FILE", since there is no name to give.
            return fail({file, at, "the input is ", format_name(failure.format),
                         format_command(failure.format, file.empty() ? "FILE" : file,
                                        failure.format == FileFormat::json ? " --from-tsv -H" : options)
                             .view()});
        }
        case RowFailure::data_header:
            // The hint depends on the column count: with two columns, --unnamed-columns; with any
            // other count, -f must say which columns hold the pair.
            return fail({file, at, "the first line holds the pair's integers, so it is data, not a header: '",
                         show_all(failure.header).text(), "'",
                         failure.count == 2 ? " (a file without a header: -H, --unnamed-columns)"
                                            : " (a file without a header: -H, with -f A,B giving the pair's "
                                              "columns by number)"});
        case RowFailure::two_pairs:
            return fail({file, at, "more than one pair of columns is named as a range's ends: ",
                         failure.columns.view(), " (name the pair's: -f START,END)"});
        case RowFailure::no_pair_numbers:
            // A column that was asked for but is past the end of the first record gets its own
            // message; otherwise no header was read and no columns were given.
            if (!failure.column.empty()) {
                return fail({file, at, "no column ", column.text(), ": the first record has ",
                             decimal_text(count, failure.count), " fields"});
            }
            return fail({file, at, "no header, and the first record has ", decimal_text(count, failure.count),
                         failure.count == 1 ? " field" : " fields",
                         " (give the pair's columns by number: -f A,B)"});
        case RowFailure::nul_bytes:
            return fail({file, at, "the header holds NUL bytes: '", show_all(failure.header).text(), "'",
                         advice_hint("UTF-16 without a byte-order mark? ", Advice::from_utf16,
                                     file.empty() ? "FILE" : file, options)
                             .view()});
        case RowFailure::sep_differs:
            return fail({file, at, "'", show_all(failure.header).text(),
                         "' names another delimiter than the one in use (-d, or the first file's)"});
        case RowFailure::no_pair_columns:
            return fail({file, at, kNoNamedEnds, failure.columns.view(), " (name the pair's: -f START,END)"});
        case RowFailure::no_such_column:
            return fail({file, at, "no column '", column.text(), "' in the header: ", failure.columns.view(),
                         " (--fields takes names or numbers)"});
        case RowFailure::name_twice:
            return fail({file, at, "the header names column '", column.text(), "' twice, as ",
                         decimal_text(count, failure.count), " and ",
                         decimal_text(header_count, failure.header_count), " (give its number: -f)"});
        case RowFailure::header_differs:
            return fail({file, at, "the header differs from the first file's: '",
                         show_all(failure.header).text(), "'"});
        // A record that is exactly the byte 0x1a gets the `kCtrlZ` note. Otherwise, in TSV read
        // without quoting, a '"' in the record gets the spreadsheet hint.
        case RowFailure::field_count:
            return fail({file, at, decimal_text(count, failure.count),
                         failure.count == 1 ? " field" : " fields", " where the header has ",
                         decimal_text(header_count, failure.header_count),
                         same(failure.record, "\x1a") ? kCtrlZ
                         : !failure.quoting && find(failure.record, "\"") < failure.record.size()
                             ? " (quotes are data in TSV; a spreadsheet's tab-separated text, which quotes "
                               "fields, is read with -d tab)"
                             : ""});
        case RowFailure::empty_field:
            return fail({file, at, "column '", column.text(), "' is empty"});
        case RowFailure::bad_field: {
            const std::string_view text = failure.shown.text();
            // An out-of-range field states the limits of a 32-bit integer; any other bad field
            // gets `field_hint`, which is also given the delimiter.
            if (failure.status == ScanStatus::out_of_range) {
                return fail({file, at, "column '", column.text(), "': out of range: '", text,
                             "' (must be from -2147483648 to 2147483647)"});
            }
            return fail({file, at, "column '", column.text(), "': not an integer: '", text, "'",
                         field_hint(text, failure.delimiter).view()});
        }
        default:
            return 0;
    }
}

namespace {

// Says that a line goes on after its pair: a note for lines that end in CR
// alone, digit groups, or more pairs on the line.
int fail_after_pair(std::string_view file, std::string_view prefix, std::string_view text,
                    std::string_view rest, std::uint64_t line, std::string_view named,
                    std::string_view options) {
    const std::string_view second = first_word(rest);
    const Note grouped = digit_groups(second);
    const std::size_t cr = find(rest, "\\x0d");
    if (cr + 4 < rest.size() && line == 1) {
        return fail(
            {file, prefix, "more after the pair: '", text, "'",
             advice_hint("lines end in CR alone, as old Mac files do: ", Advice::cr_alone, named, options)
                 .view()});
    }
    // The second number run on into other bytes (1E+09, 10.5, 10abc): it is
    // that word that is not an integer, as the first would be.
    if (grouped.empty() && !only_integers(rest) && !integer_word(second)) {
        return fail({file, prefix, "not an integer: '", second, "'", hint_for(second).view()});
    }
    // Digit groups in the second word explain the failure best; after them, several integers on
    // the line point to --free-form.
    return fail({file, prefix, "more after the pair: '", text, "'",
                 !grouped.empty()      ? grouped.view()
                 : only_integers(rest) ? " (one pair a line; --free-form reads several)"
                                       : ""});
}

}  // namespace

int fail_stream(ScanStatus status, const Shown& shown, const Shown& context, int error, std::string_view file,
                std::uint64_t line, bool first_word, std::string_view options) {
    // "FILE:LINE: ", or "line LINE: " without a file.
    char where[32];
    // The prefix is built even where the message ends up not using it.
    const std::string_view prefix = place(where, file, line);
    // A read error is the file's, not a line's; but a compressed stream's
    // says where in the text it failed.
    if (status == ScanStatus::read_error && !stream_error_text(error).empty()) {
        return fail({file, prefix, reason(error).view()});
    }
    if (status == ScanStatus::read_error) {
        return file.empty() ? fail_scan(status, shown, error) : fail({file, ": ", reason(error).view()});
    }
    const std::string_view text = shown.text();
    const std::string_view named = file.empty() ? std::string_view{"FILE"} : file;
    // Letters where the first pair belongs, after a byte-order mark and a
    // quote: most likely the names of the columns.
    std::string_view name = text;
    // The byte-order mark is 12 characters long in the escaped form that `shown` holds.
    name.remove_prefix(starts_with(name, "\\xef\\xbb\\xbf") ? 12 : 0);
    name.remove_prefix(starts_with(name, "\"") ? 1 : 0);
    // Setting bit 0x20 turns an ASCII capital into its lower-case letter, e.g. 'A' (0x41) becomes
    // 'a' (0x61); other characters are not mapped into 'a' to 'z'.
    const char first = name.empty() ? '\0' : static_cast<char>(name[0] | 0x20);  // lower case
    // A first word that `format_of` takes for another file format is tested before the header
    // guess below, so that format's hint wins over it.
    if (const FileFormat format = format_of(text);
        status == ScanStatus::not_integer && first_word && line == 1 && format != FileFormat::text) {
        return fail(
            {file, prefix, "not an integer: '", text, "'", format_hint(format, named, options).view()});
    }
    if (status == ScanStatus::not_integer && first_word && line == 1 && first >= 'a' && first <= 'z') {
        if (const std::string_view option = delimited_option(context.text()); !option.empty()) {
            return fail({file, prefix, "not an integer: '", text, "' (a header line? this reads the file: ",
                         "rangestats --all ", option, options, " ", named, ")"});
        }
        return fail({file, prefix, "not an integer: '", text, "'",
                     advice_hint("a header line? skip it: ", Advice::skip_header, named, options).view()});
    }
    // Only the not-an-integer status gets the comment hint, and only for text that starts with
    // '#'.
    if (status == ScanStatus::not_integer && starts_with(text, "#")) {
        return fail(
            {file, prefix, "not an integer: '", text, "'",
             advice_hint("comment lines are not read: ", Advice::skip_comments, named, options).view()});
    }
    // An escaped NUL byte in the text points to UTF-16 input without a byte-order mark.
    if (status == ScanStatus::not_integer && find(text, "\\x00") < text.size()) {
        return fail(
            {file, prefix, "not an integer: '", text, "'",
             advice_hint("NUL bytes: UTF-16 without a byte-order mark? ", Advice::from_utf16, named, options)
                 .view()});
    }
    if (status == ScanStatus::after_pair) {
        return fail_after_pair(file, prefix, text, context.text(), line, named, options);
    }
    // Whatever no case above caught gets `fail_scan`'s plain wording, with the place prefix.
    return fail_scan(status, shown, error, file, prefix);
}

// An unusable RANGESTATS_SIMD is a usage error (status 2), and the message lists the paths this
// processor can run.
int fail_simd(std::string_view asked, std::string_view usable) {
    return usage_error(
        {"RANGESTATS_SIMD=", show_all(asked).text(), ": not a path this processor can run: ", usable});
}

int fail_open(std::string_view name, int error) {
    std::int32_t value = 0;
    // A missing file whose name parses as an integer was most likely a pair given as operands
    // under --all.
    if (error == ENOENT && parse_int(name, value) == ScanStatus::ok) {
        return fail({name, ": ", reason(error).view(), " (with --all, operands are files of pairs)"});
    }
    return fail({name, ": ", reason(error).view()});
}

// Only nonzero counts are written, each in the singular or the plural. For example, 3 lines and 1
// cut file fill four of `said` and give "3 lines not answered, 1 file not read to its end"; the
// unused entries stay empty and add nothing.
int fail_skipped(std::uint64_t lines, std::uint64_t unread, std::uint64_t unfinished) {
    char counts[3][24];
    const std::string_view parts[3][2] = {{" line not answered", " lines not answered"},
                                          {" file not read", " files not read"},
                                          {" file not read to its end", " files not read to their end"}};
    const std::uint64_t n[3] = {lines, unread, unfinished};
    std::string_view said[6];
    std::size_t used = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (n[i] > 0) {
            said[used++] = decimal_text(counts[i], n[i]);
            said[used++] = parts[i][n[i] == 1 ? 0 : 1];
        }
    }
    const std::string_view comma = ", ";
    return fail(
        {said[0], said[1], used > 2 ? comma : "", said[2], said[3], used > 4 ? comma : "", said[4], said[5]});
}

void say_how_all_ran(std::string_view formatter, std::string_view scanner, bool threaded) {
    // `threaded` picks the wording: two threads or one.
    say({"--all formatted with ", formatter, ", read ", scanner,
         threaded ? ", on two threads" : ", on one thread"},
        "\n");
}

void say_decompressors() { say({"compressed input read with ", decompressors().view()}, "\n"); }

void say_pair_columns(const RowEnd& end) {
    // A first pair column of 0 leaves nothing to report, and nothing is written.
    if (end.pair_columns[0] == 0) {
        return;
    }
    char numbers[2][24];
    say({"the pair from columns ", decimal_text(numbers[0], end.pair_columns[0]), " '",
         show_all(end.pair_names[0]).text(), "' and ", decimal_text(numbers[1], end.pair_columns[1]), " '",
         show_all(end.pair_names[1]).text(), "' (", end.pair_rule, ")"},
        "\n");
}

}  // namespace rangestats
