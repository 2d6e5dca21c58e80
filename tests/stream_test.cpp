// --all as the binary runs it (run_all, through the Pipeline) on inputs
// held in memory: answers, errors and line numbers, whatever the reads that
// the bytes arrive in, with either formatter; and the Pipeline on its own.
#include "stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cpu.hpp"
#include "format.hpp"
#include "pipeline.hpp"
#include "range_stats.hpp"
#include "scan_avx512.hpp"
#include "support.hpp"

namespace {

using rangestats::Layout;
using rangestats::Pair;
using rangestats::Pairs;
using rangestats::Pipeline;
using rangestats::ScanStatus;
using rangestats::testing::AllOptions;
using rangestats::testing::answer_text;
using rangestats::testing::run_all_on;

// How a stream ended: what was written, the status, and for a failure its
// line and offending text.
struct Ended {
    std::string out;
    ScanStatus status;
    std::uint64_t line;
    std::string text;
};

// The writer and the window reader --all uses, of each set of kernels
// that the processor has.
struct Path {
    rangestats::Writer writer;
    rangestats::WindowReader windows;
};

std::vector<Path> paths() {
    std::vector<Path> all;
    for (const rangestats::Kernels& k : rangestats::testing::usable_kernels()) {
        all.push_back({k.answers, k.windows});
    }
    return all;
}

Ended run(
    const std::string& input, const AllOptions& options,
    std::function<std::size_t()> next_size = [] { return std::size_t{1} << 20U; }) {
    const rangestats::testing::AllRun r = run_all_on(input, options, std::move(next_size));
    EXPECT_EQ(r.end.write_error, 0);
    const bool failed = r.end.status != ScanStatus::end_of_input;
    return {r.out, r.end.status, failed ? r.end.line : 0, std::string(r.end.shown.text())};
}

class Stream : public ::testing::Test {
protected:
    // The input read through a large buffer, windows and all, ends as it
    // does through one too small for a window.
    static void expect_windows_read_as_integers(const std::string& input, Pairs form) {
        AllOptions options;
        options.form = form;
        options.batch = 64;  // room for every pair of a window
        options.in_buffer = 5;
        // The reading is compared, on one thread: these thousands of runs
        // would spend most of their time starting threads (a minute under Wine).
        options.threads = Pipeline::Threads::one;
        const Ended integers = run(input, options);
        options.in_buffer = 4096;
        for (const Path path : paths()) {
            options.windows = path.windows;
            const Ended windows = run(input, options);
            EXPECT_EQ(windows.out, integers.out) << input;
            EXPECT_EQ(windows.status, integers.status) << input;
            EXPECT_EQ(windows.line, integers.line) << input;
        }
    }

    // The input stops at a word that is not an integer on `line`, by line and
    // free-form, through buffers of each size, on each path.
    static void expect_failure_on_line(const std::string& input, std::uint64_t line) {
        AllOptions options;
        options.batch = 64;
        options.threads = Pipeline::Threads::one;
        for (const auto form : {Pairs::by_line, Pairs::free_form}) {
            for (const std::size_t buffer : {100U, 150U, 1000U, 1U << 16U}) {
                for (const Path path : paths()) {
                    options.form = form;
                    options.in_buffer = buffer;
                    options.windows = path.windows;
                    const Ended e = run(input, options);
                    EXPECT_EQ(std::pair(e.status, e.line), std::pair(ScanStatus::not_integer, line))
                        << "buffer " << buffer;
                }
            }
        }
    }

    // A run ended as wanted; the offending text is compared only where the
    // input was read all at once.
    static void expect_ended(Ended e, const Ended& want, bool read_at_once, const char* reads) {
        if (!read_at_once) {
            e.text = want.text;
        }
        EXPECT_EQ(std::tie(e.out, e.status, e.line, e.text),
                  std::tie(want.out, want.status, want.line, want.text))
            << reads;
    }

