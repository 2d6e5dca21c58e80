#include "messages.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "fdio.hpp"
#include "formats.hpp"
#include "input_rules.hpp"
#include "text.hpp"

namespace rangestats {
namespace {

// Writes "rangestats: ", the parts and `end` to stderr, in one write unless
// they are longer than a line can reasonably be.
void say(std::initializer_list<std::string_view> parts, std::string_view end) {
    char line[1024];
    std::size_t n = 0;
    const auto put = [&](std::string_view part) {
        for (const char c : part) {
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

// Where the word starts with a number written in digit groups, as 1,000 or
// -12,345,678 (a comma, or `separator`, between digits, three after it, and
// no digit after those), " (digit-group separators are not read: write
// 1000)"; else empty.
std::string_view digit_groups(std::string_view word, char separator = ',') {
    static char hint[96];
    constexpr std::string_view kSay = " (digit-group separators are not read: write ";
    std::size_t n = copy_to(hint, kSay);
    std::size_t i = 0;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
        hint[n] = word[0];
        n += word[0] == '-' ? 1U : 0U;
        i = 1;
    }
    bool grouped = false;
    for (; i < word.size() && n + 2 < sizeof hint; ++i) {
        if (is_digit(word[i])) {
            hint[n++] = word[i];
        } else if (word[i] == separator && i > 0 && is_digit(word[i - 1]) && i + 3 < word.size() &&
                   is_digit(word[i + 1]) && is_digit(word[i + 2]) && is_digit(word[i + 3]) &&
                   (i + 4 == word.size() || !is_digit(word[i + 4]))) {
            grouped = true;
        } else {
            break;
        }
    }
    if (!grouped) {
        return {};
    }
    hint[n++] = ')';
    return {hint, n};
}

// Where the word is two integers joined by a sign, as a range is often
// written (10-20, -5--3), " (a range is written with white space between
// its ends: 10 20)"; else empty.
std::string_view range_in_one_word(std::string_view word) {
    static char hint[96];
    constexpr std::string_view kSay = " (a range is written with white space between its ends: ";
    std::size_t i = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
    const std::size_t first_digits = i;
    while (i < word.size() && is_digit(word[i])) {
        ++i;
    }
    const std::size_t joint = i;
    if (joint == first_digits || joint + 1 >= word.size() || (word[joint] != '-' && word[joint] != '+')) {
        return {};
    }
    std::size_t second = joint + 1;
    second += word[second] == '-' || word[second] == '+' ? 1U : 0U;  // the second's own sign
    for (std::size_t j = second; j < word.size(); ++j) {
        if (!is_digit(word[j])) {
            return {};
        }
    }
    if (second == word.size() || kSay.size() + word.size() + 2 > sizeof hint) {
        return {};
    }
    std::size_t n = copy_to(hint, kSay);
    n += copy_to(hint + n, {word.data(), joint});
    hint[n++] = ' ';
    n += copy_to(hint + n, {word.data() + joint + 1, word.size() - joint - 1});
    hint[n++] = ')';
    return {hint, n};
}

// How many decimal digits stand in `word` from `at` on.
std::size_t digits_at(std::string_view word, std::size_t at) {
    std::size_t n = 0;
    while (at + n < word.size() && is_digit(word[at + n])) {
        ++n;
    }
    return n;
}

// Whether the word is a number with a decimal point (1.0, -2.5) or an
// exponent (1E+09, 2.5e3), as spreadsheets and other languages write them.
std::string_view decimal_or_exponent(std::string_view word) {
    std::size_t i = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
    const std::size_t whole = digits_at(word, i);
    i += whole;
    std::size_t fraction = 0;
    const bool point = i < word.size() && word[i] == '.';
    if (point) {
        fraction = digits_at(word, i + 1);
        i += 1 + fraction;
    }
    if (whole + fraction == 0) {
        return {};
    }
    if (i == word.size()) {
        return point ? " (a decimal point: only integers are read)" : "";
    }
    if (word[i] != 'e' && word[i] != 'E') {
        return {};
    }
    i += 1 + (i + 1 < word.size() && (word[i + 1] == '+' || word[i + 1] == '-') ? 1U : 0U);
    const std::size_t exponent = digits_at(word, i);
    return exponent > 0 && i + exponent == word.size() ? " (an exponent: write the integer in full)" : "";
}

// A 0x1A byte alone, which copy a+b c appends to the file it writes.
constexpr std::string_view kCtrlZ =
    " (a Ctrl+Z, as copy a+b c appends it: copy /b a+b c joins files without one)";

// What the text of a word that is not an integer suggests went wrong, as
// " (...)" to follow the message; empty when nothing in particular. (The
// shown text has bytes that do not print as \xNN.)
std::string_view hint_for(std::string_view shown) {
    if (starts_with(shown, "\\xef\\xbb\\xbf")) {
        return " (it starts with a UTF-8 byte-order mark)";
    }
    if (same(shown, "\\N")) {
        return " (\\N is a missing value, as PostgreSQL and MySQL write NULL)";
    }
    if (same(shown, "\\x1a")) {
        return kCtrlZ;
    }
    if (const std::string_view grouped = digit_groups(shown); !grouped.empty()) {
        return grouped;
    }
    if (const std::string_view range = range_in_one_word(shown); !range.empty()) {
        return range;
    }
    if (const std::string_view number = decimal_or_exponent(shown); !number.empty()) {
        return number;
    }
    if (find(shown, ",") < shown.size() || find(shown, ";") < shown.size()) {
        return " (numbers are separated by white space)";
    }
    if (find(shown, "\\xe2\\x88\\x92") < shown.size()) {
        return " (U+2212, the typographic minus, is not '-')";
    }
    if (find(shown, "\\xc2\\xa0") < shown.size()) {
        return " (U+00A0, the no-break space, is not white space)";
    }
    return {};
}

// A command that a note gives for reading a file in another way, as the
// platform's shell runs it: `before`, the file's name, then " | rangestats
// --all" and the options; where the platform has no such tool, `instead`
// says what to do. Nothing names a tool that the platform lacks, nor quotes
// as its shell does not.
struct Command {
    std::string_view before;
    std::string_view instead;
    std::string_view after = {};  // after the file's name, in place of the pipe into rangestats
};
#ifdef _WIN32
constexpr Command kSkipHeader{"more +1 ", ""};
constexpr Command kSkipComments{"findstr /v /b \"#\" ", ""};
constexpr Command kGunzip{"", "decompress it first"};
constexpr Command kUnzstd = kGunzip;
constexpr Command kUnxz = kGunzip;
constexpr Command kBunzip2 = kGunzip;
constexpr Command kCrAlone{"", "save it with CR LF line ends"};
constexpr Command kFromUtf16{"", "save it as UTF-8, or as Unicode with its byte-order mark"};
constexpr Command kFromUtf16Marked{"", "read it with --all"};
constexpr Command kFromZip{"", "save the sheet as CSV in the spreadsheet, and read that with --from-csv"};
constexpr Command kFromJson{"", "export it as CSV from the program that wrote it"};
#else
constexpr Command kSkipHeader{"tail -n +2 ", ""};
constexpr Command kSkipComments{"grep -v '^#' ", ""};
constexpr Command kGunzip{"zcat ", ""};
constexpr Command kUnzstd{"zstd -dc ", ""};
constexpr Command kUnxz{"xz -dc ", ""};
constexpr Command kBunzip2{"bzip2 -dc ", ""};
constexpr Command kCrAlone{"tr '\\r' '\\n' < ", ""};
constexpr Command kFromUtf16{"iconv -f UTF-16LE -t UTF-8 ", ""};
constexpr Command kFromUtf16Marked{"iconv -f UTF-16 -t UTF-8 ", ""};
constexpr Command kFromZip{"soffice --headless --convert-to csv ", "",
                           ", then read the .csv that it writes with --from-csv"};
constexpr Command kFromJson{"jq -r '[.a,.b]|@tsv' ", ""};
#endif
// A semicolon ends a command in PowerShell: the delimiter by its name.
constexpr std::string_view kSemicolons = "-d semicolon";

// What a format that is not text is called, and the command that reads it.
struct FormatNote {
    std::string_view name;
    Command command;
};
constexpr FormatNote note_for(FileFormat format) {
    switch (format) {
        case FileFormat::gzip:
            return {"compressed with gzip", kGunzip};
        case FileFormat::zstd:
            return {"compressed with zstd", kUnzstd};
        case FileFormat::xz:
            return {"compressed with xz", kUnxz};
        case FileFormat::bzip2:
            return {"compressed with bzip2", kBunzip2};
        case FileFormat::zip:
            return {"a zip archive, as .xlsx and .ods files are", kFromZip};
        case FileFormat::json:
            return {"JSON", kFromJson};
        default:
            return {"text", {}};
    }
}

// The note " (WHY COMMAND)": the command that reads `file` with `command`,
// then `program` and `options`, or what to do instead (valid until the
// next call).
std::string_view command_hint(std::string_view why, const Command& command, std::string_view file,
                              std::string_view options, std::string_view program = " | rangestats --all") {
    static char hint[1024];
    std::size_t n = 0;
    const auto put = [&](std::string_view part) {
        for (std::size_t i = 0; i < part.size() && n + 1 < sizeof hint; ++i) {
            hint[n++] = part[i];
        }
    };
    put(" (");
    put(why);
    if (command.before.empty()) {
        put(command.instead);
    } else if (!command.after.empty()) {
        put(command.before);
        put(file);
        put(command.after);
    } else {
        put(command.before);
        put(file);
        put(program);
        put(options);
    }
    hint[n++] = ')';
    return {hint, n};
}

// The note " (NAME: COMMAND)" for an input in `format`, as command_hint
// gives it.
std::string_view format_hint(FileFormat format, std::string_view file, std::string_view options,
                             std::string_view program = " | rangestats --all") {
    const FormatNote note = note_for(format);
    char why[64];
    const std::size_t n = copy_to(why, note.name.substr(0, sizeof why - 2));
    return command_hint({why, n + copy_to(why + n, ": ")}, note.command, file, options, program);
}

// What the text of a pair field that is not an integer suggests, as
// hint_for does, but for fields: in a file separated by semicolons, as
// European spreadsheets write them, a point groups digits; a decimal that
// is a whole number most likely comes of missing values; and white space
// does not separate fields.
std::string_view field_hint(std::string_view shown, char delimiter) {
    if (const std::string_view grouped = delimiter == ';' ? digit_groups(shown, '.') : std::string_view{};
        !grouped.empty()) {
        return grouped;
    }
    std::size_t i = !shown.empty() && (shown[0] == '-' || shown[0] == '+') ? 1 : 0;
    const std::size_t whole = digits_at(shown, i);
    i += whole;
    if (whole > 0 && i + 1 < shown.size() && shown[i] == '.') {
        std::size_t zeros = 0;
        while (i + 1 + zeros < shown.size() && shown[i + 1 + zeros] == '0') {
            ++zeros;
        }
        if (i + 1 + zeros == shown.size()) {
            return " (a decimal point: a column with missing values is written with decimals by pandas and "
                   "others; write it as integers: in pandas, a nullable integer column, astype('Int64'))";
        }
    }
    if (find(shown, "\\x00") < shown.size()) {
        return " (NUL bytes: UTF-16 without a byte-order mark?)";
    }
    const std::string_view hint = hint_for(shown);
    return same(hint, " (numbers are separated by white space)") ? std::string_view{} : hint;
}

// For the first word of standard input: a note for a file that is not
// text, or UTF-16, which one pair is not read from; else hint_for's.
std::string_view start_hint(std::string_view shown) {
    constexpr std::string_view kOnePair = " | rangestats";
    if (const FileFormat format = format_of(shown); format != FileFormat::text) {
        return format_hint(format, "FILE", "", kOnePair);
    }
    if (starts_with(shown, "\\xff\\xfe") || starts_with(shown, "\\xfe\\xff")) {
        return command_hint("UTF-16 text, which --all reads: ", kFromUtf16Marked, "FILE", "", kOnePair);
    }
    return hint_for(shown);
}

}  // namespace

int fail(std::initializer_list<std::string_view> parts) {
    say(parts, "\n");
    return 1;
}

int usage_error(std::initializer_list<std::string_view> parts) {
    say(parts, "\nTry 'rangestats --help' for more information.\n");
    return 2;
}

std::string_view reason(int error) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
    // The C library's text for each errno without strerror, whose locale
    // machinery (never set up here) would cost every run of the static build
    // at start-up (docs/performance.md).
    if (const char* text = strerrordesc_np(error)) {
        return text;
    }
    static char unknown[32] = "Unknown error ";
    const std::to_chars_result end = std::to_chars(unknown + 14, unknown + sizeof unknown, error);
    return {unknown, static_cast<std::size_t>(end.ptr - unknown)};
#else
    return std::strerror(error);
#endif
}

int fail_write(int error) { return fail({"write error: ", reason(error)}); }

int fail_scan(ScanStatus status, const Shown& shown, int error, std::string_view file,
              std::string_view line) {
    const std::string_view text = shown.text();
    switch (status) {
        case ScanStatus::end_of_input:
        case ScanStatus::incomplete:
            return fail({file, line, "expected two integers, found end of input"});
        case ScanStatus::one_integer:
            return fail({file, line,
                         "expected two integers, found one on the line (--free-form reads pairs "
                         "across lines)"});
        case ScanStatus::after_pair:
            return fail({file, line, "more after the pair: '", text, "'",
                         !text.empty() && (is_digit(text[0]) || text[0] == '-' || text[0] == '+')
                             ? " (one pair a line; --free-form reads several)"
                             : ""});
        case ScanStatus::not_integer:
            return fail({file, line, "not an integer: '", text, "'",
                         file.empty() && line.empty() ? start_hint(text) : hint_for(text)});
        case ScanStatus::out_of_range:
            return fail(
                {file, line, "out of range: '", shown.text(), "' (must be from -2147483648 to 2147483647)"});
        default:
            return fail({file, line, "read error: ", reason(error)});
    }
}

namespace {

// "FILE:LINE: ", or "line LINE: " without a file, in `where`.
std::string_view place(char (&where)[32], std::string_view file, std::uint64_t line) {
    char* at = where + copy_to(where, file.empty() ? std::string_view{"line "} : std::string_view{":"});
    at = std::to_chars(at, where + sizeof where - 2, line).ptr;
    *at++ = ':';
    *at++ = ' ';
    return {where, static_cast<std::size_t>(at - where)};
}

// A count, in `digits`.
std::string_view decimal_text(char (&digits)[24], std::uint64_t n) {
    return {digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits)};
}

// Where a header of one column holds another delimiter, which one to give.
std::string_view delimiter_hint(std::string_view header) {
    if (find(header, ";") < header.size()) {
        return command_hint("fields separated by ';'? ", {"", kSemicolons}, "", "");
    }
    if (find(header, "\t") < header.size()) {
        return " (fields separated by tabs? --from-tsv)";
    }
    if (find(header, ",") < header.size()) {
        return " (fields separated by ','? --from-csv)";
    }
    return "";
}

}  // namespace

constexpr std::string_view kNoNamedEnds =
    "no two columns named as a range's ends (a and b, start and end, from and to...), and more than two: ";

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
            return file.empty() ? fail({"read error: ", reason(failure.error)})
                                : fail({file, ": ", reason(failure.error)});
        case RowFailure::too_long:
            return fail({file, at, "a record longer than 512 KiB (a quote not closed?)"});
        case RowFailure::unclosed_quote:
            return fail({file, at, "a quoted field is not closed before the end of the input"});
        case RowFailure::few_columns:
            return fail({file, at, "the header names fewer than two columns: '",
                         show_all(failure.header).text(), "'", delimiter_hint(failure.header)});
        case RowFailure::wide_header:
            return fail({file, at, "the header is wider than a record may be (1024 columns, 64 KiB)"});
        case RowFailure::other_format: {
            const FormatNote note = note_for(failure.format);
            return fail({file, at, "the input is ", note.name,
                         command_hint("", note.command, file.empty() ? "FILE" : file,
                                      failure.format == FileFormat::json ? " --from-tsv -H" : options)});
        }
        case RowFailure::data_header:
            return fail({file, at, "the first line holds the pair's integers, so it is data, not a header: '",
                         show_all(failure.header).text(), "'",
                         failure.count == 2 ? " (a file without a header: -H, --unnamed-columns)"
                                            : " (a file without a header: -H, with -f A,B giving the pair's "
                                              "columns by number)"});
        case RowFailure::two_pairs:
            return fail({file, at, "more than one pair of columns is named as a range's ends: ",
                         failure.columns, " (name the pair's: -f START,END)"});
        case RowFailure::no_pair_numbers:
            if (!failure.column.empty()) {
                return fail({file, at, "no column ", column.text(), ": the first record has ",
                             decimal_text(count, failure.count), " fields"});
            }
            return fail({file, at, "no header, and the first record has ", decimal_text(count, failure.count),
                         failure.count == 1 ? " field" : " fields",
                         " (give the pair's columns by number: -f A,B)"});
        case RowFailure::nul_bytes:
            return fail({file, at, "the header holds NUL bytes: '", show_all(failure.header).text(), "'",
                         command_hint("UTF-16 without a byte-order mark? ", kFromUtf16,
                                      file.empty() ? "FILE" : file, options)});
        case RowFailure::sep_differs:
            return fail({file, at, "'", show_all(failure.header).text(),
                         "' names another delimiter than the one in use (-d, or the first file's)"});
        case RowFailure::no_pair_columns:
            return fail({file, at, kNoNamedEnds, failure.columns, " (name the pair's: -f START,END)"});
        case RowFailure::no_such_column:
            return fail({file, at, "no column '", column.text(), "' in the header: ", failure.columns,
                         " (--fields takes names or numbers)"});
        case RowFailure::name_twice:
            return fail({file, at, "the header names column '", column.text(), "' twice, as ",
                         decimal_text(count, failure.count), " and ",
                         decimal_text(header_count, failure.header_count), " (give its number: -f)"});
        case RowFailure::header_differs:
            return fail({file, at, "the header differs from the first file's: '",
                         show_all(failure.header).text(), "'"});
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
            if (failure.status == ScanStatus::out_of_range) {
                return fail({file, at, "column '", column.text(), "': out of range: '", text,
                             "' (must be from -2147483648 to 2147483647)"});
            }
            return fail({file, at, "column '", column.text(), "': not an integer: '", text, "'",
                         field_hint(text, failure.delimiter)});
        }
        default:
            return 0;
    }
}

