// What bad input suggests went wrong: pure functions from the offending
// text, as a message shows it (quote.hpp), to a note in parentheses that
// follows the message, and the commands that notes give on each platform.
// Each returns a view valid until its next call.
#pragma once

#include <cstddef>
#include <string_view>

#include "formats.hpp"

namespace rangestats {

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
inline constexpr Command kSkipHeader{"more +1 ", ""};
inline constexpr Command kSkipComments{"findstr /v /b \"#\" ", ""};
inline constexpr Command kGunzip{"", "decompress it first"};
inline constexpr Command kUnzstd = kGunzip;
inline constexpr Command kUnxz = kGunzip;
inline constexpr Command kBunzip2 = kGunzip;
inline constexpr Command kCrAlone{"", "save it with CR LF line ends"};
inline constexpr Command kFromUtf16{"", "save it as UTF-8, or as Unicode with its byte-order mark"};
inline constexpr Command kFromUtf16Marked{"", "read it with --all"};
inline constexpr Command kFromZip{"",
                                  "save the sheet as CSV in the spreadsheet, and read that with --from-csv"};
inline constexpr Command kFromJson{"", "export it as CSV from the program that wrote it"};
#else
inline constexpr Command kSkipHeader{"tail -n +2 ", ""};
inline constexpr Command kSkipComments{"grep -v '^#' ", ""};
inline constexpr Command kGunzip{"zcat ", ""};
inline constexpr Command kUnzstd{"zstd -dc ", ""};
inline constexpr Command kUnxz{"xz -dc ", ""};
inline constexpr Command kBunzip2{"bzip2 -dc ", ""};
inline constexpr Command kCrAlone{"tr '\\r' '\\n' < ", ""};
inline constexpr Command kFromUtf16{"iconv -f UTF-16LE -t UTF-8 ", ""};
inline constexpr Command kFromUtf16Marked{"iconv -f UTF-16 -t UTF-8 ", ""};
inline constexpr Command kFromZip{"soffice --headless --convert-to csv ", "",
                                  ", then read the .csv that it writes with --from-csv"};
inline constexpr Command kFromJson{"jq -r '[.a,.b]|@tsv' ", ""};
#endif
// A semicolon ends a command in PowerShell: the delimiter by its name.
inline constexpr std::string_view kSemicolons = "-d semicolon";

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

// A 0x1A byte alone, which copy a+b c appends to the file it writes.
inline constexpr std::string_view kCtrlZ =
    " (a Ctrl+Z, as copy a+b c appends it: copy /b a+b c joins files without one)";

// The note " (WHY COMMAND)": the command that reads `file` with `command`,
// then `program` and `options`, or what to do instead.
// (The command is passed by value: made in code, a constant needs no
// relocation at start, which the package's binary pays for each.)
std::string_view command_hint(std::string_view why, Command command, std::string_view file,
                              std::string_view options, std::string_view program = " | rangestats --all");

// The note " (NAME: COMMAND)" for an input in `format`, as command_hint gives it.
std::string_view format_hint(FileFormat format, std::string_view file, std::string_view options,
                             std::string_view program = " | rangestats --all");

// Where the word starts with a number in digit groups (1,000, or with
// `separator`), " (digit-group separators are not read: write 1000)".
std::string_view digit_groups(std::string_view word, char separator = ',');

// What a word that is not an integer suggests: digit groups, a range in one
// word, a decimal or an exponent, another separator, a byte-order mark,
// characters that look like '-' or a blank, \N, a Ctrl+Z; empty if nothing.
std::string_view hint_for(std::string_view shown);

// For the first word of standard input in the one-pair mode: a format that
// is not text, UTF-16, else hint_for's.
std::string_view start_hint(std::string_view shown);

// For a pair field of delimited input: a point grouping digits (with ';'
// between fields), a whole number written with decimals, NUL bytes, else
// hint_for's but the one on separators.
std::string_view field_hint(std::string_view shown, char delimiter);

// Where a header of one column holds another delimiter, the option for it.
std::string_view delimiter_hint(std::string_view header);

// The option that reads a first line of this text as delimited input, if
// it looks like a header; empty if not.
std::string_view delimited_option(std::string_view context);

// Whether the rest of a line after its pair (from its second integer on)
// holds integers alone, that --free-form would read.
bool only_integers(std::string_view context);

// Whether a word is an integer alone: an optional sign and digits.
bool integer_word(std::string_view word);

// The first word of shown text, blanks (as shown) around it left out.
std::string_view first_word(std::string_view shown);

}  // namespace rangestats