    // The same answers, status and line whether the bytes come at once, a
    // byte at a time or in random reads, into a large buffer or a small one
    // (which sends most integers through the scanner's general path), with
    // and without AVX-512, on two threads or one.
    static void expect_every_read(const std::string& input, Pairs form, const Ended& want) {
        std::mt19937 rng(42);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same reads in every run
        std::uniform_int_distribution<std::size_t> sizes(1, 9);
        const struct {
            const char* reads;
            std::function<std::size_t()> size;
            std::size_t buffer;
        } ways[] = {
            {"at once", [] { return std::size_t{1} << 20U; }, 4096},
            {"a byte at a time", [] { return std::size_t{1}; }, 4096},
            {"random reads", [&] { return sizes(rng); }, 4096},
            {"a 5-byte buffer", [] { return std::size_t{1} << 20U; }, 5},
        };
        for (const Path path : paths()) {
            for (const auto threads : {Pipeline::Threads::two, Pipeline::Threads::one}) {
                for (const auto& way : ways) {
                    const AllOptions options{Layout::report, form, path.writer, threads,
                                             way.buffer,     3,    path.windows};
                    expect_ended(run(input, options, way.size), want, &way == &ways[0], way.reads);
                }
            }
        }
    }
};

struct StreamCase {
    const char* name;
    std::string input;
    std::string out;
    ScanStatus status;
    std::uint64_t line;  // of the failure; 0 when every pair was answered
    std::string text;    // the offending text, as read all at once
};

// The reference table as one stream, and its answers.
std::pair<std::string, std::string> reference_stream() {
    std::string in;
    std::string out;
    for (const auto& row : rangestats::testing::kReference) {
        in += std::to_string(row.a) + " " + std::to_string(row.b) + "\n";
        out += rangestats::testing::report_of(row.want);
    }
    return {in, out};
}
const std::string kTableIn = reference_stream().first;
const std::string kTableOut = reference_stream().second;

const StreamCase kStreams[] = {
    {"Table", kTableIn, kTableOut, ScanStatus::end_of_input, 0, ""},
    {"Empty", "", "", ScanStatus::end_of_input, 0, ""},
    {"OnlyWhiteSpace", " \n\t\r\n\v\f ", "", ScanStatus::end_of_input, 0, ""},
    {"CrlfAndMixedSpace", "1 10\r\n\t-5\v5\f\r\n", "5 5 3\n5\n5 6 2\n6\n", ScanStatus::end_of_input, 0, ""},
    {"SignEndsAPair", "1 10-5 5", "5 5 3\n5\n5 6 2\n6\n", ScanStatus::end_of_input, 0, ""},
    {"NoLineEndAtTheEnd", "1 10\n6 9", "5 5 3\n5\n2 2 2\n2\n", ScanStatus::end_of_input, 0, ""},
    {"TextAfterAPair", "1 10abc", "5 5 3\n5\n", ScanStatus::not_integer, 1, "abc"},
    {"WordOnLine3", "1 10\n-21 21\n6 x\n", "5 5 3\n5\n21 22 12\n22\n", ScanStatus::not_integer, 3, "x"},
    {"WordTouchingAPair", "3 4\n1 2 3x", "1 1 1\n1\n1 1 0\n1\n", ScanStatus::not_integer, 2, "3x"},
    {"HexOnLine2", "3 4\n0x10 5", "1 1 1\n1\n", ScanStatus::not_integer, 2, "0x10"},
    {"OutOfRangeOnLine4", "1 10\n\n\n2147483648 1\n", "5 5 3\n5\n", ScanStatus::out_of_range, 4,
     "2147483648"},
    {"EndsInsideAPair", "1 10\n5\n", "5 5 3\n5\n", ScanStatus::incomplete, 2, ""},
    // The line of the pair's first integer, not of the last byte.
    {"EndsInsideAPairAfterBlankLines", "1 10\n2 3\n4\n\n", "5 5 3\n5\n1 1 1\n1\n", ScanStatus::incomplete, 3,
     ""},
    {"LoneSignAtTheEnd", "1 10 -", "5 5 3\n5\n", ScanStatus::not_integer, 1, "-"},
    // Line ends are counted in blocks of 255, the most an 8-bit counter holds.
    {"AfterLineEnd256", std::string(256, '\n') + "x", "", ScanStatus::not_integer, 257, "x"},
};

class StreamAnswers : public Stream, public ::testing::WithParamInterface<StreamCase> {};

// Free-form, as --all --free-form reads.
TEST_P(StreamAnswers, AnswersEveryPairThenSaysWhatStoppedIt) {
    const StreamCase& c = GetParam();
    expect_every_read(c.input, Pairs::free_form, {c.out, c.status, c.line, c.text});
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamAnswers, ::testing::ValuesIn(kStreams),
                         [](const auto& param) { return std::string(param.param.name); });

// The line rule: a pair on each line that is not blank, alone on it, read
// by line (as --all reads) and free-form.
struct LineCase {
    const char* name;
    std::string input;
    Ended by_line;
    Ended free_form;
};

const LineCase kLines[] = {
    {"OneIntegerOnALine",
     "1 10\n5\n7 9\n",
     {"5 5 3\n5\n", ScanStatus::one_integer, 2, ""},
     {"5 5 3\n5\n1 2 1\n2\n", ScanStatus::incomplete, 3, ""}},
    {"ThreeIntegers",
     "1 10\n3 4 8\n",
     {"5 5 3\n5\n", ScanStatus::after_pair, 2, "8"},
     {"5 5 3\n5\n1 1 1\n1\n", ScanStatus::incomplete, 2, ""}},
    {"TextAfterThePair",
     "1 10\n3 4 x\n",
     {"5 5 3\n5\n", ScanStatus::after_pair, 2, "x"},
     {"5 5 3\n5\n1 1 1\n1\n", ScanStatus::not_integer, 2, "x"}},
    {"TextTouchingThePair",
     "1 10abc\n",
     {"", ScanStatus::after_pair, 1, "abc"},
     {"5 5 3\n5\n", ScanStatus::not_integer, 1, "abc"}},
    {"BlankLines",
     "\n \t\n1 10\n\r\n\v\f\n-5 5\n\n",
     {"5 5 3\n5\n5 6 2\n6\n", ScanStatus::end_of_input, 0, ""},
     {"5 5 3\n5\n5 6 2\n6\n", ScanStatus::end_of_input, 0, ""}},
    {"Crlf",
     "1 10\r\n-5 5\r\n",
     {"5 5 3\n5\n5 6 2\n6\n", ScanStatus::end_of_input, 0, ""},
     {"5 5 3\n5\n5 6 2\n6\n", ScanStatus::end_of_input, 0, ""}},
    {"NoFinalLineEnd",
     "1 10\n-5 5",
     {"5 5 3\n5\n5 6 2\n6\n", ScanStatus::end_of_input, 0, ""},
     {"5 5 3\n5\n5 6 2\n6\n", ScanStatus::end_of_input, 0, ""}},
    {"BlanksAround",
     " \t1\v\f10 \t\n",
     {"5 5 3\n5\n", ScanStatus::end_of_input, 0, ""},
     {"5 5 3\n5\n", ScanStatus::end_of_input, 0, ""}},
    // By line, the two integers are two words: "1-5" is a range in one.
    {"SignEndsTheFirst",
     "1-5\n6 9\n",
     {"", ScanStatus::not_integer, 1, "1-5"},
     {"0 0 0\n0\n2 2 2\n2\n", ScanStatus::end_of_input, 0, ""}},
    {"TwoPairsOnALine",
     "6 9\n1 10-5 5\n",
     {"2 2 2\n2\n", ScanStatus::after_pair, 2, "-5"},
     {"2 2 2\n2\n5 5 3\n5\n5 6 2\n6\n", ScanStatus::end_of_input, 0, ""}},
    {"BlankAsDigitGroupSeparator",
     "1 000\t5 000\n",
     {"", ScanStatus::after_pair, 1, "5"},
     {"0 0 0\n0\n0 0 0\n0\n", ScanStatus::end_of_input, 0, ""}},
    {"EndsAfterOneInteger",
     "1 10\n5",
     {"5 5 3\n5\n", ScanStatus::one_integer, 2, ""},
     {"5 5 3\n5\n", ScanStatus::incomplete, 2, ""}},
    {"OneIntegerThenBlanks",
     "5 \t\n6 9\n",
     {"", ScanStatus::one_integer, 1, ""},
     {"1 1 1\n1\n", ScanStatus::incomplete, 2, ""}},
};

class StreamLines : public Stream, public ::testing::WithParamInterface<LineCase> {};

TEST_P(StreamLines, ReadsAPairALineOrFreeForm) {
    const LineCase& c = GetParam();
    expect_every_read(c.input, Pairs::by_line, c.by_line);
    expect_every_read(c.input, Pairs::free_form, c.free_form);
}

INSTANTIATE_TEST_SUITE_P(Lines, StreamLines, ::testing::ValuesIn(kLines),
                         [](const auto& param) { return std::string(param.param.name); });

// Pairs of every shape, at every place in the scanner's window of 64 bytes,
// well inside a large buffer where the scanner reads whole pairs a window
// at a time, give the answers, status and line that the integer-at-a-time
// path gives through a buffer too small for that.
TEST_F(Stream, ReadsEveryShapeAsTheIntegerPathDoes) {
    const char* const shapes[] = {
        "+7 -8",
        "-2147483648 2147483647",
        "0000000000 0000000007",
        "-0 +0",
        "1\t\v\f\r2",
        "1\n\n2",
        "1-5",
        "12-3 4",
        "1 2-3",
        "1 +-5",
        "- 5",
        "1 --5",
        "2147483648 1",
        "1 -2147483649",
        "9999999999 1",
        "4294967296 0",
        "00000000001 5",
        "12345678901234567890 1",
        "1 2x",
        "1x 2",
        "1 10abc",
        "1 2:",
        "1: 2",
        "/1 2",
        "1 \x80",
        "1 2\x00 3 4",
        "1                                    2",
        "5\0167",  // 0x0e and 0x08, either side of \t-\r: not white space
        "5\0107",
        "                                                            1 234567",  // past the window
        "123456789 1000000000",  // nine and ten digits, in every lane
        "-123456789 -1000000000",
        "-2147483647 999999999",
        "987654321 -2147483648",
        "1 2 3",  // by line: more after the pair, then a line end
        "1 2\n3",
        "1 2 \r\n3 4",
        "1\n2 3",
        "1 2x",
        "1 2          ",
        "1 2 3 4\n",  // by line: four integers, then a blank line
    };
    const std::string after =
        "\n11 12\n13 14\n15 16\n17 18\n19 20\n21 22\n23 24\n25 26\n27 28\n29 30\n31 32\n";
    for (const char* shape : shapes) {
        for (std::size_t blanks = 0; blanks < 64; ++blanks) {
            const std::string input = "1 2\n3 4\n5 6\n7 8\n9 10\n" + std::string(blanks, ' ') + shape + after;
            expect_windows_read_as_integers(input, Pairs::by_line);
            expect_windows_read_as_integers(input, Pairs::free_form);
        }
    }
}

// The line of a failure after many pairs read from windows, through
// buffers of a few windows (so that reads end among the pairs, and the
// windows go on after them) and of many: lines of a pair among blank lines,
// CR LF ends and blanks, then a bad word after one of several lines.
TEST_F(Stream, NamesTheLineOfAFailureAfterPairsReadFromWindows) {
    std::mt19937 rng(11);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same text in every run
    const char* const ends[] = {"\n", "\n", "\n", "\r\n", "  \n", "\n\n"};
    std::string text;
    while (text.size() < 12000) {
        text += std::to_string(static_cast<std::int32_t>(rng())) + " " +
                std::to_string(static_cast<std::int32_t>(rng())) + ends[rng() % std::size(ends)];
    }
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{37}, lines / 2, lines}) {
        std::size_t cut = 0;
        for (std::size_t i = 0; i < before; ++i) {
            cut = text.find('\n', cut) + 1;
        }
        expect_failure_on_line(text.substr(0, cut) + "5 x\n" + text.substr(cut), before + 1);
    }
}

