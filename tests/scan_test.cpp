#include "scan.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cpu.hpp"
#include "fdio.hpp"
#include "isa.hpp"
#include "scan_sse2.hpp"
#include "support.hpp"
#include "window_shape.hpp"

namespace {

using rangestats::ByteSource;
using rangestats::ScanStatus;
using rangestats::testing::ChunkedSource;
using rangestats::testing::scan_pair;
using rangestats::testing::ScanResult;

// Serves a string in reads of at most `chunk` bytes, then end of input, or
// the error `fail_errno` if it is set.
ChunkedSource chunks(std::string data, std::size_t chunk = 4096, int fail_errno = 0) {
    return {std::move(data), [chunk] { return chunk; }, fail_errno};
}

ScanResult scan(ChunkedSource& src, std::size_t buffer_size = 64) {
    std::string buffer(buffer_size, '\0');
    return scan_pair(src.source(), buffer);
}

// Names each case of a table by its `name` field, so that test names stay
// readable and the same from build to build.
constexpr auto kByName = [](const auto& info) { return std::string(info.param.name); };

struct Accepted {
    const char* name;
    std::string input;
    std::int32_t a, b;
    std::string rest;  // what the scan leaves unconsumed
};

const Accepted kAccepted[] = {
    {"Plain", "1 10", 1, 10, ""},
    {"NewlineAfter", "1 10\n", 1, 10, "\n"},
    {"TwoLines", "1\n10\n", 1, 10, "\n"},
    {"EverySpaceByte", " \t\n\v\f\r1 \t\n\v\f\r10", 1, 10, ""},
    {"Crlf", "1\r\n10\r\n", 1, 10, "\r\n"},
    {"Signs", "+7 -7", 7, -7, ""},
    {"SignedZeros", "-0 +0", 0, 0, ""},
    {"Zeros", "00 -000", 0, 0, ""},
    {"TenDigits", "1000000000 -1000000000", 1000000000, -1000000000, ""},
    {"SevenDigitsThenAnInteger", "-1234567 89", -1234567, 89, ""},  // the 8th byte ends the first
    {"EightDigitsThenAnInteger", "12345678 9", 12345678, 9, ""},
    {"NineAndTenDigits", "123456789 1000000000", 123456789, 1000000000, ""},
    {"LeadingZeros", "0000000000000000000042 -00000000000000000002147483648", 42, -2147483648, ""},
    {"Extremes", "-2147483648 2147483647", -2147483648, 2147483647, ""},
    {"PlusTouching", "1+5", 1, 5, ""},
    {"MinusTouching", "1-5\n", 1, -5, "\n"},
    {"TrailingText", "1 10abc", 1, 10, "abc"},
    {"ThirdInteger", "1 10 20\n", 1, 10, " 20\n"},
    {"TrailingFraction", "3 4.5", 3, 4, ".5"},
    {"TrailingNul", "1 2" + std::string(1, '\0') + "x", 1, 2, std::string(1, '\0') + "x"},
    {"ColonAfterNine", "1 29:", 1, 29, ":"},  // ':' is the byte after '9'
};

class ScanAccepts : public ::testing::TestWithParam<Accepted> {};

// Every accepted form, with the bytes served all at once and one at a time
// (into the smallest buffer), so that every refill boundary is crossed.
TEST_P(ScanAccepts, ReadsTheValuesAndStopsAfterTheSecondInteger) {
    const Accepted& c = GetParam();
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}}) {
        ChunkedSource src = chunks(c.input, size);
        const ScanResult r = scan(src, size + 1);
        ASSERT_EQ(r.status, ScanStatus::ok) << "chunk " << size;
        EXPECT_EQ(r.a, c.a);
        EXPECT_EQ(r.b, c.b);
        EXPECT_EQ(c.input.substr(src.pos - r.unread), c.rest) << "chunk " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ScanAccepts, ::testing::ValuesIn(kAccepted), kByName);

