// rangestats: for each range [a, b] of 32-bit integers, prints how many of
// its numbers are even, odd, and divisible by 3 but not by 7, then the
// largest of the three. The pairs come from the operands, or from standard
// input or files: one pair, or with --all every pair up to the end.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>

#include "cli.hpp"
#include "cpu.hpp"
#include "delimited.hpp"
#include "fdio.hpp"
#include "format.hpp"
#include "kernels.hpp"
#include "messages.hpp"
#include "pipeline.hpp"
#include "scan.hpp"
#include "stream.hpp"
#include "text.hpp"
#include "usage.hpp"

namespace {

using namespace rangestats;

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

int print(std::string_view text) {
    return close_stdout(write_all(STDOUT_FILENO, text.data(), text.size()), true);
}

// --all answers batches of up to 4096 pairs, each batch's answers in one
// write (why 4096: docs/performance.md).
constexpr std::size_t kBatch = 4096;

// The memory of every mode, in one place: too large for the stack.
struct Buffers {
    // Reads of 512 KiB: for --all, a third less system time than 64 KiB
    // (docs/performance.md).
    char in[1 << 19];
    // Answers to operands, for writes of up to 64 KiB.
    char out[1 << 16];
    Pair batches[Pipeline::kSlots * kBatch];
    std::uint64_t lines[Pipeline::kSlots * kBatch];  // with --line-number: the line of each pair
    // With CSV or TSV input, a copy of each record's text beside its pair,
    // up to a read's worth a batch.
    Field text_at[Pipeline::kSlots * kBatch];
    char texts[Pipeline::kSlots * sizeof in];
    char answers[Pipeline::kSlots * std::max(answers_room(kBatch), rows_room(kBatch, sizeof in))];
};
constinit Buffers buffers{};  // constant: zero bytes that cost no start-up

// One pair from standard input.
int answer_one(Layout layout, bool with_header) {
    int in_fd = STDIN_FILENO;
    // One pair needs little of the buffer: reads of up to 64 KiB leave little to hand back.
    Scanner scanner({read_fd, &in_fd}, std::span(buffers.in).first(1 << 16));
    std::int32_t a = 0;
    std::int32_t b = 0;
    const ScanStatus status = scanner.read_pair(a, b);
    // Hand back what was read past the pair, as stdio does, so that the next
    // reader of a regular file starts right after it. Fails harmlessly on pipes.
    if (scanner.unread() > 0) {
        (void)seek_back(STDIN_FILENO, scanner.unread());
    }
    if (status != ScanStatus::ok) {
        return fail_scan(status, scanner.shown(), scanner.error());
    }
    char text[kCsvHeader.size() + kReportRoom];
    const std::size_t header = layout == Layout::csv && with_header ? copy_to(text, kCsvHeader) : 0;
    return print({text, write_answer(text + header, a, b, layout)});
}

// The pairs given as operands, which have all been checked.
int answer_operands(std::span<char*> operands, Layout layout, bool with_header) {
    // Parsed again rather than kept: no memory to find for any number of them.
    int out_fd = STDOUT_FILENO;
    Output out{{write_to_fd, &out_fd}, buffers.out};
    if (layout == Layout::csv && with_header) {
        out.used = copy_to(buffers.out, kCsvHeader);
    }
    for (std::size_t i = 0; i < operands.size(); i += 2) {
        std::int32_t a = 0;
        std::int32_t b = 0;
        (void)parse_int(operands[i], a);
        (void)parse_int(operands[i + 1], b);
        out.used += static_cast<std::size_t>(write_answer(out.end(), a, b, layout) - out.end());
        if (out.room() < kReportRoom && !out.flush()) {
            break;
        }
    }
    return close_stdout(out.flush(), out.wrote);
}

// The inputs of --all: files by name, and "-" for standard input.
struct FileInputs {
    int fd = -1;
    bool is_stdin = false;
    char dash_name[2] = "-";
    char* const dash[1] = {dash_name};

