// The command line: options, then operands, as a Command to carry out.
#pragma once

#include <span>

#include "report.hpp"
#include "scan.hpp"

namespace rangestats {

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
    std::span<char*> operands;     // pairs A B, or with --all the files
};

// What parse_command_line returns when the command is to be carried out.
inline constexpr int kCarryOut = -1;

// Reads the arguments into `command`, gathering the operands at the front of
// argv + 1. Returns kCarryOut, or the exit status of a usage error, which it
// has reported.
int parse_command_line(int argc, char** argv, Command& command);

}  // namespace rangestats
