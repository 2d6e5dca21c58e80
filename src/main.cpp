// rangestats: for each range [a, b] of 32-bit integers, prints how many of
// its numbers are even, odd, and divisible by 3 but not by 7, then the
// largest of the three. The pairs come from the operands, or from standard
// input or files: one pair, or with --all every pair up to the end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "cli.hpp"
#include "cpu.hpp"
#include "fdio.hpp"
#include "messages.hpp"
#include "report.hpp"
#include "report_avx512.hpp"
#include "scan.hpp"
#include "stream.hpp"
#include "text.hpp"

namespace {

using namespace rangestats;

constexpr std::string_view kUsage =
    "Usage: rangestats [-t | --csv] [A B]...\n"
    "       rangestats -a [--free-form] [-t | --csv] [FILE]...\n"
    "Count the even numbers, the odd numbers and the numbers divisible by 3 but\n"
    "not by 7 in the closed range [A, B] of 32-bit integers; a second line gives\n"
    "the largest of the three. With operands, answer each pair A B in turn;\n"
    "without, read one pair from standard input (and leave the rest unread).\n"
    "\n"
    "  -a, --all        answer the pair of every line of each FILE in turn, up to\n"
    "                   its end; with no FILE, or when FILE is -, read standard\n"
    "                   input. A line that holds no pair, or more, is an error\n"
    "      --free-form  with --all: read pairs across lines, several to a line\n"
    "  -t, --table      one line per pair: A B EVEN ODD DIV3_NOT7 LARGEST\n"
    "      --csv        the table as CSV, after a header line:\n"
    "                   a,b,even,odd,div3_not7,largest (with -t too)\n"
    "  -h, --help       print this help and exit\n"
    "  -V, --version    print the version and exit\n"
    "\n"
    "Exit status: 0 if all went well, 1 on bad input or a read or write error,\n"
    "2 on a usage error.\n"
    "\n"
    "Examples: 'rangestats 1 10' prints \"5 5 3\" and \"5\";\n"
    "'rangestats -t 1 10' prints \"1 10 5 5 3 5\".\n";

constexpr std::string_view kVersion = "rangestats " RANGESTATS_VERSION "\n";

// A failed write in the background, reported at once rather than when the
// next input arrives, which may be never.
[[noreturn]] void die_of_write_error(int error) {
    fail_write(error);
    _exit(1);
}

// Closes standard output after the writes (`written` says whether they all
// succeeded), so that a failure to write, then or at the close, reaches the
// status. When nothing was to be written (`wrote` false), a standard output
// that was never open is no failure.
int close_stdout(bool written, bool wrote) {
    if (!written) {
        return fail_write(errno);
    }
    if (close(STDOUT_FILENO) != 0 && (wrote || errno != EBADF)) {
        return fail_write(errno);
    }
    return 0;
}

// Writes what out holds, or with --all waits until every pair gathered has
// been answered and every answer written, then closes standard output.
int finish(Output& out) { return close_stdout(out.finish(), out.wrote); }

int print(std::string_view text) {
    return close_stdout(write_all(STDOUT_FILENO, text.data(), text.size()), true);
}

// Reads of 512 KiB: for --all on 10^7 pairs, a third less system time and
// 10% less in all than 64 and 128 KiB (side by side); larger gained nothing
// more.
char in_buffer[1 << 19];
// Answers to operands, for writes of up to 64 KiB.
char out_buffer[1 << 16];
// Pairs are answered in batches of up to 4096, the answers to each given to
// one write: with batches of 16384, --all --table took 1.3-1.36 times as
// long as --all in bench/throughput.sh, with 4096 1.22 times (--all itself
// the same, within noise, in farm-bench's paired runs).
constexpr std::size_t kBatchBytes = 4096 * kPairBytes;
char pipeline_memory[Pipeline::kSlots * (kBatchBytes + answers_room(kBatchBytes / kPairBytes))];

// One pair from standard input.
int answer_one(Layout layout) {
    int in_fd = STDIN_FILENO;
    // One pair needs little of the buffer: reads of up to 64 KiB leave little to hand back.
    Scanner scanner({read_fd, &in_fd}, std::span(in_buffer).first(1 << 16));
    std::int32_t a = 0;
    std::int32_t b = 0;
    const ScanStatus status = scanner.read_pair(a, b);
    // Hand back what was read past the pair, as stdio does, so that the next
    // reader of a regular file starts right after it. Fails harmlessly on pipes.
    if (scanner.unread() > 0) {
        (void)lseek(STDIN_FILENO, -static_cast<off_t>(scanner.unread()), SEEK_CUR);
    }
    if (status != ScanStatus::ok) {
        return fail_scan(status, scanner.shown, scanner.error);
    }
    char text[kCsvHeader.size() + kReportRoom];
    const std::size_t header = layout == Layout::csv ? copy_to(text, kCsvHeader) : 0;
    return print({text, write_answer(text + header, a, b, layout)});
}

// The pairs given as operands, which have all been checked.
int answer_operands(std::span<char*> operands, Layout layout) {
    // Parsed again rather than kept: no memory to find for any number of them.
    int out_fd = STDOUT_FILENO;
    Output out{{write_to_fd, &out_fd}, out_buffer};
    if (layout == Layout::csv) {
        out.used = copy_to(out_buffer, kCsvHeader);
    }
    for (std::size_t i = 0; i < operands.size(); i += 2) {
        std::int32_t a = 0;
        std::int32_t b = 0;
        (void)parse_int(operands[i], a);
        (void)parse_int(operands[i + 1], b);
        if (!answer(out, a, b, layout)) {
            break;  // finish() reports it
        }
    }
    return finish(out);
}

// Says why the stream from `name` (empty for standard input without file
// operands) stopped, once the answers before have been written; a failure to
// write those comes first.
int stop_stream(Output& pairs, std::string_view name, const Scanner& scanner, ScanStatus status) {
    if (const int written = finish(pairs); written != 0) {
        return written;
    }
    return fail_stream(status, scanner.shown, scanner.error, name, scanner.failure_line(status),
                       scanner.failed_at_first_word());
}

// A file that could not be opened: after the answers before it, says why.
// An operand that is an integer was most likely meant as one.
int stop_at_file(Output& pairs, std::string_view name, int error) {
    if (const int written = finish(pairs); written != 0) {
        return written;
    }
    std::int32_t value = 0;
    if (error == ENOENT && parse_int(name, value) == ScanStatus::ok) {
        return fail({name, ": ", reason(error), " (with --all, operands are files of pairs)"});
    }
    return fail({name, ": ", reason(error)});
}

// Every pair of each file in turn, or of standard input, up to its end.
int answer_all(std::span<char*> files, Layout layout, Pairs form) {
    int out_fd = STDOUT_FILENO;
    if (layout == Layout::csv && !write_all(out_fd, kCsvHeader.data(), kCsvHeader.size())) {
        return fail_write(errno);
    }
    Answerer answerer{nullptr, layout, avx512_available()};
    Pipeline pipeline({answer_batch, &answerer}, {write_to_fd, &out_fd}, pipeline_memory, kBatchBytes,
                      die_of_write_error);
    Output pairs{{}, pipeline.first_buffer(), 0, 0, &pipeline};
    char dash[] = "-";
    char* const only_stdin[] = {dash};
    const std::span<char* const> names = files.empty() ? std::span<char* const>(only_stdin) : files;
    for (const std::string_view name : names) {
        // A file opened while standard input is closed may take descriptor 0:
        // it is closed all the same, so that a later "-" finds standard input
        // closed, as it is, and says so.
        const bool is_stdin = same(name, "-");
        int fd = is_stdin ? STDIN_FILENO : open(name.data(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return stop_at_file(pairs, name, errno);
        }
        FlushingSource source{{read_fd, &fd}, &pairs};
        Scanner scanner({FlushingSource::read, &source}, in_buffer);
        const ScanStatus status = gather_pairs(scanner, form, pairs);
        if (!is_stdin) {
            (void)close(fd);
        }
        if (status != ScanStatus::end_of_input) {
            return stop_stream(pairs, files.empty() ? std::string_view{} : name, scanner, status);
        }
    }
    return finish(pairs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        // The common case, with nothing to parse. The answer is written and
        // standard output closed, and the program has no stdio buffers or
        // exit handlers: _exit spares a single answer the C library's
        // clean-up, about 450 instructions (callgrind).
        _exit(answer_one(Layout::report));
    }
    Command command;
    if (const int status = parse_command_line(argc, argv, command); status != kCarryOut) {
        return status;
    }
    switch (command.mode) {
        case Mode::help:
            return print(kUsage);
        case Mode::version:
            return print(kVersion);
        case Mode::all:
            return answer_all(command.operands, command.layout, command.pairs);
        case Mode::operands:
            return answer_operands(command.operands, command.layout);
        case Mode::one_pair:
            break;
    }
    return answer_one(command.layout);
}
