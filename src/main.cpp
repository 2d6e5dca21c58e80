// rangestats: for each range [a, b] of 32-bit integers, prints how many of
// its numbers are even, odd, and divisible by 3 but not by 7, then the
// largest of the three. The pairs come from the operands, or from standard
// input: one pair, or with --all every pair up to the end.
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

#include "fdio.hpp"
#include "range_stats.hpp"
#include "report.hpp"
#include "scan.hpp"
#include "stream.hpp"

namespace {

using namespace rangestats;

constexpr std::string_view kUsage =
    "Usage: rangestats [A B]...\n"
    "       rangestats -a | --all\n"
    "Count the even numbers, the odd numbers and the numbers divisible by 3 but\n"
    "not by 7 in the closed range [A, B] of 32-bit integers; a second line gives\n"
    "the largest of the three. With operands, answer each pair A B in turn;\n"
    "without, read one pair from standard input.\n"
    "\n"
    "  -a, --all      answer every pair of standard input, up to its end\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status: 0 if all went well, 1 on bad input or a read or write error,\n"
    "2 on a usage error.\n"
    "\n"
    "Example: 'rangestats 1 10' prints \"5 5 3\" and \"5\".\n";

constexpr std::string_view kVersion = "rangestats " RANGESTATS_VERSION "\n";

// Writes "rangestats: ", the parts and `end` to stderr, whole, in one write.
void say(std::initializer_list<std::string_view> parts, std::string_view end) {
    std::array<iovec, 10> pieces{};
    std::size_t n = 0;
    const auto add = [&](std::string_view part) {
        pieces[n++] = {const_cast<char*>(part.data()), part.size()};  // NOLINT(*-const-cast): only read
    };
    add("rangestats: ");
    for (const std::string_view part : parts) {
        if (n + 1 < pieces.size()) {  // room for `end`
            add(part);
        }
    }
    add(end);
    while (writev(STDERR_FILENO, pieces.data(), static_cast<int>(n)) < 0 && errno == EINTR) {
    }
}

// Says what went wrong; returns exit status 1.
int fail(std::initializer_list<std::string_view> parts) {
    say(parts, "\n");
    return 1;
}

// A mistake in the command line: says what, points to --help, returns 2.
int usage_error(std::initializer_list<std::string_view> parts) {
    say(parts, "\nTry 'rangestats --help' for more information.\n");
    return 2;
}

int fail_write(int error) { return fail({"write error: ", std::strerror(error)}); }

// A failed write in the background, reported at once rather than when the
// next input arrives, which may be never.
[[noreturn]] void die_of_write_error(int error) {
    fail_write(error);
    _exit(1);
}

// Says why a scan or an operand failed; `where` goes before the message.
int fail_scan(ScanStatus status, const Shown& shown, int error, std::string_view where = {}) {
    switch (status) {
        case ScanStatus::end_of_input:
        case ScanStatus::incomplete:
            return fail({where, "expected two integers, found end of input"});
        case ScanStatus::not_integer:
            return fail({where, "not an integer: '", shown.text(), "'"});
        case ScanStatus::out_of_range:
            return fail(
                {where, "out of range: '", shown.text(), "' (must be from -2147483648 to 2147483647)"});
        default:
            return fail({where, "read error: ", std::strerror(error)});
    }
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

int finish(Output& out) { return close_stdout(out.finish(), out.wrote); }

int print(std::string_view text) {
    return close_stdout(write_all(STDOUT_FILENO, text.data(), text.size()), true);
}

// Reads of 512 KiB and writes of up to 1 MiB: for --all on 10^7 pairs, a
// third less system time and 10% less in all than 64 and 128 KiB (side by
// side); larger gained nothing more.
char out_buffer[1 << 20];
char out_spare[1 << 20];
char in_buffer[1 << 19];

// One pair from standard input.
int answer_one() {
    int in_fd = STDIN_FILENO;
    // One pair needs little of the buffer: reads of up to 64 KiB leave little to hand back.
    const ScanResult r = scan_pair({read_fd, &in_fd}, std::span(in_buffer).first(1 << 16));
    // Hand back what was read past the pair, as stdio does, so that the next
    // reader of a regular file starts right after it. Fails harmlessly on pipes.
    if (r.unread > 0) {
        (void)lseek(STDIN_FILENO, -static_cast<off_t>(r.unread), SEEK_CUR);
    }
    if (r.status != ScanStatus::ok) {
        return fail_scan(r.status, r.shown, r.error);
    }
    const Report report = format_report(range_stats(r.a, r.b));
    return print(report.text());
}

// The pairs given as operands, all checked before any answer is written.
int answer_operands(std::span<char*> operands) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    for (char* operand : operands) {
        const ScanStatus status = parse_int(operand, a);
        if (status != ScanStatus::ok) {
            return fail_scan(status, show_all(operand), 0);
        }
    }
    // Parsed again rather than kept: no memory to find for any number of them.
    Output out{STDOUT_FILENO, out_buffer};
    for (std::size_t i = 0; i < operands.size(); i += 2) {
        (void)parse_int(operands[i], a);
        (void)parse_int(operands[i + 1], b);
        if (!answer(out, a, b)) {
            break;  // finish() reports it
        }
    }
    return finish(out);
}

// Every pair of standard input, up to its end.
int answer_all() {
    BackgroundWriter writer(STDOUT_FILENO, out_spare, die_of_write_error);
    Output out{STDOUT_FILENO, out_buffer, 0, 0, &writer};
    int in_fd = STDIN_FILENO;
    FlushingSource source{{read_fd, &in_fd}, &out};
    Scanner scanner({FlushingSource::read, &source}, in_buffer);
    const ScanStatus status = answer_stream(scanner, out);
    if (finish(out) != 0) {
        return 1;
    }
    if (status == ScanStatus::end_of_input) {
        return 0;
    }
    char where[32] = "line ";
    char* end = std::to_chars(where + 5, where + sizeof where - 2, scanner.failure_line(status)).ptr;
    *end++ = ':';
    *end++ = ' ';
    return fail_scan(status, scanner.shown, scanner.error, {where, static_cast<std::size_t>(end - where)});
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// s without its first n bytes (n <= s.size()); unlike substr, it cannot throw,
// which keeps the exception runtime and its start-up cost out of the binary.
std::string_view without_prefix(std::string_view s, std::size_t n) {
    s.remove_prefix(n);
    return s;
}

// Finds the long option that `name` names in full or abbreviates; empty if
// none or more than one.
std::string_view long_option_named(std::string_view name) {
    std::string_view found;
    for (const std::string_view option : {"all", "help", "version"}) {
        if (option == name) {
            return option;
        }
        if (option.starts_with(name)) {
            found = found.empty() ? option : std::string_view{"?"};
        }
    }
    return found == "?" ? std::string_view{} : found;
}

// What an option does: nothing more to do, or the run is over with `status`.
constexpr int kGoOn = -1;

// One "--name" or "--name=value" argument.
int long_option(std::string_view arg, bool& all) {
    const std::string_view given = arg.substr(0, arg.find('='));  // without "=value"
    const std::string_view option = long_option_named(without_prefix(given, 2));
    if (option.empty()) {
        return usage_error({"unrecognized option '", arg, "'"});
    }
    if (given.size() < arg.size()) {
        return usage_error({"option '--", option, "' takes no argument"});
    }
    if (option == "help") {
        return print(kUsage);
    }
    if (option == "version") {
        return print(kVersion);
    }
    all = true;
    return kGoOn;
}

// One "-xyz" argument: options of one letter, which may be joined.
int short_options(std::string_view arg, bool& all) {
    for (const char c : without_prefix(arg, 1)) {
        if (c == 'h') {
            return print(kUsage);
        }
        if (c != 'a') {
            return usage_error({"invalid option -- '", std::string_view{&c, 1}, "'"});
        }
        all = true;
    }
    return kGoOn;
}

}  // namespace

int main(int argc, char** argv) {
    bool all = false;
    bool options_ended = false;
    std::size_t operands = 0;  // gathered at the front of argv + 1
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        int status = kGoOn;
        // A lone "-" and negative numbers are operands, never options.
        if (options_ended || arg.size() < 2 || arg[0] != '-' || is_digit(arg[1])) {
            argv[1 + operands++] = argv[i];
        } else if (arg == "--") {
            options_ended = true;
        } else {
            status = arg[1] == '-' ? long_option(arg, all) : short_options(arg, all);
        }
        if (status != kGoOn) {
            return status;
        }
    }
    if (all && operands > 0) {
        return usage_error({"--all reads standard input and takes no operands"});
    }
    if (operands % 2 != 0) {
        return usage_error({"odd number of operands: ranges are given as pairs A B"});
    }
    if (all) {
        return answer_all();
    }
    return operands == 0 ? answer_one() : answer_operands({argv + 1, operands});
}