// The hand-back past 4 GiB: the offset that the seek reports is the file's
// own, 64 bits wide. (A 32-bit seek under Wine leaves the offset right and
// reports it cut short.)
TEST(HandBack, ReportsTheOffsetPast4GiB) {
    const rangestats::testing::Scratch file;
    ASSERT_GE(file.fd(), 0);
    constexpr std::int64_t kFar = 4'500'000'000;
#ifdef _WIN32
    ASSERT_EQ(_lseeki64(file.fd(), kFar, SEEK_SET), kFar);
#else
    ASSERT_EQ(lseek(file.fd(), kFar, SEEK_SET), kFar);
#endif
    EXPECT_EQ(rangestats::seek_back(file.fd(), 5), kFar - 5);
}

// Before each read, every answer so far has been written (on one thread,
// where that is so at the read itself): a reader typing pairs one at a
// time sees each answer before typing the next.
TEST_F(Stream, WritesTheAnswersBeforeEachRead) {
    rangestats::testing::Scratch answers;
    const int fd = answers.fd();
    ASSERT_GE(fd, 0);
    std::vector<std::size_t> written_at_read;
    std::vector<rangestats::testing::Input> inputs{
        {"-", {"1 10\n-5 5\n", [] { return std::size_t{5}; }}}};  // "1 10\n", "-5 5\n"
    inputs[0].source.on_read = [&] {
        written_at_read.push_back(static_cast<std::size_t>(lseek(fd, 0, SEEK_CUR)));
    };
    AllOptions options;
    options.threads = Pipeline::Threads::one;
    (void)rangestats::testing::run_all_in_memory(inputs, options, fd);
    const std::size_t answer = 6 + 2 * rangestats::kLineEnd.size();  // "5 5 3\n5\n"
    EXPECT_EQ(written_at_read,
              (std::vector<std::size_t>{0, answer, 2 * answer}));  // the two pairs, then the end
}