namespace {

// The size of the blank that starts shown text: a space, or a tab, \v, \f
// or \r as shown (\x09); 0 if none.
std::size_t blank_at(std::string_view shown) {
    if (!shown.empty() && shown[0] == ' ') {
        return 1;
    }
    for (const std::string_view blank : {"\\x09", "\\x0b", "\\x0c", "\\x0d"}) {
        if (starts_with(shown, blank)) {
            return blank.size();
        }
    }
    return 0;
}

// The words of shown text, separated by blanks, in turn.
struct Words {
    std::string_view text;

    bool next(std::string_view& word) {
        for (std::size_t n = blank_at(text); n > 0; n = blank_at(text)) {
            text.remove_prefix(n);
        }
        std::size_t n = 0;
        while (n < text.size() && blank_at({text.data() + n, text.size() - n}) == 0) {
            ++n;
        }
        word = {text.data(), n};
        text.remove_prefix(n);
        return n > 0;
    }
};

// Whether a line that goes on after its pair (from its second integer on)
// holds integers alone, none written as a group of digits ("1 000 5 000"),
// so that --free-form would read it.
bool only_integers(std::string_view context) {
    Words words{context};
    std::string_view word;
    std::size_t count = 0;
    while (words.next(word)) {
        // Integers, each after the first with its sign touching ("10-5").
        for (std::size_t at = 0; at < word.size(); ++count) {
            const std::size_t sign = word[at] == '-' || word[at] == '+' ? 1 : 0;
            const std::size_t digits = digits_at(word, at + sign);
            if (digits == 0 || (at > 0 && sign == 0) || (digits == 3 && word[at + sign] == '0')) {
                return false;
            }
            at += sign + digits;
        }
    }
    return count > 1 && !starts_with(context, "...") && find(context, "...") == context.size();
}

// The option that reads a header of this line as delimited input, if its
// text looks like one; empty if not.
std::string_view delimited_option(std::string_view context) {
    if (find(context, "\\x09") < context.size()) {
        return "--from-tsv";
    }
    if (find(context, ";") < context.size() && find(context, ",") == context.size()) {
        return kSemicolons;
    }
    return find(context, ",") < context.size() ? std::string_view{"--from-csv"} : std::string_view{};
}

// Whether a word is an integer alone: an optional sign and digits.
bool integer_word(std::string_view word) {
    const std::size_t sign = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
    return word.size() > sign && digits_at(word, sign) == word.size() - sign;
}

// Says that a line goes on after its pair: a note for lines that end in CR
// alone, digit groups, or more pairs on the line.
int fail_after_pair(std::string_view file, std::string_view prefix, std::string_view text,
                    std::string_view rest, std::uint64_t line, std::string_view named,
                    std::string_view options) {
    Words words{rest};
    std::string_view second;
    (void)words.next(second);
    const std::string_view grouped = digit_groups(second);
    const std::size_t cr = find(rest, "\\x0d");
    if (cr + 4 < rest.size() && line == 1) {
        return fail({file, prefix, "more after the pair: '", text, "'",
                     command_hint("lines end in CR alone, as old Mac files do: ", kCrAlone, named, options)});
    }
    // The second number run on into other bytes (1E+09, 10.5, 10abc): it is
    // that word that is not an integer, as the first would be.
    if (grouped.empty() && !only_integers(rest) && !integer_word(second)) {
        return fail({file, prefix, "not an integer: '", second, "'", hint_for(second)});
    }
    return fail({file, prefix, "more after the pair: '", text, "'",
                 !grouped.empty()      ? grouped
                 : only_integers(rest) ? " (one pair a line; --free-form reads several)"
                                       : ""});
}

}  // namespace