    // The files named, or standard input.
    [[nodiscard]] std::span<char* const> names(const Command& command) const {
        return command.operands.empty() ? std::span<char* const>(dash)
                                        : std::span<char* const>(command.operands);
    }

    static int open(void* ctx, const char* name, ByteSource& source) {
        auto& self = *static_cast<FileInputs*>(ctx);
        self.is_stdin = same(name, "-");
        self.fd = self.is_stdin ? STDIN_FILENO : open_input(name);
        if (self.fd < 0) {
            return errno;
        }
        source = {read_fd, &self.fd};
        return 0;
    }

    static std::int64_t left(void* ctx) { return bytes_left(static_cast<const FileInputs*>(ctx)->fd); }

    // A file opened while standard input is closed may take descriptor 0:
    // it is closed all the same, so that a later "-" finds standard input
    // closed, as it is, and says so.
    static void close(void* ctx, ByteSource& /*source*/) {
        const auto& self = *static_cast<const FileInputs*>(ctx);
        if (!self.is_stdin) {
            (void)close_fd(self.fd);
        }
    }
};

// The writer of the answers, for --debug, and why it was chosen.
Text<96> writer_name(std::string_view writer, std::string_view why) {
    Text<96> text(writer);
    if (!why.empty()) {
        text.add(" (");
        text.add(why.substr(0, text.room() - 1)).add(')');
    }
    return text;
}

// Closes standard output after --all, and with --keep-going says what was
// left out: then the status is 1.
int close_and_count(const Tally& tally) {
    const int closed = close_stdout(true, tally.wrote);
    if (closed == 0 && (tally.skipped_lines > 0 || tally.skipped_inputs > 0 || tally.cut_inputs > 0)) {
        return fail_skipped(tally.skipped_lines, tally.skipped_inputs, tally.cut_inputs);
    }
    return closed;
}

// Says what went wrong with a failed input of --all: where it failed and
// why, or that it could not be opened.
int say_failure(const AllEnd& end, bool named, std::string_view options) {
    if (end.open_error != 0) {
        return fail_open(end.name, end.open_error);
    }
    return fail_stream(end.status, end.shown, end.context, end.read_error, named ? end.name : "", end.line,
                       end.first_word, options);
}
int say_failure(const RowEnd& end, bool named, std::string_view options) {
    return fail_row(end, named ? end.name : "", options);
}

// What --debug says of the input beside the paths: for CSV or TSV, the
// columns that held the pair.
void say_columns(const AllEnd& /*end*/) {}
void say_columns(const RowEnd& end) { say_pair_columns(end); }

// --keep-going: each line, record or input that cannot be answered is said
// as it is met.
template <typename End>
struct SayAndGoOn {
    bool named;
    std::string_view options;

