// Messages on standard error, "rangestats: " first, and the exit status
// that goes with each.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "delimited.hpp"
#include "scan.hpp"
#include "text.hpp"

namespace rangestats {

// Says what went wrong; returns exit status 1.
int fail(std::initializer_list<std::string_view> parts);

// A mistake in the command line: says what, points to --help; returns 2.
int usage_error(std::initializer_list<std::string_view> parts);

// What the errno value `error` means, in English.
using Reason = Text<96>;
Reason reason(int error);

// Standard output could not be written; error is the write's errno.
int fail_write(int error);

// Says why a scan or an operand failed; `file` and `line` go before the
// message, as in "pairs.txt:3: ".
int fail_scan(ScanStatus status, const Shown& shown, int error, std::string_view file = {},
              std::string_view line = {});

// RANGESTATS_SIMD names paths that this processor cannot run, or none:
// `usable` names those it can; returns 2.
int fail_simd(std::string_view asked, std::string_view usable);

// A file of --all that could not be opened; error is the errno.
int fail_open(std::string_view name, int error);

// Says how many lines were not answered, how many inputs could not be
// opened or read, and how many were not read to their end after a failure
// in them, by --keep-going; returns 1.
int fail_skipped(std::uint64_t lines, std::uint64_t unread, std::uint64_t unfinished = 0);

// Says why an input of CSV or TSV, or a record of it, could not be answered
// (`file` empty: standard input, no files named); a command given in a note
// keeps the user's `options` (" --from-csv --table", say); returns 1.
int fail_row(const RowEnd& failure, std::string_view file, std::string_view options);

// Says how --all ran (--debug): how it formatted and read, on how many threads.
void say_how_all_ran(std::string_view formatter, std::string_view scanner, bool threaded);

// Says what decompresses gzip and zstd input (--debug, where an input was compressed).
void say_decompressors();

// Says which columns (number and name) gave the pair of delimited input (--debug).
void say_pair_columns(const RowEnd& end);

// Says why --all stopped reading `file` (empty: standard input, no files
// named) at `line`, with the message of fail_scan and notes from the rest
// of the line (`context`); a word of letters that is the input's first
// (`first_word`) is taken for a header, and the command given for reading
// it keeps the user's `options` (" --table", say).
int fail_stream(ScanStatus status, const Shown& shown, const Shown& context, int error, std::string_view file,
                std::uint64_t line, bool first_word, std::string_view options);

}  // namespace rangestats