// Many inputs in turn, each a stream of its own, under one CSV header.
TEST_F(Stream, AnswersEachInputInTurn) {
    std::vector<rangestats::testing::Input> inputs{{"a", {"1 10\n"}}, {"b", {""}}, {"c", {"-5 5\n6 9"}}};
    AllOptions options;
    options.layout = Layout::csv;
    const auto r = rangestats::testing::run_all_in_memory(inputs, options);
    EXPECT_EQ(r.out, "a,b,even,odd,div3_not7,largest\n1,10,5,5,3,5\n-5,5,5,6,2,6\n6,9,2,2,2,2\n");
    EXPECT_EQ(r.end.status, ScanStatus::end_of_input);
    EXPECT_TRUE(r.end.wrote);
}

// A thousand pairs, and the answer to each.
std::pair<std::string, std::string> many_pairs(Layout layout) {
    std::string in;
    std::string want;
    for (int i = 0; i < 1000; ++i) {
        in += std::to_string(i) + " " + std::to_string(i * 7) + "\n";
        want += answer_text(i, i * 7, layout);
    }
    return {in, want};
}

// Many small batches, answered by both threads or by the reading one alone,
// with each writer and layout: every answer, in order.
void expect_every_answer_in_order(Layout layout) {
    const auto [in, want] = many_pairs(layout);
    const std::string header = layout == Layout::csv ? std::string(rangestats::kCsvHeader) : "";
    for (const Path path : paths()) {
        for (const auto threads : {Pipeline::Threads::two, Pipeline::Threads::one}) {
            const AllOptions options{layout, Pairs::by_line, path.writer, threads, 64, 5, path.windows};
            const auto r = run_all_on(in, options, [] { return std::size_t{333}; });
            EXPECT_TRUE(r.out == header + want) << static_cast<int>(layout);
            EXPECT_EQ(r.end.threaded, threads == Pipeline::Threads::two);
        }
    }
}

