// The stream mode's loop over a byte source: answers, errors and line numbers,
// whatever the reads that the bytes arrive in.
#include "stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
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
#include "range_stats.hpp"
#include "report.hpp"
#include "report_avx512.hpp"

namespace {

using rangestats::answer_pairs;
using rangestats::Answerer;
using rangestats::ByteSource;
using rangestats::FlushingSource;
using rangestats::gather_pairs;
using rangestats::kPairBytes;
using rangestats::Layout;
using rangestats::Output;
using rangestats::Pairs;
using rangestats::Scanner;
using rangestats::ScanStatus;

// Serves a string in reads whose sizes come from `next_size`; records, at
// each read, what the output file held.
struct ChunkedSource {
    std::string data;
    std::function<std::size_t()> next_size;
    int out_fd = -1;
    std::size_t pos = 0;
    std::vector<std::size_t> written_at_read{};

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap) {
        auto& self = *static_cast<ChunkedSource*>(ctx);
        self.written_at_read.push_back(static_cast<std::size_t>(lseek(self.out_fd, 0, SEEK_CUR)));
        const std::size_t n =
            std::min({cap, std::max<std::size_t>(self.next_size(), 1), self.data.size() - self.pos});
        std::copy_n(self.data.data() + self.pos, n, buf);
        self.pos += n;
        return static_cast<std::ptrdiff_t>(n);
    }
};

struct Ended {
    std::string out;
    ScanStatus status;
    std::uint64_t line;
    std::string text;
};

