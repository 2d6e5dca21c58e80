// The command line: options, then operands, as a Command to carry out.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "delimited.hpp"
#include "format.hpp"
#include "scan.hpp"
#include "text.hpp"

namespace rangestats {

// Whether --all shows its progress line.
enum class Progress {
    on_a_terminal,  // when standard error is a terminal, and the output and the input are not
    shown,          // --progress
    hidden,         // --no-progress
};

enum class Mode {
    one_pair,  // one pair from standard input
    operands,  // the pairs given as operands
    all,       // every pair of the files named, or of standard input
    help,
    version,
};

struct Command {
    Mode mode = Mode::one_pair;
    Layout layout = Layout::report;
    Pairs pairs = Pairs::by_line;  // how --all reads its pairs
    bool debug = false;            // with --all: say how it ran
    bool keep_going = false;       // with --all: answer every good line, say each bad one
    bool header = true;            // with --csv: the header line first
    bool line_numbers = false;     // with --all and a table: each row starts with its line
    bool mid_file = false;         // with --all: each input is a part of a file that starts inside it
    Progress progress = Progress::on_a_terminal;
    bool delimited = false;     // with --all: CSV or TSV input (or with -H, whose input has no header)
    Delimited format;           // its delimiter and the pair's columns
    std::span<char*> operands;  // pairs A B, or with --all the files
};

// What reading the command line comes to: nothing, when the command is to
// be carried out, or the exit status of a mistake, which has been reported.
using Verdict = std::optional<int>;
inline constexpr Verdict kCarryOut = std::nullopt;

// Reads the arguments into `command`, gathering the operands at the front of
// argv + 1.
Verdict parse_command_line(int argc, char** argv, Command& command);

// The command line again, for the commands that notes give: the options
// that such a command keeps (how the answers are laid out, and whether the
// run goes on past bad lines), and before them, for delimited input, those
// that read it as this command does (in memory that lasts).
std::string_view options_kept(const Command& command);
Text<160> delimited_options(const Command& command);

}  // namespace rangestats