TEST_F(Stream, AnswersManySmallBatchesInOrder) {
    for (const auto layout : {Layout::report, Layout::table, Layout::csv}) {
        expect_every_answer_in_order(layout);
    }
}

#ifndef _WIN32  // no /dev/full
// The first failure to write stops the run and is what is reported, on two
// threads or one.
TEST_F(Stream, StopsAtTheFirstFailureToWrite) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const auto threads : {Pipeline::Threads::two, Pipeline::Threads::one}) {
        std::vector<rangestats::testing::Input> inputs{{"-", {many_pairs(Layout::report).first}}};
        const AllOptions options{Layout::report, Pairs::by_line, rangestats::write_answers, threads, 64, 5};
        const auto r = rangestats::testing::run_all_in_memory(inputs, options, full);
        EXPECT_EQ(r.end.write_error, ENOSPC);
        EXPECT_LT(inputs[0].source.pos, inputs[0].source.data.size()) << "read on after the failure";
        // A failure in the last batch, found only when the run waits for it.
        std::vector<rangestats::testing::Input> one{{"-", {"1 10\n"}}};
        EXPECT_EQ(rangestats::testing::run_all_in_memory(one, options, full).end.write_error, ENOSPC);
    }
    close(full);
}
#endif

// The Pipeline on its own: a sink that records what it takes, and fails
// from a given call on.
struct Recorder {
    std::string taken;
    int calls = 0;
    int fail_from = -1;

