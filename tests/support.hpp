// What the tests, the fuzzer and the benchmarks share: a byte source that
// serves a string in reads of chosen sizes, the figures by walking the
// range, the reference table of ranges, one pair scanned on its own, and
// --all run as the binary runs it, on pairs and on CSV held in memory.
#pragma once

#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "delimited.hpp"
#include "format.hpp"
#include "kernels.hpp"
#include "pipeline.hpp"
#include "range_stats.hpp"
#include "scan.hpp"
#include "stream.hpp"

namespace rangestats::testing {

// The kernels of --all that this processor runs, the fastest first, and
// those of them beside the baseline's: with the AVX2 reader of pairs both
// with and without PREFETCHW, where the processor has it.
inline std::vector<Kernels> usable_kernels() {
    std::vector<Kernels> all;
    for (const Simd simd : usable_simd(cpu_features())) {
        all.push_back(kernels_of(simd, cpu_features()));
    }
    return all;
}
inline std::vector<Kernels> fast_kernels() {
    std::vector<Kernels> all = usable_kernels();
    all.pop_back();
    if (!all.empty() && all.back().simd == Simd::avx2 && prefetchw_usable(cpu_features())) {
        all.push_back(kernels_of(Simd::avx2));
    }
    return all;
}

// What runs the program with each of them: an export of RANGESTATS_SIMD
// that names it, and none, which takes the fastest.
inline std::vector<std::string> kernel_exports() {
    std::vector<std::string> exports = {""};
    for (const Kernels& k : usable_kernels()) {
        exports.push_back("export RANGESTATS_SIMD=" + std::string(k.name) + "\n");
    }
    return exports;
}

inline constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Serves a string in reads whose sizes `next_size` gives (at least 1), then
// the end of input, or the error `fail_errno` if it is set; calls `on_read`
// before each read, if set.
struct ChunkedSource {
    std::string data;
    std::function<std::size_t()> next_size = [] { return std::size_t{1} << 20U; };
    int fail_errno = 0;
    std::function<void()> on_read{};
    std::size_t pos = 0;
    int reads = 0;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap) {
        auto& self = *static_cast<ChunkedSource*>(ctx);
        ++self.reads;
        if (self.on_read) {
            self.on_read();
        }
        const std::size_t n =
            std::min({cap, std::max<std::size_t>(self.next_size(), 1), self.data.size() - self.pos});
        if (n == 0 && self.fail_errno != 0) {
            errno = self.fail_errno;
            return -1;
        }
        std::copy_n(self.data.data() + self.pos, n, buf);
        self.pos += n;
        return static_cast<std::ptrdiff_t>(n);
    }

    ByteSource source() { return {read, this}; }
};

// The figures by their definition: visit every value.
inline Stats walk(std::int32_t a, std::int32_t b) {
    Stats s;
    for (std::int64_t x = a; x <= b; ++x) {
        (x % 2 == 0 ? s.even : s.odd) += 1;
        s.div3_not7 += (x % 3 == 0 && x % 7 != 0) ? 1 : 0;
    }
    s.largest = std::max({s.even, s.odd, s.div3_not7});
    return s;
}

// A range and its exact figures.
struct Reference {
    const char* name;
    std::int32_t a;
    std::int32_t b;
    Stats want;
};

// The reference table: the ranges that matter, with figures worked out by
// hand (or, for small ones, by a walk).
inline const std::vector<Reference> kReference = {
    {"From1To10", 1, 10, {5, 5, 3, 5}},
    {"From2To21", 2, 21, {10, 10, 6, 10}},
    {"From0To21", 0, 21, {11, 11, 6, 11}},
    {"Just3", 3, 3, {0, 1, 1, 1}},
    {"Just6", 6, 6, {1, 0, 1, 1}},
    {"Just0", 0, 0, {1, 0, 0, 1}},
    {"Just21", 21, 21, {0, 1, 0, 1}},
    {"FromMinus5To5", -5, 5, {5, 6, 2, 6}},
    {"FromMinus6ToMinus1", -6, -1, {3, 3, 2, 3}},
    {"FromMinus21To21", -21, 21, {21, 22, 12, 22}},
    {"From6To9", 6, 9, {2, 2, 2, 2}},
    {"Reversed", 5, 4, {0, 0, 0, 0}},
    {"TwoBillionEachWay", -2000000000, 2000000000, {2000000001, 2000000000, 1142857142, 2000000001}},
    {"MinTo2147483645", kMin, 2147483645, {2147483647, 2147483647, 1227133512, 2147483647}},
    // The top of the range, where a walk in 32-bit arithmetic never ends.
    {"MinToMax", kMin, kMax, {2147483648, 2147483648, 1227133512, 2147483648}},
    {"AboveMinToBelowMax", kMin + 1, kMax - 1, {2147483647, 2147483647, 1227133512, 2147483647}},
    {"JustMin", kMin, kMin, {1, 0, 0, 1}},
    {"JustMax", kMax, kMax, {0, 1, 0, 1}},
    {"TheTopTwo", kMax - 1, kMax, {1, 1, 0, 1}},
    {"From0ToMax", 0, kMax, {1073741824, 1073741824, 613566756, 1073741824}},
    // Reversed ranges are empty, however far apart the ends.
    {"OneBelow", 1, 0, {0, 0, 0, 0}},
    {"MaxToMin", kMax, kMin, {0, 0, 0, 0}},
    {"From10ToMinus10", 10, -10, {0, 0, 0, 0}},
};

