#include "notes.hpp"

#include "input_rules.hpp"
#include "text.hpp"

namespace rangestats {
namespace {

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
// (Kept in this file: a constant made in code needs no relocation at start,
// which the package's binary pays for each one kept in memory.)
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

// Where the word is two integers joined by a sign, as a range is often
// written (10-20, -5--3), " (a range is written with white space between
// its ends: 10 20)"; else empty.
Note range_in_one_word(std::string_view word) {
    constexpr std::size_t kLongest = 96;  // a longer note is none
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
    if (second == word.size() || kSay.size() + word.size() + 2 > kLongest) {
        return {};
    }
    Note hint(kSay);
    hint.add(word.substr(0, joint)).add(' ').add(word.substr(joint + 1)).add(')');
    return hint;
}

// How many decimal digits stand in `word` from `at` on.
std::size_t digit_run(std::string_view word, std::size_t at) {
    std::size_t n = 0;
    while (at + n < word.size() && is_digit(word[at + n])) {
        ++n;
    }
    return n;
}

// Whether the word is a number with a decimal point (1.0, -2.5) or an
// exponent (1E+09, 2.5e3), as spreadsheets and other languages write them.
Note decimal_or_exponent(std::string_view word) {
    std::size_t i = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
    const std::size_t whole = digit_run(word, i);
    i += whole;
    std::size_t fraction = 0;
    const bool point = i < word.size() && word[i] == '.';
    if (point) {
        fraction = digit_run(word, i + 1);
        i += 1 + fraction;
    }
    if (whole + fraction == 0) {
        return {};
    }
    if (i == word.size()) {
        return point ? " (a decimal point: only integers are read)" : Note{};
    }
    if (word[i] != 'e' && word[i] != 'E') {
        return {};
    }
    i += 1 + (i + 1 < word.size() && (word[i + 1] == '+' || word[i + 1] == '-') ? 1U : 0U);
    const std::size_t exponent = digit_run(word, i);
    return exponent > 0 && i + exponent == word.size() ? " (an exponent: write the integer in full)" : Note{};
}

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

}  // namespace

// Where the word starts with a number written in digit groups, as 1,000 or
// -12,345,678 (a comma, or `separator`, between digits, three after it, and
// no digit after those), " (digit-group separators are not read: write
// 1000)"; else empty.
Note digit_groups(std::string_view word, char separator) {
    constexpr std::size_t kLongest = 96;  // the digits beyond are left out
    Note hint(" (digit-group separators are not read: write ");
    std::size_t i = 0;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
        hint.add(word[0] == '-' ? "-" : "");
        i = 1;
    }
    bool grouped = false;
    for (; i < word.size() && hint.view().size() + 2 < kLongest; ++i) {
        if (is_digit(word[i])) {
            hint.add(word[i]);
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
    return hint.add(')');
}

// What the text of a word that is not an integer suggests went wrong, as
// " (...)" to follow the message; empty when nothing in particular. (The
// shown text has bytes that do not print as \xNN.)
Note hint_for(std::string_view shown) {
    if (starts_with(shown, "\\xef\\xbb\\xbf")) {
        return " (it starts with a UTF-8 byte-order mark)";
    }
    if (same(shown, "\\N")) {
        return " (\\N is a missing value, as PostgreSQL and MySQL write NULL)";
    }
    if (same(shown, "\\x1a")) {
        return kCtrlZ;
    }
    if (Note grouped = digit_groups(shown); !grouped.empty()) {
        return grouped;
    }
    if (Note range = range_in_one_word(shown); !range.empty()) {
        return range;
    }
    if (Note number = decimal_or_exponent(shown); !number.empty()) {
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

namespace {

// The note " (WHY COMMAND)": the command that reads `file` with `command`,
// then `program` and `options`, or what to do instead; cut short where it
// is too long, but for its closing parenthesis.
Note command_hint(std::string_view why, Command command, std::string_view file, std::string_view options,
                  std::string_view program = " | rangestats --all") {
    Note hint;
    const auto put = [&](std::string_view part) { hint.add(part.substr(0, hint.room() - 1)); };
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
    return hint.add(')');
}

}  // namespace

Note advice_hint(std::string_view why, Advice what, std::string_view file, std::string_view options) {
    switch (what) {
        case Advice::skip_header:
            return command_hint(why, kSkipHeader, file, options);
        case Advice::skip_comments:
            return command_hint(why, kSkipComments, file, options);
        case Advice::cr_alone:
            return command_hint(why, kCrAlone, file, options);
        case Advice::from_utf16:
            break;
    }
    return command_hint(why, kFromUtf16, file, options);
}

std::string_view format_name(FileFormat format) { return note_for(format).name; }

Note format_command(FileFormat format, std::string_view file, std::string_view options) {
    return command_hint("", note_for(format).command, file, options);
}

// The note " (NAME: COMMAND)" for an input in `format`, as command_hint
// gives it.
Note format_hint(FileFormat format, std::string_view file, std::string_view options,
                 std::string_view program) {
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
Note field_hint(std::string_view shown, char delimiter) {
    if (Note grouped = delimiter == ';' ? digit_groups(shown, '.') : Note{}; !grouped.empty()) {
        return grouped;
    }
    std::size_t i = !shown.empty() && (shown[0] == '-' || shown[0] == '+') ? 1 : 0;
    const std::size_t whole = digit_run(shown, i);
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
    Note hint = hint_for(shown);
    return same(hint.view(), " (numbers are separated by white space)") ? Note{} : hint;
}

// For the first word of standard input: a note for a file that is not
// text, or UTF-16, which one pair is not read from; else hint_for's.
Note start_hint(std::string_view shown) {
    constexpr std::string_view kOnePair = " | rangestats";
    if (const FileFormat format = format_of(shown); format != FileFormat::text) {
        return format_hint(format, "FILE", "", kOnePair);
    }
    if (starts_with(shown, "\\xff\\xfe") || starts_with(shown, "\\xfe\\xff")) {
        return command_hint("UTF-16 text, which --all reads: ", kFromUtf16Marked, "FILE", "", kOnePair);
    }
    return hint_for(shown);
}

// Where a header of one column holds another delimiter, which one to give.
Note delimiter_hint(std::string_view header) {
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
            const std::size_t digits = digit_run(word, at + sign);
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

bool integer_word(std::string_view word) {
    const std::size_t sign = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
    return word.size() > sign && digit_run(word, sign) == word.size() - sign;
}

std::string_view first_word(std::string_view shown) {
    Words words{shown};
    std::string_view word;
    (void)words.next(word);
    return word;
}

}  // namespace rangestats