// Runs the stream loop as --all does, on one thread, with the output in an
// in-memory file.
class Stream : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(fd_ = memfd_create("answers", 0), 0); }
    void TearDown() override { close(fd_); }

    Ended run(ChunkedSource& src, std::size_t buffer_size = 4096, Pairs form = Pairs::free_form) {
        EXPECT_EQ(ftruncate(fd_, 0), 0);
        lseek(fd_, 0, SEEK_SET);
        src.out_fd = fd_;
        // The stages of --all on one thread, with buffers small enough to fill often.
        std::string out_buffer(100, '\0');
        Output out{{rangestats::write_to_fd, &fd_}, out_buffer};
        Answerer answerer{&out, Layout::report};
        std::string pair_buffer(3 * kPairBytes, '\0');
        Output pairs{{answer_pairs, &answerer}, pair_buffer};
        FlushingSource flushing{{ChunkedSource::read, &src}, &pairs};
        std::string in_buffer(buffer_size, '\0');
        Scanner scanner({FlushingSource::read, &flushing}, in_buffer);
        const ScanStatus status = gather_pairs(scanner, form, pairs);
        EXPECT_TRUE(pairs.flush());
        std::string written(static_cast<std::size_t>(lseek(fd_, 0, SEEK_CUR)), '\0');
        EXPECT_EQ(pread(fd_, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
        return {written, status, status == ScanStatus::end_of_input ? 0 : scanner.failure_line(status),
                std::string(scanner.shown.text())};
    }

    // The input read through a large buffer, windows and all, ends as it
    // does through one too small for a window.
    void expect_windows_read_as_integers(const std::string& input, Pairs form) {
        ChunkedSource whole{input, [] { return std::size_t{1} << 20U; }};
        const Ended windows = run(whole, 4096, form);
        ChunkedSource again{input, [] { return std::size_t{1} << 20U; }};
        const Ended integers = run(again, 5, form);
        EXPECT_EQ(windows.out, integers.out) << input;
        EXPECT_EQ(windows.status, integers.status) << input;
        EXPECT_EQ(windows.line, integers.line) << input;
    }

    // The same answers, status and line whether the bytes come at once, a
    // byte at a time or in random reads, into a large buffer or a small one
    // (which sends most integers through the scanner's general path).
    void expect_every_read(const std::string& input, Pairs form, const Ended& want) {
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
        for (const auto& way : ways) {
            ChunkedSource src{input, way.size};
            Ended e = run(src, way.buffer, form);
            if (&way != &ways[0]) {
                e.text = want.text;  // the offending text is compared as read all at once
            }
            EXPECT_EQ(std::tie(e.out, e.status, e.line, e.text),
                      std::tie(want.out, want.status, want.line, want.text))
                << way.reads;
        }
    }

    int fd_ = -1;
};

struct StreamCase {
    const char* name;
    std::string input;
    std::string out;
    ScanStatus status;
    std::uint64_t line;  // of the failure; 0 when every pair was answered
    std::string text;    // the offending text, as read all at once
};

const std::string kTableIn =
    "1 10\n2 21\n0 21\n3 3\n6 6\n0 0\n21 21\n-5 5\n-6 -1\n-21 21\n6 9\n5 4\n"
    "-2000000000 2000000000\n-2147483648 2147483645\n";
const std::string kTableOut =
    "5 5 3\n5\n10 10 6\n10\n11 11 6\n11\n0 1 1\n1\n1 0 1\n1\n1 0 0\n1\n0 1 0\n1\n5 6 2\n6\n3 3 2\n3\n"
    "21 22 12\n22\n2 2 2\n2\n0 0 0\n0\n2000000001 2000000000 1142857142\n2000000001\n"
    "2147483647 2147483647 1227133512\n2147483647\n";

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
    {"SignEndsTheFirst",
     "1-5\n6 9\n",
     {"0 0 0\n0\n2 2 2\n2\n", ScanStatus::end_of_input, 0, ""},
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
     {"5 5 3\n5\n", ScanStatus::incomplete, 2, ""},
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

// Before each read, every answer so far has been written: a reader typing
// pairs one at a time sees each answer before typing the next.
TEST_F(Stream, WritesTheAnswersBeforeEachRead) {
    ChunkedSource src{"1 10\n-5 5\n", [] { return std::size_t{5}; }};  // "1 10\n", "-5 5\n"
    const Ended e = run(src, 4096, Pairs::by_line);
    EXPECT_EQ(e.out, "5 5 3\n5\n5 6 2\n6\n");
    ASSERT_EQ(src.written_at_read.size(), 3U);  // the two pairs, then the end
    EXPECT_EQ(src.written_at_read[0], 0U);
    EXPECT_EQ(src.written_at_read[1], 8U);
    EXPECT_EQ(src.written_at_read[2], 16U);
}

// The loop as --all runs it: pairs gathered in batches, answered and
// written by a pipeline, with batches small enough to be handed over many
// times; returns how the stream ended and the error of the writing.
std::pair<ScanStatus, int> answer_in_background(int fd, const std::string& in) {
    constexpr std::size_t kBatch = 5 * kPairBytes;
    std::string memory(rangestats::Pipeline::kSlots * (kBatch + rangestats::answers_room(5)), '\0');
    Answerer answerer{nullptr, Layout::report};
    rangestats::Pipeline pipeline({rangestats::answer_batch, &answerer}, {rangestats::write_to_fd, &fd},
                                  memory, kBatch);
    Output pairs{{}, pipeline.first_buffer(), 0, 0, &pipeline};
    ChunkedSource src{in, [] { return std::size_t{333}; }};
    FlushingSource flushing{{ChunkedSource::read, &src}, &pairs};
    std::string in_buffer(64, '\0');
    Scanner scanner({FlushingSource::read, &flushing}, in_buffer);
    const ScanStatus status = gather_pairs(scanner, Pairs::by_line, pairs);
    return {status, pairs.finish() ? 0 : pairs.error};
}

// A thousand answers, and the text of each.
std::pair<std::string, std::string> many_pairs() {
    std::string in;
    std::string want;
    for (int i = 0; i < 1000; ++i) {
        in += std::to_string(i) + " " + std::to_string(i * 7) + "\n";
        want += rangestats::format_report(rangestats::range_stats(i, i * 7)).text();
    }
    return {in, want};
}

TEST_F(Stream, PipelineAnswersEveryPairInOrder) {
    const auto [in, want] = many_pairs();
    const auto [status, error] = answer_in_background(fd_, in);
    EXPECT_EQ(status, ScanStatus::end_of_input);
    EXPECT_EQ(error, 0);
    std::string written(static_cast<std::size_t>(lseek(fd_, 0, SEEK_CUR)), '\0');
    ASSERT_EQ(pread(fd_, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
    EXPECT_EQ(written, want);
}

// The writer's first failure stops the stream, and is what is reported.
TEST_F(Stream, PipelineStopsTheStreamAtAFailure) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const auto [status, error] = answer_in_background(full, many_pairs().first);
    close(full);
    EXPECT_NE(status, ScanStatus::end_of_input);
    EXPECT_EQ(error, ENOSPC);
}

// Many more answers than the output buffer holds, none lost or repeated.
TEST_F(Stream, FlushesAFullBufferInOrder) {
    std::string in;
    std::string want;
    for (int i = 0; i < 1000; ++i) {
        in += std::to_string(i) + " " + std::to_string(i + 20) + "\n";
        want += rangestats::format_report(rangestats::range_stats(i, i + 20)).text();
    }
    ChunkedSource src{in, [] { return std::size_t{777}; }};
    EXPECT_EQ(run(src).out, want);
}

// Collects what an Output flushes.
int append_to_string(void* ctx, std::span<const char> bytes) {
    static_cast<std::string*>(ctx)->append(bytes.data(), bytes.size());
    return 0;
}

// Answers the pairs with one of the two loops into an output buffer of just
// the room an answer needs, on the heap, so that AddressSanitizer sees any
// byte stored past it.
std::string answered(const std::vector<std::int32_t>& pairs, Layout layout, bool avx512) {
    std::string text;
    // Guard bytes after the room, checked after: a store past it shows in
    // every build, not only under AddressSanitizer.
    constexpr std::size_t kGuard = 64;
    std::vector<char> buffer(rangestats::kReportRoom + kGuard, '\x5a');
    Output out{{append_to_string, &text}, std::span(buffer).first(rangestats::kReportRoom)};
    const std::span<const char> bytes(reinterpret_cast<const char*>(pairs.data()),
                                      pairs.size() * sizeof pairs[0]);
    EXPECT_TRUE(avx512 ? rangestats::answer_pairs_avx512(out, bytes, layout)
                       : rangestats::answer_each(out, bytes, layout));
    EXPECT_EQ(std::count(buffer.end() - kGuard, buffer.end(), '\x5a'), kGuard)
        << "a store past the buffer, avx512 " << avx512;
    return text;
}

// The processor check agrees with the compiler's own: a check that said no
// on this machine would skip the AVX-512 tests below; one that said yes
// without a feature (VBMI2, the registers' state saved by the system) would
// crash on some processors.
TEST(StreamAvx512, DetectionAgreesWithTheCompiler) {
#if defined(__x86_64__) && !defined(RANGESTATS_PORTABLE)
    __builtin_cpu_init();
    const bool expected = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                          __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
#else
    const bool expected = false;
#endif
    EXPECT_EQ(rangestats::avx512_available(), expected);
}

// The AVX-512 loop, where the processor has it, answers every pair as the
// general one does, in both layouts: the ends of 32 bits, reversed and
// empty ranges, every width, and random pairs.
TEST(StreamAvx512, AnswersAsTheGeneralPathDoes) {
    if (!rangestats::avx512_available()) {
        GTEST_SKIP() << "no AVX-512 here";
    }
    std::vector<std::int32_t> pairs = {INT32_MIN,   INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX,
                                       INT32_MAX,   INT32_MIN, 0,         0,         -1,        1,
                                       -1000000000, 999999999, 5,         4,         -21,       21};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t v : {power - 1, power, power + 1}) {
            const auto n = static_cast<std::int32_t>(v);
            pairs.insert(pairs.end(), {-n, n, 0, n, -n, 0, n, 2 * (n / 2) + 7});
        }
    }
    std::mt19937 rng(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same pairs in every run
    for (int i = 0; i < 20000; ++i) {
        pairs.push_back(static_cast<std::int32_t>(rng()));
    }
    for (const Layout layout : {Layout::report, Layout::table}) {
        EXPECT_EQ(answered(pairs, layout, true), answered(pairs, layout, false));
    }
}

}  // namespace