// The report for these figures, written with the standard library alone
// (independently of the program's own writers).
inline std::string report_of(const Stats& s) {
    return std::to_string(s.even) + " " + std::to_string(s.odd) + " " + std::to_string(s.div3_not7) + "\n" +
           std::to_string(s.largest) + "\n";
}

// The answer to [a, b] in a layout, written by the general writer.
inline std::string answer_text(std::int32_t a, std::int32_t b, Layout layout) {
    char text[kReportRoom];
    return {text, write_answer(text, a, b, layout)};
}

// One pair scanned on its own from a fresh scanner, as the one-pair mode
// reads it.
struct ScanResult {
    ScanStatus status = ScanStatus::ok;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::size_t unread = 0;  // bytes taken from the source and not used
    int error = 0;
    Shown shown;

    [[nodiscard]] std::string_view text() const { return shown.text(); }
};

inline ScanResult scan_pair(ByteSource src, std::span<char> buffer) {
    Scanner s(src, buffer);
    ScanResult r;
    r.status = s.read_pair(r.a, r.b);
    r.error = r.status == ScanStatus::read_error ? s.error() : 0;
    r.unread = s.unread();
    if (r.status != ScanStatus::ok) {
        r.shown = s.shown();
    }
    return r;
}

// An input of --all, by name.
struct Input {
    std::string name;
    ChunkedSource source;
};

// How --all is run: as the binary runs it, but on small buffers and
// batches, so that they fill often.
struct AllOptions {
    Layout layout = Layout::report;
    Pairs form = Pairs::by_line;
    Writer writer = write_answers;
    Pipeline::Threads threads = Pipeline::Threads::two;
    std::size_t in_buffer = 4096;
    std::size_t batch = 3;
    WindowReader windows = kernels_of(Simd::sse2).windows;
};

// What a run of --all wrote, and how it ended.
struct AllRun {
    std::string out;
    AllEnd end;
};

// The inputs of run_all_in_memory, found by name; a name not among them
// cannot be opened.
struct InputsInMemory {
    std::vector<Input>* inputs;

    static int open(void* ctx, const char* name, ByteSource& source) {
        for (Input& input : *static_cast<InputsInMemory*>(ctx)->inputs) {
            if (input.name == name) {
                source = input.source.source();
                return 0;
            }
        }
        return ENOENT;
    }
    static void close(void* /*ctx*/, ByteSource& /*source*/) {}
};

// A file in memory (a temporary file on Windows) for answers, whose offset
// says how much was written.
class Scratch {
public:
#ifdef _WIN32
    Scratch() : file_(std::tmpfile()), fd_(file_ != nullptr ? _fileno(file_) : -1) {}
    ~Scratch() {
        if (file_ != nullptr) {
            (void)std::fclose(file_);
        }
    }
#else
    Scratch() : fd_(memfd_create("answers", 0)) {}
    ~Scratch() { (void)close(fd_); }
#endif
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    [[nodiscard]] int fd() const { return fd_; }

private:
#ifdef _WIN32
    std::FILE* file_;
#endif
    int fd_;
};

// A sink that keeps what it is given, from whichever thread gives it.
struct Kept {
    std::mutex mutex;
    std::string bytes;

    static int take(void* ctx, std::span<const char> data) {
        auto& self = *static_cast<Kept*>(ctx);
        const std::lock_guard<std::mutex> hold(self.mutex);
        self.bytes.append(data.data(), data.size());
        return 0;
    }
};