    static int take(void* ctx, std::span<const char> data) {
        auto& self = *static_cast<Recorder*>(ctx);
        if (self.fail_from >= 0 && self.calls++ >= self.fail_from) {
            return EIO;
        }
        self.taken.append(data.data(), data.size());
        return 0;
    }
};

// Work that writes each pair's a as text and a line end.
std::size_t list_pairs(void* /*ctx*/, std::span<const Pair> batch, std::span<char> out) {
    std::string text;
    for (const Pair& p : batch) {
        text += std::to_string(p.a) + "\n";
    }
    std::copy(text.begin(), text.end(), out.begin());
    return text.size();
}

struct PipelineRun {
    std::string taken;
    int error;
};

// Hands `count` pairs (a = 0, 1, ...) to a pipeline in batches of up to
// `batch`; `destroy_early` leaves the last batches pending when the pipeline
// is destroyed, without finish().
PipelineRun feed(Pipeline::Threads threads, int count, std::size_t batch, int fail_from, bool destroy_early) {
    Recorder recorder;
    recorder.fail_from = fail_from;
    std::vector<Pair> batches(Pipeline::kSlots * batch);
    std::string answers(Pipeline::kSlots * batch * 12, '\0');
    int error = 0;
    {
        Pipeline pipeline({list_pairs, nullptr}, {Recorder::take, &recorder}, batches, answers, nullptr,
                          threads);
        std::span<Pair> filling = pipeline.first_batch();
        std::size_t used = 0;
        for (int i = 0; i < count && error == 0; ++i) {
            filling[used++] = {i, i};
            if (used == filling.size()) {
                error = pipeline.hand_over(filling, used);
                used = 0;
            }
        }
        if (error == 0 && used > 0) {
            error = pipeline.hand_over(filling, used);
        }
        if (!destroy_early && error == 0) {
            error = pipeline.finish();
        }
    }
    return {recorder.taken, error};
}

std::string listed(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i) + "\n";
    }
    return text;
}

TEST(Pipeline, WritesEveryBatchInOrder) {
    for (const auto threads : {Pipeline::Threads::two, Pipeline::Threads::one}) {
        for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
            const PipelineRun r = feed(threads, 5000, batch, -1, false);
            EXPECT_EQ(r.error, 0);
            EXPECT_TRUE(r.taken == listed(5000)) << batch << ": " << r.taken.size() << " bytes";
        }
    }
}

// Destroyed with batches still to write: they are written first, in order.
TEST(Pipeline, WritesWhatIsPendingWhenDestroyed) {
    for (const auto threads : {Pipeline::Threads::two, Pipeline::Threads::one}) {
        const PipelineRun r = feed(threads, 1000, 3, -1, true);
        EXPECT_EQ(r.error, 0);
        EXPECT_TRUE(r.taken == listed(1000)) << r.taken.size() << " bytes";
    }
}