    static void skip(void* ctx, const End& failure) {
        const auto& self = *static_cast<const SayAndGoOn*>(ctx);
        (void)say_failure(failure, self.named, self.options);
    }
};

// The end of a run of either kind: what --debug says of it, then its
// failure, or the closing count.
template <typename End>
int ended(const End& end, const Command& command, const SayAndGoOn<End>& say, std::string_view writer,
          std::string_view paths) {
    if (command.debug) {
        say_how_all_ran(writer, paths, end.threaded);
        say_columns(end);
        if (end.decompressed) {
            say_decompressors();
        }
    }
    if (end.write_error != 0) {
        return fail_write(end.write_error);
    }
    if (end.stopped) {
        return say_failure(end, say.named, say.options);
    }
    return close_and_count(end);
}

// What either kind of --all reads with: the inputs, answers written to
// `out`, the pipeline's room, keep going, line numbers and the progress
// line as asked.
DriverSetup driving(const Command& command, FileInputs& files, Sink out) {
    DriverSetup setup{{FileInputs::open, FileInputs::close, &files, FileInputs::left},
                      out,
                      buffers.batches,
                      buffers.answers,
                      die_of_write_error};
    // On a terminal that the answers and the input do not share: there it
    // would break into them.
    setup.progress = command.progress == Progress::shown ||
                     (command.progress == Progress::on_a_terminal && is_terminal(STDERR_FILENO) &&
                      !is_terminal(STDOUT_FILENO) && !is_terminal(STDIN_FILENO));
    setup.keep_going = command.keep_going;
    setup.decompress = !command.mid_file;
    if (command.line_numbers) {
        setup.lines = buffers.lines;
    }
    return setup;
}

// Every pair of each file in turn, or of standard input, up to its end.
int answer_pairs(const Command& command, const KernelChoice& choice) {
    const Kernels& k = choice.kernels;
    int out_fd = STDOUT_FILENO;
    FileInputs files;
    SayAndGoOn<AllEnd> say{!command.operands.empty(), options_kept(command)};
    AllSetup setup{driving(command, files, {write_to_fd, &out_fd}),
                   buffers.in,
                   command.layout,
                   command.pairs,
                   k.answers,
                   k.windows,
                   k.count_lines};
    setup.header = command.header;
    setup.mid_file = command.mid_file;
    if (command.keep_going) {
        setup.skipper = {SayAndGoOn<AllEnd>::skip, &say};
    }
    const AllEnd end = run_all(files.names(command), setup);
    return ended(end, command, say, writer_name(k.writer, choice.why).view(), k.scan_paths);
}

// Every record of each file in turn, or of standard input, read as CSV or TSV.
int answer_records(const Command& command, const KernelChoice& choice) {
    const Kernels& k = choice.kernels;
    int out_fd = STDOUT_FILENO;
    FileInputs files;
    const Text<160> options = delimited_options(command);
    SayAndGoOn<RowEnd> say{!command.operands.empty(), options.view()};
    // Records written back as they stood are bytes, whose writer ends its
    // own lines; the answers alone are text.
    const bool records = command.layout == Layout::csv;
    DelimitedSetup setup{driving(command, files, {records ? write_bytes_to_fd : write_to_fd, &out_fd}),
                         buffers.in,
                         buffers.out,
                         command.layout,
                         command.header,
                         command.format};
    setup.text_at = buffers.text_at;
    setup.texts = buffers.texts;
    setup.rows = k.rows;
    setup.records = k.records;
    setup.records_writer = k.records_writer;
    if (command.keep_going) {
        setup.skipper = {SayAndGoOn<RowEnd>::skip, &say};
    }
    const RowEnd end = run_delimited(files.names(command), setup);
    return ended(end, command, say, writer_name(writer_of(setup), choice.why).view(), k.row_paths);
}

// The command line, in UTF-8.
int run(int argc, char** argv, char** envp) {
    ready_standard_streams();
    if (argc == 1) {
        // The common case, with nothing to parse. The answer is written and
        // standard output closed, and the program has no stdio buffers or
        // exit handlers: _exit spares a single answer the C library's
        // clean-up (docs/performance.md).
        _exit(answer_one(Layout::report, true));
    }
    Command command;
    if (const Verdict mistake = parse_command_line(argc, argv, command); mistake) {
        return *mistake;
    }
    switch (command.mode) {
        case Mode::help:
            return print(kUsage);
        case Mode::version:
            return print(kVersion);
        case Mode::all: {
            const char* unmatched = nullptr;
            command.operands = expand_wildcards(command.operands, unmatched);
            if (unmatched != nullptr) {
                return fail({unmatched, ": no file matches"});
            }
            // The kernels of either kind of input, chosen once.
            const KernelChoice choice = choose_kernels(envp, cpu_features());
            if (choice.refused) {
                return fail_simd(choice.asked, choice.usable());
            }
            return command.delimited ? answer_records(command, choice) : answer_pairs(command, choice);
        }
        case Mode::operands:
            return answer_operands(command.operands, command.layout, command.header);
        case Mode::one_pair:
            break;
    }
    return answer_one(command.layout, command.header);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** wargv) { return run(argc, utf8_arguments(argc, wargv), _environ); }
#else
int main(int argc, char** argv, char** envp) { return run(argc, argv, envp); }
#endif