// Runs --all through run_all, on the inputs in turn, the answers written
// to memory (or to `out_fd`, when given).
inline AllRun run_all_in_memory(std::vector<Input>& inputs, const AllOptions& options, int out_fd = -1) {
    Kept kept;
    int fd = out_fd;
    std::vector<Pair> batches(Pipeline::kSlots * options.batch);
    std::string answers(Pipeline::kSlots * answers_room(options.batch), '\0');
    std::string in_buffer(options.in_buffer, '\0');
    InputsInMemory in{&inputs};
    DriverSetup driving{{InputsInMemory::open, InputsInMemory::close, &in},
                        out_fd >= 0 ? Sink{write_to_fd, &fd} : Sink{Kept::take, &kept},
                        batches,
                        answers};
    driving.threads = options.threads;
    const AllSetup setup{driving, in_buffer, options.layout, options.form, options.writer, options.windows};
    std::vector<char*> names;
    names.reserve(inputs.size());
    for (Input& input : inputs) {
        names.push_back(input.name.data());
    }
    AllRun run;
    run.end = run_all(names, setup);
    run.out = kept.bytes;
    return run;
}

// --all on one input held in memory.
inline AllRun run_all_on(
    const std::string& text, const AllOptions& options,
    std::function<std::size_t()> next_size = [] { return std::size_t{1} << 20U; }) {
    std::vector<Input> inputs{{"-", {text, std::move(next_size)}}};
    return run_all_in_memory(inputs, options);
}

// What run_delimited wrote from inputs held in memory, and how it ended.
struct DelimitedRun {
    std::string out;
    RowFailure failure;
    std::uint64_t line;
    std::string said;     // the column at fault and the offending text, as "column: text"
    std::string skipped;  // with keep_going: each failure gone past, as "line column: text\n"
    std::vector<std::uint64_t> skipped_lines;  // and its line
};

// Notes each failure that a run goes past.
struct NoteSkipped {
    std::string notes;
    std::vector<std::uint64_t> lines;

    static void skip(void* ctx, const RowEnd& failure) {
        auto& self = *static_cast<NoteSkipped*>(ctx);
        self.lines.push_back(failure.line);
        self.notes += std::to_string(failure.line) + " " + std::string(failure.column) + ": " +
                      std::string(failure.shown.text()) + "\n";
    }
};

// The paths a delimited run takes, and whether it goes past failures.
struct DelimitedPaths {
    RowReader rows = kernels_of(Simd::sse2).rows;  // none: RecordReader alone
    RecordsWriter records = write_records;
    bool keep_going = false;
    bool line_numbers = false;
    Pipeline::Threads threads = Pipeline::Threads::two;
};

// Runs --all on delimited inputs through run_delimited, with an input buffer
// of `in_buffer` bytes (records must fit) and the least output buffer.
inline DelimitedRun run_delimited_in_memory(std::vector<Input>& inputs, const Delimited& format,
                                            Layout layout, std::size_t in_buffer = 256,
                                            DelimitedPaths paths = {}) {
    std::vector<char*> names;
    names.reserve(inputs.size());
    for (Input& input : inputs) {
        names.push_back(input.name.data());
    }
    Kept kept;
    InputsInMemory in{&inputs};
    std::string in_bytes(in_buffer, '\0');
    std::string out_bytes(kReportRoom + 21, '\0');
    constexpr std::size_t kBatch = 8;  // small, so that batches fill
    std::vector<Pair> batches(Pipeline::kSlots * kBatch);
    std::vector<Field> text_at(batches.size());
    std::vector<std::uint64_t> lines(batches.size());
    std::string texts(Pipeline::kSlots * in_buffer, '\0');
    std::string answers(Pipeline::kSlots * rows_room(kBatch, in_buffer), '\0');
    DriverSetup driving{
        {InputsInMemory::open, InputsInMemory::close, &in}, {Kept::take, &kept}, batches, answers};
    driving.threads = paths.threads;
    driving.keep_going = paths.keep_going;
    if (paths.line_numbers) {
        driving.lines = lines;
    }
    DelimitedSetup setup{driving, in_bytes, out_bytes, layout, true, format};
    setup.text_at = text_at;
    setup.texts = texts;
    setup.rows = paths.rows;
    setup.records = paths.records;
    NoteSkipped skipped;
    if (paths.keep_going) {
        setup.skipper = {NoteSkipped::skip, &skipped};
    }
    const RowEnd end = run_delimited(names, setup);
    // The tables here are written with LF; where the program's own lines end
    // in CR LF, the records writers write that (windows_test.py checks the
    // bytes as they are).
    if (kLineEnd.size() != 1) {
        std::string lf;
        for (std::size_t at = 0; at < kept.bytes.size(); ++at) {
            if (kept.bytes.compare(at, kLineEnd.size(), kLineEnd) == 0) {
                at += kLineEnd.size() - 1;
            }
            lf += kept.bytes[at];
        }
        kept.bytes = lf;
    }
    return {kept.bytes,    end.failure,
            end.line,      std::string(end.column) + ": " + std::string(end.shown.text()),
            skipped.notes, skipped.lines};
}

}  // namespace rangestats::testing