// A sink that fails: the failure is returned, and nothing is taken after it.
TEST(Pipeline, StopsAtAFailingSink) {
    for (const auto threads : {Pipeline::Threads::two, Pipeline::Threads::one}) {
        const PipelineRun r = feed(threads, 5000, 4, 10, false);
        EXPECT_EQ(r.error, EIO);
        EXPECT_EQ(r.taken, listed(40));  // the ten batches before the failure
    }
}

// Answers the pairs with a writer into a buffer of just the room they may
// use, with guard bytes after it, checked after: a store past the room
// shows in every build, not only under AddressSanitizer.
std::string answered(const std::vector<Pair>& pairs, Layout layout, rangestats::Writer writer) {
    constexpr std::size_t kGuard = 64;
    std::vector<char> buffer(rangestats::answers_room(pairs.size()) + kGuard, '\x5a');
    const char* end = writer(buffer.data(), pairs, layout);
    EXPECT_EQ(std::count(buffer.end() - kGuard, buffer.end(), '\x5a'), kGuard) << "a store past the room";
    return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

// The processor check agrees with the compiler's own: a check that said no
// on this machine would skip the AVX-512 tests below; one that said yes
// without a feature (VBMI2, the registers' state saved by the system) would
// crash on some processors.
TEST(StreamAvx512, DetectionAgreesWithTheCompiler) {
#if defined(__x86_64__) && !defined(RANGESTATS_PORTABLE)
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                        __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2");
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
    const bool avx512 = false;
    const bool avx2 = false;
#endif
    const rangestats::CpuFeatures features = rangestats::cpu_features();
    EXPECT_EQ(rangestats::avx512_usable(features), avx512);
    EXPECT_EQ(rangestats::avx2_usable(features), avx2);
}

// A fast writer answers pairs [from, from + n) as the general one does, for
// every small n from each of the first pairs: in the groups it works on
// (eight with AVX-512, four with AVX2), the rest one at a time, and the last
// answer's stores meet the guard.
void expect_batches_answered_alike(const std::vector<Pair>& pairs, Layout layout, rangestats::Writer writer) {
    for (std::size_t from = 0; from < 40; ++from) {
        for (std::size_t n = 1; n <= 17; ++n) {
            const std::vector<Pair> some(pairs.begin() + static_cast<std::ptrdiff_t>(from),
                                         pairs.begin() + static_cast<std::ptrdiff_t>(from + n));
            EXPECT_EQ(answered(some, layout, writer), answered(some, layout, rangestats::write_answers))
                << from << " +" << n;
        }
    }
}

// The AVX-512 and AVX2 writers, where the processor has them, answer every
// pair as the general one does, in every layout: the ends of 32 bits,
// reversed and empty ranges, every width, and random pairs, all at once and
// in small batches.
TEST(StreamWriters, AnswerAsTheGeneralWriterDoes) {
    if (rangestats::testing::fast_kernels().empty()) {
        GTEST_SKIP() << "neither AVX-512 nor AVX2 here";
    }
    std::vector<Pair> pairs = {{INT32_MIN, INT32_MAX},
                               {INT32_MIN, INT32_MIN},
                               {INT32_MAX, INT32_MAX},
                               {INT32_MAX, INT32_MIN},
                               {0, 0},
                               {-1, 1},
                               {-1000000000, 999999999},
                               {5, 4},
                               {-21, 21}};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t v : {power - 1, power, power + 1}) {
            const auto n = static_cast<std::int32_t>(v);
            pairs.insert(pairs.end(), {{-n, n}, {0, n}, {-n, 0}, {n, 2 * (n / 2) + 7}});
        }
    }
    std::mt19937 rng(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same pairs in every run
    for (int i = 0; i < 10000; ++i) {
        pairs.push_back({static_cast<std::int32_t>(rng()), static_cast<std::int32_t>(rng())});
    }
    for (const rangestats::Kernels& k : rangestats::testing::fast_kernels()) {
        for (const Layout layout : {Layout::report, Layout::table, Layout::csv}) {
            EXPECT_EQ(answered(pairs, layout, k.answers), answered(pairs, layout, rangestats::write_answers))
                << k.name;
            expect_batches_answered_alike(pairs, layout, k.answers);
        }
    }
}

}  // namespace
