// What bad input suggests went wrong: pure functions from the offending
// text, as a message shows it (quote.hpp), to a note in parentheses that
// follows the message, and the commands that notes give on each platform.
#pragma once

#include <cstddef>
#include <string_view>

#include "formats.hpp"
#include "text.hpp"

namespace rangestats {

// A note, in room of its own.
using Note = Text<1024>;

// The commands that notes give for reading a file in another way.
enum class Advice {
    skip_header,    // the first line
    skip_comments,  // the lines that start with '#'
    cr_alone,       // line ends of CR alone
    from_utf16,     // UTF-16 without a byte-order mark
};

// The note " (WHY COMMAND)": the platform's command that reads `file` as
// `what` advises, then " | rangestats --all" and `options`, or what to do
// where the platform has no such tool.
Note advice_hint(std::string_view why, Advice what, std::string_view file, std::string_view options);

// What a format that is not text is called: "compressed with gzip" and the like.
std::string_view format_name(FileFormat format);

// The note " (COMMAND)" that reads `file` in `format`, as advice_hint gives it.
Note format_command(FileFormat format, std::string_view file, std::string_view options);

// A 0x1A byte alone, which copy a+b c appends to the file it writes.
inline constexpr std::string_view kCtrlZ =
    " (a Ctrl+Z, as copy a+b c appends it: copy /b a+b c joins files without one)";

// The note " (NAME: COMMAND)" for an input in `format`, as command_hint gives it.
Note format_hint(FileFormat format, std::string_view file, std::string_view options,
                 std::string_view program = " | rangestats --all");

// Where the word starts with a number in digit groups (1,000, or with
// `separator`), " (digit-group separators are not read: write 1000)".
Note digit_groups(std::string_view word, char separator = ',');

// What a word that is not an integer suggests: digit groups, a range in one
// word, a decimal or an exponent, another separator, a byte-order mark,
// characters that look like '-' or a blank, \N, a Ctrl+Z; empty if nothing.
Note hint_for(std::string_view shown);

// For the first word of standard input in the one-pair mode: a format that
// is not text, UTF-16, else hint_for's.
Note start_hint(std::string_view shown);

// For a pair field of delimited input: a point grouping digits (with ';'
// between fields), a whole number written with decimals, NUL bytes, else
// hint_for's but the one on separators.
Note field_hint(std::string_view shown, char delimiter);

// Where a header of one column holds another delimiter, the option for it.
Note delimiter_hint(std::string_view header);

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