int fail_stream(ScanStatus status, const Shown& shown, const Shown& context, int error, std::string_view file,
                std::uint64_t line, bool first_word, std::string_view options) {
    // A read error is the file's, not a line's.
    if (status == ScanStatus::read_error) {
        return file.empty() ? fail_scan(status, shown, error) : fail({file, ": ", reason(error)});
    }
    // "FILE:LINE: ", or "line LINE: " without a file.
    char where[32];
    char* at = where + copy_to(where, file.empty() ? std::string_view{"line "} : std::string_view{":"});
    at = std::to_chars(at, where + sizeof where - 2, line).ptr;
    *at++ = ':';
    *at++ = ' ';
    const std::string_view prefix{where, static_cast<std::size_t>(at - where)};
    const std::string_view text = shown.text();
    const std::string_view named = file.empty() ? std::string_view{"FILE"} : file;
    // Letters where the first pair belongs, after a byte-order mark and a
    // quote: most likely the names of the columns.
    std::string_view name = text;
    name.remove_prefix(starts_with(name, "\\xef\\xbb\\xbf") ? 12 : 0);
    name.remove_prefix(starts_with(name, "\"") ? 1 : 0);
    const char first = name.empty() ? '\0' : static_cast<char>(name[0] | 0x20);  // lower case
    if (const FileFormat format = format_of(text);
        status == ScanStatus::not_integer && first_word && line == 1 && format != FileFormat::text) {
        return fail({file, prefix, "not an integer: '", text, "'", format_hint(format, named, options)});
    }
    if (status == ScanStatus::not_integer && first_word && line == 1 && first >= 'a' && first <= 'z') {
        if (const std::string_view option = delimited_option(context.text()); !option.empty()) {
            return fail({file, prefix, "not an integer: '", text, "' (a header line? this reads the file: ",
                         "rangestats --all ", option, options, " ", named, ")"});
        }
        return fail({file, prefix, "not an integer: '", text, "'",
                     command_hint("a header line? skip it: ", kSkipHeader, named, options)});
    }
    if (status == ScanStatus::not_integer && starts_with(text, "#")) {
        return fail({file, prefix, "not an integer: '", text, "'",
                     command_hint("comment lines are not read: ", kSkipComments, named, options)});
    }
    if (status == ScanStatus::not_integer && find(text, "\\x00") < text.size()) {
        return fail(
            {file, prefix, "not an integer: '", text, "'",
             command_hint("NUL bytes: UTF-16 without a byte-order mark? ", kFromUtf16, named, options)});
    }
    if (status == ScanStatus::after_pair) {
        return fail_after_pair(file, prefix, text, context.text(), line, named, options);
    }
    return fail_scan(status, shown, error, file, prefix);
}

int fail_simd(std::string_view asked, std::string_view usable) {
    return usage_error(
        {"RANGESTATS_SIMD=", show_all(asked).text(), ": not a path this processor can run: ", usable});
}

int fail_open(std::string_view name, int error) {
    std::int32_t value = 0;
    if (error == ENOENT && parse_int(name, value) == ScanStatus::ok) {
        return fail({name, ": ", reason(error), " (with --all, operands are files of pairs)"});
    }
    return fail({name, ": ", reason(error)});
}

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
    say({"--all formatted with ", formatter, ", read ", scanner,
         threaded ? ", on two threads" : ", on one thread"},
        "\n");
}

void say_pair_columns(const RowEnd& end) {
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