struct Rejected {
    const char* name;
    std::string input;
    ScanStatus status;
    std::string text;  // the offending text shown to the user
};

const Rejected kRejected[] = {
    {"Empty", "", ScanStatus::end_of_input, ""},
    {"OnlyWhiteSpace", " \n\t\r\n", ScanStatus::end_of_input, ""},
    {"OneInteger", "5", ScanStatus::incomplete, ""},
    {"OneIntegerAndNewline", "5\n", ScanStatus::incomplete, ""},
    {"WordFirst", "abc 1", ScanStatus::not_integer, "abc"},
    {"WordSecond", "1 abc", ScanStatus::not_integer, "abc"},
    {"LoneSign", "- 1 2", ScanStatus::not_integer, "-"},
    {"SignAtEnd", "1 +", ScanStatus::not_integer, "+"},
    {"TwoSigns", "1 +-5", ScanStatus::not_integer, "+-5"},
    // Failing inside a word quotes the whole word, the first integer's digits too.
    {"Hex", "0x10", ScanStatus::not_integer, "0x10"},
    {"Fraction", "1.5 2", ScanStatus::not_integer, "1.5"},
    {"Comma", "1,2", ScanStatus::not_integer, "1,2"},
    {"ColonAfterDigit", "1: 2", ScanStatus::not_integer, "1:"},  // ':' is the byte after '9'
    {"Nul", std::string("1 \0 2", 5), ScanStatus::not_integer, "\\x00"},
    {"Delete", "1 \x7f", ScanStatus::not_integer, "\\x7f"},
    {"Utf8", "\xef\xbc\x91 2", ScanStatus::not_integer, "\\xef\\xbc\\x91"},
    {"WordOf24Bytes", "1 " + std::string(24, 'z'), ScanStatus::not_integer, std::string(24, 'z')},
    {"WordOf25Bytes", "1 " + std::string(25, 'z'), ScanStatus::not_integer, std::string(24, 'z') + "..."},
    {"LongWord", "1 " + std::string(100, 'z'), ScanStatus::not_integer, std::string(24, 'z') + "..."},
    {"JustAboveMax", "2147483648 0", ScanStatus::out_of_range, "2147483648"},
    {"JustBelowMin", "0 -2147483649", ScanStatus::out_of_range, "-2147483649"},
    {"ElevenDigits", "99999999999 1", ScanStatus::out_of_range, "99999999999"},
    {"TwoToThe32", "4294967296 1", ScanStatus::out_of_range, "4294967296"},
    {"PastTwoToThe64", "1 18446744073709551617", ScanStatus::out_of_range, "18446744073709551617"},
    {"Digits24", "1 " + std::string(24, '9'), ScanStatus::out_of_range, std::string(24, '9')},
    {"Digits25", "1 " + std::string(25, '9'), ScanStatus::out_of_range, std::string(24, '9') + "..."},
    {"LongNegative", "-" + std::string(100, '9') + " 1", ScanStatus::out_of_range,
     "-" + std::string(23, '9') + "..."},
};

class ScanRejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(ScanRejects, ReportsTheKindOfErrorAndTheText) {
    const Rejected& c = GetParam();
    ChunkedSource src = chunks(c.input);
    const ScanResult r = scan(src);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.text(), c.text);

    // Out-of-range digits are shown the same when they arrive a byte at a time.
    if (c.status == ScanStatus::out_of_range) {
        ChunkedSource bytewise = chunks(c.input, 1);
        const ScanResult rb = scan(bytewise, 2);
        EXPECT_EQ(rb.status, c.status);
        EXPECT_EQ(rb.text(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ScanRejects, ::testing::ValuesIn(kRejected), kByName);

// A word whose start was read in an earlier buffer is quoted from the bytes
// still at hand: nothing is read again or waited for to build a message.
TEST(Scan, QuotesTheWordFromTheBytesStillAtHand) {
    ChunkedSource halves = chunks("0x10", 2);  // "0x", then "10"
    const ScanResult r = scan(halves, 3);
    EXPECT_EQ(r.status, ScanStatus::not_integer);
    EXPECT_EQ(r.text(), "0x");

    ChunkedSource bytes = chunks("0x10", 1);  // "0" is gone when "x" arrives
    const ScanResult rb = scan(bytes, 2);
    EXPECT_EQ(rb.status, ScanStatus::not_integer);
    EXPECT_EQ(rb.text(), "x");
}

// The window readers of this processor: none, then each of its kernels'
// (SSE2's none again in a build without it).
std::vector<rangestats::WindowReader> window_readers() {
    std::vector<rangestats::WindowReader> all = {nullptr};
    for (const rangestats::Kernels& k : rangestats::testing::usable_kernels()) {
        all.push_back(k.windows);
    }
    return all;
}

// Every pair that a scanner with a buffer of `size` bytes, allocated to
// that size, reads from `input`, with room for all of them: the window
// readers go on from window to window up to the buffer's end.
std::vector<std::int32_t> pairs_read(const std::string& input, std::size_t size, rangestats::Pairs form,
                                     rangestats::WindowReader windows) {
    ChunkedSource src = chunks(input);
    std::vector<char> buffer(size);
    rangestats::Scanner s(src.source(), buffer, windows);
    std::vector<std::int32_t> got;
    std::vector<rangestats::Pair> room(input.size());
    for (;;) {  // as --all reads: whole pairs from windows where it can, else a pair at a time
        std::size_t n = s.read_common_pairs(form, room.data(), room.size());
        if (n == 0 && s.read_pair(form, room[0].a, room[0].b) == ScanStatus::ok) {
            n = 1;
        }
        if (n == 0) {
            break;
        }
        for (std::size_t i = 0; i < n; ++i) {
            got.insert(got.end(), {room[i].a, room[i].b});
        }
    }
    return got;
}

// The scanner looks at up to 64 bytes at once, but never past its buffer:
// pairs at every distance from the end of a buffer of every small size,
// where AddressSanitizer sees any byte past it. The buffers hold up to
// four windows, so that a window follows another at every distance from
// the end.
TEST(Scan, LooksNoFurtherThanItsBuffer) {
    const std::string pair = "1 2\n-34 567\n+8901234 -2147483648\n123456789 -1000000000\n";
    const std::string pairs = pair + pair + pair + pair;
    const std::vector<std::int32_t> once = {1, 2, -34, 567, 8901234, -2147483648, 123456789, -1000000000};
    std::vector<std::int32_t> want;
    for (int i = 0; i < 4; ++i) {
        want.insert(want.end(), once.begin(), once.end());
    }
    for (std::size_t size = 2; size <= 272; ++size) {
        std::string input;
        for (std::size_t skip = 0; skip < 40; ++skip, input += ' ') {
            for (const auto form : {rangestats::Pairs::by_line, rangestats::Pairs::free_form}) {
                for (const rangestats::WindowReader windows : window_readers()) {
                    EXPECT_EQ(pairs_read(input + pairs, size, form, windows), want)
                        << "buffer " << size << ", " << skip << " blanks first";
                }
            }
        }
    }
}

#ifdef RANGESTATS_SSE2
// What a window reader took from the bytes at p.
struct Taken {
    std::size_t n;
    std::vector<rangestats::Pair> pairs;
    unsigned used;
    unsigned last_word;
    unsigned lines;

    bool operator==(const Taken& o) const {
        return n == o.n && used == o.used && last_word == o.last_word && lines == o.lines &&
               std::equal(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(n), o.pairs.begin(),
                          [](const rangestats::Pair& x, const rangestats::Pair& y) {
                              return x.a == y.a && x.b == y.b;
                          });
    }
};

Taken take(rangestats::WindowReader windows, const std::string& text, std::size_t at, rangestats::Pairs form,
           std::size_t max) {
    Taken t{0, std::vector<rangestats::Pair>(max), 0, 0, 0};
    rangestats::Window w;
    t.n = windows(text.data() + at, text.size() - at, form, t.pairs.data(), max, w);
    t.used = w.used;
    t.last_word = w.last_word;
    t.lines = w.lines;
    return t;
}

// Random text of lines in the usual shape and of the shapes around it
// (signs, eleven digits, out of range, blank lines, CR LF, three numbers,
// stray bytes, four numbers before a blank line), after 16 blanks.
std::string window_text() {
    const char* const pieces[] = {"1",          "-7",          "+42",         "2147483647", "-2147483648",
                                  "2147483648", "-2147483649", "12345678901", "0000000001", "00000000042",
                                  "-",          ":",           "x",           "9"};
    const char* const gaps[] = {" ", "  ", "\t", "\n", "\r\n", " \n", "\n\n", "-"};
    std::mt19937 rng(5);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same text in every run
    std::string text(16, ' ');
    while (text.size() < 20000) {
        if (rng() % 16 == 0) {
            text += "1 2 3 4\n\n";
            continue;
        }
        const bool usual = rng() % 4 != 0;
        text += usual ? std::to_string(static_cast<std::int32_t>(rng())) : pieces[rng() % std::size(pieces)];
        text += usual ? " " : gaps[rng() % std::size(gaps)];
        text += usual ? std::to_string(static_cast<std::int32_t>(rng())) : pieces[rng() % std::size(pieces)];
        text += usual || rng() % 2 == 0 ? "\n" : gaps[rng() % std::size(gaps)];
    }
    return text;
}

// What the SSE2 reader took, its count of the line ends among the bytes
// taken checked against those bytes.
Taken take_sse2(const std::string& text, std::size_t at, rangestats::Pairs form, std::size_t max) {
    Taken t = take(rangestats::read_windows_sse2, text, at, form, max);
    const auto from = text.begin() + static_cast<std::ptrdiff_t>(at);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(t.lines), std::count(from, from + t.used, '\n')) << "at " << at;
    return t;
}

// Whether `windows` takes, from every start in `text`, the pairs the SSE2
// reader takes, one by line and free-form, with room for 1, 3 or 1000, and
// counts the line ends among the bytes taken as it does.
void expect_windows_as_sse2(rangestats::WindowReader windows, const std::string& text,
                            std::string_view name) {
    for (std::size_t at = 16; at + 64 <= text.size(); ++at) {
        for (const auto form : {rangestats::Pairs::by_line, rangestats::Pairs::free_form}) {
            for (const std::size_t max : {1U, 3U, 1000U}) {
                ASSERT_EQ(take(windows, text, at, form, max), take_sse2(text, at, form, max))
                    << name << " at " << at
                    << (form == rangestats::Pairs::by_line ? " by line" : " free-form") << ", max " << max;
            }
        }
    }
}

// That text read from every place by both window readers, both ways, with
// room for one pair, three or all: the AVX-512 and AVX2 readers take
// exactly the pairs the SSE2 one takes, and stop at the same byte.
TEST(Scan, FastWindowsTakeWhatSse2Takes) {
    if (rangestats::testing::fast_kernels().empty()) {
        GTEST_SKIP() << "neither AVX-512 nor AVX2 here";
    }
    const std::string text = window_text();
    for (const rangestats::Kernels& k : rangestats::testing::fast_kernels()) {
        expect_windows_as_sse2(k.windows, text, k.name);
    }
}

// The masks of a window of 64 bytes: `text`, then blanks.
rangestats::ByteMasks masks_of(std::string text) {
    text.resize(64, ' ');
    rangestats::ByteMasks m{};
    for (unsigned i = 0; i < 64; ++i) {
        const char c = text[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        m.digits |= c >= '0' && c <= '9' ? bit : 0;
        m.spaces |= c == ' ' || (c >= '\t' && c <= '\r') ? bit : 0;
        m.minus |= c == '-' ? bit : 0;
        m.signs |= c == '-' || c == '+' ? bit : 0;
        m.line_ends |= c == '\n' ? bit : 0;
    }
    return m;
}

// Whether `window` has the usual shape with two pairs, the last digit
// before byte `used`, by line and free-form.
void expect_two_pairs(const std::string& window, std::size_t used) {
    SCOPED_TRACE(::testing::PrintToString(window));
    const rangestats::ByteMasks m = masks_of(window);
    const rangestats::Shape by_line = rangestats::window_shape<rangestats::Pairs::by_line>(m, 1000);
    EXPECT_EQ(by_line.pairs, 2U);
    EXPECT_EQ(by_line.used, used);
    EXPECT_EQ(rangestats::window_shape<rangestats::Pairs::free_form>(m, 1000).pairs, 2U);
}

// Where a window starts after the last pair taken, the white space before
// its first word (the rest of that pair's line, CR LF or trailing blanks
// included, and blank lines) ends no line of a pair, and a blank line
// holds none: such windows keep the usual shape, so that files with CR LF
// line ends or blank lines are read a window at a time by the fast
// readers, as files with LF alone are.
TEST(Scan, WindowsAfterTheRestOfALineKeepTheUsualShape) {
    for (const std::string start : {"", "\n", "\r\n", " \t\n", "\r\n\r\n"}) {
        for (const std::string end : {"\n", "\r\n", " \n", "\n\n", "\r\n \r\n"}) {
            std::string window = start;
            window += "-12 34";
            window += end;
            window += "5 +6";
            const std::size_t used = window.size();
            window += end;
            expect_two_pairs(window, used);
        }
    }
}

// Free-form, the pairs stand on lines as they will: the usual shape takes
// every whole pair, up to the last number with white space after it inside
// the window, and by line such windows are left to read_window.
TEST(Scan, FreeFormWindowsTakeWholePairsAcrossLines) {
    struct Case {
        std::string text;
        std::size_t pairs;
        unsigned used;
    };
    const Case cases[] = {
        {"1 2 3 4\n5 6\n", 3, 11},
        {"-1 +2 3\r\n4 5", 2, 10},
        {"7 8 9" + std::string(58, ' ') + "5", 1, 3},  // the last number cut by the window's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        const rangestats::ByteMasks m = masks_of(c.text);
        const rangestats::Shape free_form = rangestats::window_shape<rangestats::Pairs::free_form>(m, 1000);
        EXPECT_EQ(free_form.pairs, c.pairs);
        EXPECT_EQ(free_form.used, c.used);
        EXPECT_EQ(rangestats::window_shape<rangestats::Pairs::by_line>(m, 1000).pairs, 0U);
    }
}

#endif

// Each kernels' line ends counted (SSE2's 16 bytes at a time) as the plain
// loop counts them: every start and length around the vectors and the
// 255-vector blocks.
TEST(Scan, CountsLineEndsAsThePlainLoopDoes) {
    std::string text;
    std::mt19937 rng(3);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same text in every run
    for (int i = 0; i < 5000; ++i) {
        text += rng() % 3 == 0 ? '\n' : 'x';
    }
    for (const std::size_t from : {0U, 1U, 15U}) {
        for (const std::size_t n : {0U, 1U, 15U, 16U, 17U, 255U * 16 - 1, 255U * 16, 255U * 16 + 1, 4900U}) {
            for (const rangestats::Kernels& k : rangestats::testing::usable_kernels()) {
                EXPECT_EQ(k.count_lines(text.data() + from, n),
                          rangestats::count_lines_plain(text.data() + from, n))
                    << k.name << " " << from << " +" << n;
            }
        }
    }
}

struct Operand {
    const char* name;
    std::string text;
    ScanStatus status;
    std::int32_t value;
};

const Operand kOperands[] = {
    {"Plain", "42", ScanStatus::ok, 42},
    {"Negative", "-5", ScanStatus::ok, -5},
    {"Plus", "+5", ScanStatus::ok, 5},
    {"LeadingZeros", "-0002147483648", ScanStatus::ok, -2147483648},
    {"Max", "2147483647", ScanStatus::ok, 2147483647},
    {"Empty", "", ScanStatus::not_integer, 0},
    {"LoneSign", "-", ScanStatus::not_integer, 0},
    {"TrailingText", "1x", ScanStatus::not_integer, 0},
    {"LeadingSpace", " 5", ScanStatus::not_integer, 0},
    {"TrailingSpace", "5 ", ScanStatus::not_integer, 0},
    {"Hex", "0x10", ScanStatus::not_integer, 0},
    {"Fraction", "1.5", ScanStatus::not_integer, 0},
    {"TwoIntegers", "1+5", ScanStatus::not_integer, 0},
    {"TwoSigns", "+-5", ScanStatus::not_integer, 0},
    {"TooLargeThenText", "99999999999x", ScanStatus::not_integer, 0},
    {"AboveMax", "2147483648", ScanStatus::out_of_range, 0},
    {"BelowMin", "-2147483649", ScanStatus::out_of_range, 0},
    {"LongZeros", std::string(200, '0') + "7", ScanStatus::ok, 7},
};

class ParseInt : public ::testing::TestWithParam<Operand> {};

TEST_P(ParseInt, TakesOnlyAWholeIntegerInRange) {
    const Operand& c = GetParam();
    std::int32_t value = 0;
    EXPECT_EQ(rangestats::parse_int(c.text, value), c.status);
    if (c.status == ScanStatus::ok) {
        EXPECT_EQ(value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Operands, ParseInt, ::testing::ValuesIn(kOperands), kByName);

TEST(Scan, ReportsAReadErrorWithItsErrno) {
    for (const char* input : {"", "12", "12 ", "12 34", "-"}) {
        ChunkedSource src = chunks(input, 4096, EISDIR);
        const ScanResult r = scan(src);
        EXPECT_EQ(r.status, ScanStatus::read_error) << '"' << input << '"';
        EXPECT_EQ(r.error, EISDIR);
    }
}

// How reading pairs from `input`, then a failing read (EIO), ends: the
// status that stopped it, the pairs taken before, and the errno kept.
struct ReadEnd {
    ScanStatus status;
    int pairs;
    int error;
};

ReadEnd read_until_failure(rangestats::Pairs form, const std::string& input, std::size_t size) {
    ChunkedSource src = chunks(input, 4096, EIO);
    std::vector<char> buffer(size);
    rangestats::Scanner s(src.source(), buffer);
    ReadEnd end{ScanStatus::ok, 0, 0};
    std::int32_t a = 0;
    std::int32_t b = 0;
    while ((end.status = s.read_pair(form, a, b)) == ScanStatus::ok) {
        ++end.pairs;
    }
    end.error = s.error();
    return end;
}

// A read that fails before the pair is known to have ended: by line, before
// the line end; free-form, before the byte after the second integer. The
// pair is not taken, whatever came before it.
TEST(Scan, ReportsAReadErrorInTheMiddleOfALine) {
    const struct {
        const char* input;
        rangestats::Pairs form;
        int pairs;  // taken before the failure
    } cases[] = {
        {"1 2", rangestats::Pairs::by_line, 0},   {"1 2 ", rangestats::Pairs::by_line, 0},
        {"1 2\r", rangestats::Pairs::by_line, 0}, {"5 6\n1 2 ", rangestats::Pairs::by_line, 1},
        {"1 2", rangestats::Pairs::free_form, 0}, {"5 6\n1 2", rangestats::Pairs::free_form, 1},
    };
    for (const auto& c : cases) {
        for (const std::size_t size : {std::size_t{5}, std::size_t{4096}}) {
            const ReadEnd end = read_until_failure(c.form, c.input, size);
            EXPECT_EQ(std::tie(end.status, end.pairs, end.error),
                      std::tuple(ScanStatus::read_error, c.pairs, EIO))
                << '"' << c.input << "\", buffer " << size;
        }
    }
}

// Reading ends as soon as the second integer is known to have ended: a
// source that would block after "1 10\n" is never asked again.
TEST(Scan, ReadsNoFurtherThanTheByteAfterThePair) {
    ChunkedSource src = chunks("1 10\n", 5, EWOULDBLOCK);
    const ScanResult r = scan(src);
    EXPECT_EQ(r.status, ScanStatus::ok);
    EXPECT_EQ(src.reads, 1);

    ChunkedSource split = chunks("1 10\n", 4, EWOULDBLOCK);  // "1 10" then "\n"
    EXPECT_EQ(scan(split).status, ScanStatus::ok);
    EXPECT_EQ(split.reads, 2);
}

// A failing scan shows only what it already read, and reads no more for it.
TEST(Scan, ShowsOnlyTheBytesAlreadyRead) {
    ChunkedSource src = chunks("1 abcdef", 5, EWOULDBLOCK);  // "1 abc", then would block
    const ScanResult r = scan(src);
    EXPECT_EQ(r.status, ScanStatus::not_integer);
    EXPECT_EQ(r.text(), "abc");
    EXPECT_EQ(src.reads, 1);
}

#ifndef _WIN32  // signals that interrupt a call
void on_alarm(int /*unused*/) {}

// Keeps SIGALRM off a helper thread, so that it interrupts the call under test.
void block_alarm() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Installs a handler without SA_RESTART, so that a blocked read or write
// returns EINTR when the timer fires.
class Interrupted : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction sa {};
        sa.sa_handler = on_alarm;
        sigemptyset(&sa.sa_mask);
        ASSERT_EQ(sigaction(SIGALRM, &sa, &old_), 0);
        ASSERT_EQ(pipe(fds_), 0);
    }
    void TearDown() override {
        ualarm(0, 0);
        sigaction(SIGALRM, &old_, nullptr);
        close(fds_[0]);
        close(fds_[1]);
    }
    struct sigaction old_ {};
    int fds_[2]{};
};

TEST_F(Interrupted, ReadIsRetried) {
    ualarm(20000, 20000);  // interrupts the read every 20 ms until data comes
    std::thread writer([fd = fds_[1]] {
        block_alarm();
        usleep(200000);
        ASSERT_EQ(write(fd, "7 8\n", 4), 4);
    });
    char buf[16];
    const std::ptrdiff_t n = rangestats::read_fd(&fds_[0], buf, sizeof buf);
    writer.join();
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(buf, 4), "7 8\n");
}

TEST_F(Interrupted, WriteIsResumedAfterShortAndInterruptedWrites) {
    // More than a pipe holds, so the write blocks and is interrupted part way;
    // no two neighbouring blocks alike, so a resend from the wrong place shows.
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i % 251);
    }
    std::string got;
    std::thread reader([&got, fd = fds_[0]] {
        block_alarm();
        usleep(200000);
        char buf[65536];
        for (std::ptrdiff_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
            got.append(buf, static_cast<std::size_t>(n));
        }
    });
    ualarm(20000, 20000);
    const bool ok = rangestats::write_all(fds_[1], data.data(), data.size());
    ualarm(0, 0);
    close(fds_[1]);
    fds_[1] = -1;
    reader.join();
    EXPECT_TRUE(ok) << std::strerror(errno);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "the bytes differ from offset "
                             << std::mismatch(got.begin(), got.end(), data.begin(), data.end()).first -
                                    got.begin();
}

#endif

}  // namespace
