// End-to-end tests: the built binary, run by /bin/sh through real pipes and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cpu.hpp"
#include "fdio.hpp"
#include "format.hpp"
#include "records_sse2.hpp"
#include "support.hpp"

// The sanitizer runtimes reserve more address space, and take more memory,
// than the limits of some tests allow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RANGESTATS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RANGESTATS_SANITIZED 1
#endif
#endif

namespace {

struct Outcome {
    int status;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each test gets a scratch directory; scripts run in it, with $RS naming the
// binary, and their stdout and stderr are captured in files.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rangestats-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("RS", RANGESTATS_BIN, 1);
        setenv("COMPLETION", RANGESTATS_COMPLETION, 1);
    }
    void TearDown() override {
        // NOLINTNEXTLINE(cert-env33-c): these tests run the program the way a shell user does
        EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    void write_file(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
    }

    // Runs the script under a time limit and a file-size limit, so that a
    // runaway (an endless answer, a hang) fails fast and small.
    Outcome sh(const std::string& script) const {
        write_file("script.sh", script);
        const std::string cmd =
            "cd '" + dir_ + "' && ulimit -f 102400 && timeout -k 5 120 bash ./script.sh >stdout 2>stderr";
        const int w = std::system(cmd.c_str());  // NOLINT(cert-env33-c): as above
        const int status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
        return {status, slurp(dir_ + "/stdout"), slurp(dir_ + "/stderr")};
    }

    // Runs the binary with `input` on a pipe.
    Outcome with_input(const std::string& input) const {
        write_file("input", input);
        return sh("cat input | \"$RS\"");
    }

    std::string dir_;
};

struct Case {
    const char* name;
    std::string input;
    std::string out;
};

constexpr auto kByName = [](const auto& info) { return std::string(info.param.name); };

class CliAnswers : public Cli, public ::testing::WithParamInterface<Case> {};

TEST_P(CliAnswers, PrintsTheReportAndSucceeds) {
    const Outcome r = with_input(GetParam().input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, "");
}

// The reference table, as a user types it.
std::vector<Case> reference_cases() {
    std::vector<Case> cases;
    cases.reserve(rangestats::testing::kReference.size());
    for (const auto& row : rangestats::testing::kReference) {
        cases.push_back({row.name, std::to_string(row.a) + " " + std::to_string(row.b) + "\n",
                         rangestats::testing::report_of(row.want)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CliAnswers, ::testing::ValuesIn(reference_cases()), kByName);

INSTANTIATE_TEST_SUITE_P(Forms, CliAnswers,
                         ::testing::Values(Case{"TwoLines", "1\n10", "5 5 3\n5\n"},
                                           Case{"Blanks", "\t 1 \t\t 10 ", "5 5 3\n5\n"},
                                           Case{"Crlf", "1\r\n10\r\n", "5 5 3\n5\n"},
                                           Case{"TrailingText", "1 10abc", "5 5 3\n5\n"},
                                           Case{"TrailingColon", "1 2:", "1 1 0\n1\n"},
                                           Case{"SignTouching", "1+5", "2 3 1\n3\n"},
                                           Case{"ZerosAndSigns", "+00001 -0\n", "0 0 0\n0\n"}),
                         kByName);

class CliRejects : public Cli, public ::testing::WithParamInterface<Case> {};

TEST_P(CliRejects, SaysWhatIsWrongOnStderrAndFails) {
    const Outcome r = with_input(GetParam().input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, CliRejects,
    ::testing::Values(
        Case{"Empty", "", "rangestats: expected two integers, found end of input\n"},
        Case{"OnlyWhiteSpace", "  \n\n", "rangestats: expected two integers, found end of input\n"},
        Case{"OneInteger", "42\n", "rangestats: expected two integers, found end of input\n"},
        Case{"EndsAfterADigit", "5", "rangestats: expected two integers, found end of input\n"},
        Case{"Words", "one two\n", "rangestats: not an integer: 'one'\n"},
        Case{"LoneSign", "1 -\n", "rangestats: not an integer: '-'\n"},
        Case{"ColonAfterDigit", "1: 2\n", "rangestats: not an integer: '1:'\n"},
        Case{"Hex", "0x10 5\n", "rangestats: not an integer: '0x10'\n"},
        Case{"Fraction", "1.5 2\n",
             "rangestats: not an integer: '1.5' (a decimal point: only integers are read)\n"},
        Case{"Nul", std::string("\0 1 2", 5), "rangestats: not an integer: '\\x00'\n"},
        Case{"LongWord", "1 " + std::string(1000, 'q'),
             "rangestats: not an integer: '" + std::string(24, 'q') + "...'\n"},
        Case{"AboveMax", "2147483648 1\n",
             "rangestats: out of range: '2147483648' (must be from -2147483648 to 2147483647)\n"},
        Case{"BelowMin", "1 -2147483649\n",
             "rangestats: out of range: '-2147483649' (must be from -2147483648 to 2147483647)\n"},
        Case{"ElevenDigits", "99999999999 1\n",
             "rangestats: out of range: '99999999999' (must be from -2147483648 to 2147483647)\n"}),
    kByName);

constexpr const char* kHint = "Try 'rangestats --help' for more information.\n";
constexpr const char* kRange = "' (must be from -2147483648 to 2147483647)\n";

struct Args {
    const char* name;
    std::string args;  // as typed after the program's name
    int status;
    std::string out;             // expected stdout, exactly
    std::string err;             // expected stderr, exactly
    bool out_is_prefix = false;  // for the help text, whose wording is free
};

// The command line, with a writer holding stdin open: with operands or an
// option that answers on its own, stdin is never read, so a run that waited
// for it would be stopped by the timeout instead.
class CliArgs : public Cli, public ::testing::WithParamInterface<Args> {};

TEST_P(CliArgs, AnswersAtOnceWithoutReadingStdin) {
    const Args& c = GetParam();
    const Outcome r = sh("mkfifo fifo && exec 3<>fifo && timeout 10 \"$RS\" " + c.args + " <fifo");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(c.out_is_prefix ? r.out.substr(0, c.out.size()) : r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Operands, CliArgs,
    ::testing::Values(
        Args{"OnePair", "1 10", 0, "5 5 3\n5\n", ""}, Args{"NegativeFirst", "-5 5", 0, "5 6 2\n6\n", ""},
        Args{"Extremes", "-2147483648 2147483647", 0, "2147483648 2147483648 1227133512\n2147483648\n", ""},
        Args{"SeveralPairs", "1 10 -21 21 5 4", 0, "5 5 3\n5\n21 22 12\n22\n0 0 0\n0\n", ""},
        Args{"SignsAndZeros", "+0010 -0", 0, "0 0 0\n0\n", ""},
        Args{"AfterDoubleDash", "-- -6 -1", 0, "3 3 2\n3\n", ""},
        Args{"OptionsEndAtDoubleDash", "-- 1 --help", 1, "", "rangestats: not an integer: '--help'\n"},
        Args{"TrailingText", "1x 2", 1, "", "rangestats: not an integer: '1x'\n"},
        Args{"LeadingSpace", "1 ' 5'", 1, "", "rangestats: not an integer: ' 5'\n"},
        Args{"DotFileName", ".txt 5", 1, "",
             "rangestats: not an integer: '.txt' (to read pairs from a file: rangestats --all .txt)\n"},
        Args{"TrailingSpace", "'5 ' 1", 1, "", "rangestats: not an integer: '5 '\n"},
        Args{"Tab", "1 '\t5'", 1, "", "rangestats: not an integer: '\\x095'\n"},
        Args{"EmptyString", "1 ''", 1, "", "rangestats: not an integer: ''\n"},
        Args{"Hex", "0x10 1", 1, "", "rangestats: not an integer: '0x10'\n"},
        Args{"Fraction", "1.5 2", 1, "",
             "rangestats: not an integer: '1.5' (a decimal point: only integers are read)\n"},
        Args{"Exponent", "1 1E+09", 1, "",
             "rangestats: not an integer: '1E+09' (an exponent: write the integer in full)\n"},
        Args{"NoBreakSpace", "$'\\xc2\\xa0'1 2", 1, "",
             "rangestats: not an integer: '\\xc2\\xa01' (U+00A0, the no-break space, is not white space)\n"},
        Args{"LoneMinus", "- 2", 1, "", "rangestats: not an integer: '-'\n"},
        Args{"AboveMax", "2147483648 0", 1, "",
             std::string("rangestats: out of range: '2147483648") + kRange},
        Args{"BelowMin", "0 -2147483649", 1, "",
             std::string("rangestats: out of range: '-2147483649") + kRange},
        // Every operand is checked before anything is written.
        Args{"BadLastPair", "1 10 3 x", 1, "", "rangestats: not an integer: 'x'\n"}),
    kByName);

INSTANTIATE_TEST_SUITE_P(
    Options, CliArgs,
    ::testing::Values(
        Args{"Version", "--version", 0, "rangestats " RANGESTATS_VERSION "\n", ""},
        Args{"ShortVersion", "-V", 0, "rangestats " RANGESTATS_VERSION "\n", ""},
        Args{"FreeFormWithoutAll", "--free-form 1 10", 2, "",
             std::string(
                 "rangestats: option '--free-form' says how --all reads its pairs: use it with --all\n") +
                 kHint},
        Args{"DebugWithoutAll", "--debug 1 10", 2, "",
             std::string("rangestats: option '--debug' says how --all ran: use it with --all\n") + kHint},
        Args{"ProgressWithoutAll", "--no-progress 1 10", 2, "",
             std::string("rangestats: options --progress and --no-progress say how --all shows its progress: "
                         "use them with --all\n") +
                 kHint},
        Args{"KeepGoingWithoutAll", "-k 1 10", 2, "",
             std::string("rangestats: option '--keep-going' goes on past the bad lines of --all: use it with "
                         "--all\n") +
                 kHint},
        Args{"NoHeaderWithoutCsv", "--all --no-header", 2, "",
             std::string(
                 "rangestats: option '--no-header' leaves out the header of --csv: use it with --csv\n") +
                 kHint},
        Args{"LineNumbersWithoutATable", "-a -n", 2, "",
             std::string(
                 "rangestats: option '--line-number' starts each row of --all --table or --csv with its "
                 "line: use it with them\n") +
                 kHint},
        Args{"FromCsvWithoutAll", "--from-csv 1 2", 2, "",
             std::string(
                 "rangestats: options --from-csv, --from-tsv, -d and -f say how --all reads its files: "
                 "use them with --all\n") +
                 kHint},
        Args{"DelimiterWithoutValue", "-a -d", 2, "",
             std::string("rangestats: option '--delimiter' needs a value\n") + kHint},
        Args{"DelimiterOfTwoBytes", "-a --delimiter=ab", 2, "",
             std::string("rangestats: the delimiter is one character (not a quote or a line end), \\t, or a "
                         "name: tab, comma, "
                         "semicolon, pipe, space: 'ab'\n") +
                 kHint},
        Args{"OneField", "-a --fields start", 2, "",
             std::string("rangestats: --fields names two columns, as A,B: 'start'\n") + kHint},
        Args{"FreeFormCsv", "-a --free-form --from-csv", 2, "",
             std::string("rangestats: option '--free-form' reads pairs of integers, not CSV or TSV\n") +
                 kHint},
        Args{"VersionAbbreviated", "--vers", 0, "rangestats " RANGESTATS_VERSION "\n", ""},
        Args{"HelpBeforeOperands", "--help 1 2", 0, "Usage: rangestats", "", true},
        Args{"ShortHelp", "-h", 0, "Usage: rangestats", "", true},
        Args{"HelpJoinedBeforeAll", "-ha", 0, "Usage: rangestats", "", true},
        Args{"HelpAbbreviated", "--he", 0, "Usage: rangestats", "", true},
        Args{"UnknownShort", "-x", 2, "", std::string("rangestats: invalid option -- 'x'\n") + kHint},
        Args{"UnknownLong", "--bogus", 2, "",
             std::string("rangestats: unrecognized option '--bogus'\n") + kHint},
        Args{"Ambiguous", "--d", 2, "",
             std::string("rangestats: option '--d' is ambiguous; possibilities: '--debug' '--delimiter'\n") +
                 kHint},
        Args{"Misspelt", "--tabel", 2, "",
             std::string("rangestats: unrecognized option '--tabel' (did you mean '--table'?)\n") + kHint},
        Args{"MisspeltWithAValue", "-a --feilds=a,b", 2, "",
             std::string("rangestats: unrecognized option '--feilds=a,b' (did you mean '--fields'?)\n") +
                 kHint},
        Args{"EmptyLongName", "--=x", 2, "", std::string("rangestats: unrecognized option '--=x'\n") + kHint},
        Args{"VeryLongName", "--" + std::string(600, 'y'), 2, "",
             "rangestats: unrecognized option '--" + std::string(600, 'y') + "'\n" + kHint},
        Args{"LongWithArgument", "--all=yes", 2, "",
             std::string("rangestats: option '--all' takes no argument\n") + kHint},
        Args{"OddOperands", "1 10 5", 2, "",
             std::string("rangestats: odd number of operands: ranges are given as pairs A B\n") + kHint},
        Args{"OneOperand", "-5", 2, "",
             std::string("rangestats: odd number of operands: ranges are given as pairs A B\n") + kHint},
        // A word that is not an integer is reported before the count of operands.
        Args{"BadOperandBeforeOddCount", "x 1 2", 1, "", "rangestats: not an integer: 'x'\n"}),
    kByName);

TEST_F(Cli, HelpNamesEveryOption) {
    const Outcome r = sh("\"$RS\" --help");
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"-a, --all", "-k, --keep-going", "-n, --line-number", "--free-form", "--from-csv", "--from-tsv",
          "-d, --delimiter", "-f, --fields", "-H, --unnamed-columns", "-t, --table", "--csv", "--no-header",
          "--debug", "--mid-file", "-h, --help", "-V, --version", "RANGESTATS_NO_AVX512", "RANGESTATS_SIMD",
          "FILE"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

struct StreamRun {
    const char* name;
    std::string input;
    int status;
    std::string out;
    std::string err;
    const char* options = "--all";
};

class CliAll : public Cli, public ::testing::WithParamInterface<StreamRun> {};

// With each set of kernels that the processor has, RANGESTATS_SIMD naming
// it; and RANGESTATS_NO_AVX512, which takes the next below AVX-512.
const std::vector<std::string> kFormatters = [] {
    std::vector<std::string> all = rangestats::testing::kernel_exports();
    all.emplace_back("export RANGESTATS_NO_AVX512=1\n");
    return all;
}();

TEST_P(CliAll, AnswersEveryPairThenReportsWhatStoppedIt) {
    const StreamRun& c = GetParam();
    write_file("input", c.input);
    for (const std::string& formatter : kFormatters) {
        const Outcome r = sh(formatter + "cat input | \"$RS\" " + c.options);
        EXPECT_EQ(r.status, c.status) << formatter;
        EXPECT_EQ(r.out, c.out) << formatter;
        EXPECT_EQ(r.err, c.err) << formatter;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CliAll,
    ::testing::Values(
        StreamRun{"Pairs", "1 10\n-21 21\n5 4\n", 0, "5 5 3\n5\n21 22 12\n22\n0 0 0\n0\n", ""},
        StreamRun{"Empty", "", 0, "", ""}, StreamRun{"OnlyWhiteSpace", " \r\n\t\n", 0, "", ""},
        StreamRun{"Crlf", "1 10\r\n-5 5\r\n", 0, "5 5 3\n5\n5 6 2\n6\n", ""},
        StreamRun{"BadWordOnLine3", "1 10\n-21 21\n6 x\n", 1, "5 5 3\n5\n21 22 12\n22\n",
                  "rangestats: line 3: not an integer: 'x'\n"},
        StreamRun{
            "OutOfRangeOnLine2", "1 10\n2147483648 1\n", 1, "5 5 3\n5\n",
            "rangestats: line 2: out of range: '2147483648' (must be from -2147483648 to 2147483647)\n"},
        // One pair a line: a line with less or more is an error, and nothing of it is answered.
        StreamRun{"OneIntegerOnALine", "1 10\n5\n7 9\n", 1, "5 5 3\n5\n",
                  "rangestats: line 2: expected two integers, found one on the line (--free-form reads pairs "
                  "across lines)\n"},
        StreamRun{
            "ThreeIntegersOnALine", "1 10\n3 4 8\n", 1, "5 5 3\n5\n",
            "rangestats: line 2: more after the pair: '8' (one pair a line; --free-form reads several)\n"},
        StreamRun{"TextAfterAPair", "1 10abc", 1, "", "rangestats: line 1: not an integer: '10abc'\n"},
        StreamRun{
            "TwoPairsOnALine", "1 10-5 5\r\n", 1, "",
            "rangestats: line 1: more after the pair: '-5' (one pair a line; --free-form reads several)\n"},
        // A range written with a dash is not the pair 10 and -20.
        StreamRun{
            "RangeWithADash", "1 10\n10-20\n", 1, "5 5 3\n5\n",
            "rangestats: line 2: not an integer: '10-20' (a range is written with white space between its "
            "ends: 10 20)\n"},
        StreamRun{
            "NegativeRangeWithADash", "-5--3 \n", 1, "",
            "rangestats: line 1: not an integer: '-5--3' (a range is written with white space between its "
            "ends: -5 -3)\n"},
        StreamRun{"FreeFormSignTouching", "10-20\n", 0, "0 0 0\n0\n", "", "--all --free-form"},
        // --free-form is suggested only where it would read the whole line.
        StreamRun{
            "FourIntegers", "1 10 5 5\n", 1, "",
            "rangestats: line 1: more after the pair: '5' (one pair a line; --free-form reads several)\n"},
        StreamRun{"DigitGroupsWithBlanks", "1 000 5 000\n", 1, "",
                  "rangestats: line 1: more after the pair: '5'\n"},
        StreamRun{"DateAndText", "2024-01-01 a 1 10 ok\n", 1, "",
                  "rangestats: line 1: not an integer: '2024-01-01'\n"},
        StreamRun{"IntegersThenText", "3 4 5 x\n", 1, "", "rangestats: line 1: more after the pair: '5'\n"},
        StreamRun{
            "SecondIntegerInDigitGroups", "1 1,000\n", 1, "",
            "rangestats: line 1: more after the pair: ',000' (digit-group separators are not read: write "
            "1000)\n"},
        StreamRun{"DigitGroups", "1 10\n1,000 5000\n", 1, "5 5 3\n5\n",
                  "rangestats: line 2: not an integer: '1,000' (digit-group separators are not read: write "
                  "1000)\n"},
        StreamRun{"NegativeDigitGroups", "-12,345,678 0\n", 1, "",
                  "rangestats: line 1: not an integer: '-12,345,678' (digit-group separators are not read: "
                  "write -12345678)\n"},
        StreamRun{"CommaBetweenThePair", "1,10\n", 1, "",
                  "rangestats: line 1: not an integer: '1,10' (numbers are separated by white space)\n"},
        StreamRun{
            "Header", "start,end\n1 10\n", 1, "",
            "rangestats: line 1: not an integer: 'start,end' (a header line? this reads the file: rangestats "
            "--all --from-csv FILE)\n"},
        StreamRun{"HeaderOfTwoWords", "a b\n1 10\n", 1, "",
                  "rangestats: line 1: not an integer: 'a' (a header line? skip it: tail -n +2 FILE | "
                  "rangestats --all)\n"},
        StreamRun{"LettersAfterTheFirstLine", "1 10\na b\n", 1, "5 5 3\n5\n",
                  "rangestats: line 2: not an integer: 'a'\n"},
        // Free-form: pairs across lines and several on a line, as before the line rule.
        StreamRun{"FreeForm", "1\n10 -5 5 6\n9", 0, "5 5 3\n5\n5 6 2\n6\n2 2 2\n2\n", "",
                  "--all --free-form"},
        StreamRun{"FreeFormSignsTouching", "1 10-5 5\r\n", 0, "5 5 3\n5\n5 6 2\n6\n", "",
                  "--all --free-form"},
        StreamRun{"FreeFormTextAfterAPair", "1 10abc", 1, "5 5 3\n5\n",
                  "rangestats: line 1: not an integer: 'abc'\n", "--all --free-form"},
        StreamRun{"FreeFormEndsInsideAPair", "1 10\n5\n", 1, "5 5 3\n5\n",
                  "rangestats: line 2: expected two integers, found end of input\n", "--all --free-form"},
        // The last line, without a line end, is a line like any other.
        StreamRun{"OneIntegerWithoutLineEnd", "5", 1, "",
                  "rangestats: line 1: expected two integers, found one on the line (--free-form reads pairs "
                  "across lines)\n"},
        StreamRun{"EndsInsideAPairWithoutLineEnd", "1 10\n5", 1, "5 5 3\n5\n",
                  "rangestats: line 2: expected two integers, found one on the line (--free-form reads pairs "
                  "across lines)\n"}),
    kByName);

// Files as producers really write them, read from a file and from a pipe
// on each path: the answers, and for a failure its message, where "@"
// before a digit stands for "line " from a pipe and "x.csv:" from the
// file, and "#" for FILE and x.csv.
struct Export {
    const char* name;
    std::string bytes;
    const char* options;
    int status;
    std::string out;
    std::string err;
};

class CliExports : public Cli, public ::testing::WithParamInterface<Export> {};

std::string placed(std::string text, bool piped) {
    for (const auto& [mark, piped_text, file_text] :
         {std::tuple{'@', "line ", "x.csv:"}, {'#', "FILE", "x.csv"}}) {
        const std::string with = piped ? piped_text : file_text;
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            if (mark == '#' ||
                (at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])) != 0)) {
                text.replace(at, 1, with);
            }
        }
    }
    return text;
}

TEST_P(CliExports, AnswersAsTheUtf8TextWouldBe) {
    const Export& c = GetParam();
    write_file("x.csv", c.bytes);
    for (const std::string& formatter : kFormatters) {
        const std::string from_file = std::string(formatter) + "\"$RS\" " + c.options + " x.csv";
        const std::string from_pipe = std::string(formatter) + "cat x.csv | \"$RS\" " + c.options;
        for (const auto& [script, piped] : {std::pair{from_file, false}, std::pair{from_pipe, true}}) {
            const Outcome r = sh(script);
            const std::string err = placed(c.err, piped);
            EXPECT_EQ(std::tie(r.status, r.out, r.err), std::tie(c.status, c.out, err)) << script;
        }
    }
}

// UTF-16 with a byte-order mark, as "Unicode text" and PowerShell 5.1 write it.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xff\xfe";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Producers, CliExports,
    ::testing::Values(
        // A spreadsheet's "CSV (Macintosh)": lines end in CR alone.
        Export{"MacintoshCsv", "a,b\r1,10\r-5,5\r", "-a --from-csv --csv", 0,
               "a,b,even,odd,div3_not7,largest\n1,10,5,5,3,5\n-5,5,5,6,2,6\n", ""},
        Export{
            "MacintoshPairs", "1 10\r-5 5\r", "-a -t", 1, "",
            "rangestats: @1: more after the pair: '-5' (lines end in CR alone, as old Mac files do: tr '\\r' "
            "'\\n' < # | rangestats --all --table)\n"},
        // "CSV UTF-8": a byte-order mark and CR LF.
        Export{"Utf8Csv", "\xef\xbb\xbfstart,end\r\n1,10\r\n", "-a --from-csv -t", 0, "1 10 5 5 3 5\n", ""},
        // Excel in a European locale, with its sep= line.
        Export{"SepLine", "sep=;\r\nid;start;end\r\n1;1;10\r\n", "-a --from-csv -f start,end --csv", 0,
               "sep=;\nid;start;end;even;odd;div3_not7;largest\n1;1;10;5;5;3;5\n", ""},
        // "Unicode text": UTF-16 TSV; and pairs written by PowerShell 5.1's >.
        Export{"UnicodeText", utf16le("a\tb\tn\r\n6\t9\t\xe9\r\n"), "-a --from-tsv --csv", 0,
               "\xef\xbb\xbf"
               "a\tb\tn\teven\todd\tdiv3_not7\tlargest\n6\t9\t\xc3\xa9\t2\t2\t2\t2\n",
               ""},
        Export{"PowerShellPairs", utf16le("1 10\r\n-5 5\r\n"), "-a -t", 0, "1 10 5 5 3 5\n-5 5 5 6 2 6\n",
               ""},
        // pandas: an index column without a name, and integers with a missing
        // value written as decimals.
        Export{"PandasMissingValue", ",start,end\n0,1,10.0\n1,2,\n", "-ak --from-csv -f start,end --csv", 1,
               ",start,end,even,odd,div3_not7,largest\n0,1,10.0,,,,\n1,2,,,,,\n",
               "rangestats: @2: column 'end': not an integer: '10.0' (a decimal point: a column with missing "
               "values is written with decimals by pandas and others; write it as integers: in pandas, a "
               "nullable "
               "integer column, astype('Int64'))\nrangestats: @3: "
               "column 'end' is empty\nrangestats: 2 lines not answered\n"},
        // No columns named as ends: the pair is named, never guessed.
        Export{"ThreeColumnsWithoutNamedEnds", "id,lower,upper\n1,1,10\n", "-a --from-csv --csv", 1, "",
               "rangestats: @1: no two columns named as a range's ends (a and b, start and end, from and "
               "to...), and more than two: 1 'id', 2 'lower', 3 'upper' (name the pair's: -f START,END)\n"},
        Export{"NamesWithBlanks", " Start , End \n6,9\n", "-a --from-csv -f start,end -t", 0, "6 9 2 2 2 2\n",
               ""},
        Export{"GzipHeaderAlone", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8), "-a --from-csv -t", 1,
               "", "rangestats: @1: the gzip stream is cut short\n"}),
    kByName);

// Exports without a header, and headers whose names say which end each
// column is, as databases, pandas and spreadsheets write them: a first line
// of data is never taken for a header, and a column's name is taken in its
// meaning, wherever it stands.
INSTANTIATE_TEST_SUITE_P(
    Headers, CliExports,
    ::testing::Values(
        // sqlite3 -csv, psql -At -F, and pandas header=False write no header.
        Export{
            "Sqlite3Csv", "1,10\n-5,5\n", "-a --from-csv --csv", 1, "",
            "rangestats: @1: the first line holds the pair's integers, so it is data, not a header: '1,10' "
            "(a file without a header: -H, --unnamed-columns)\n"},
        Export{"Sqlite3CsvWithoutAHeader", "1,10\r\n\r\n-5,5\r\n", "-a --from-csv --csv -H", 0,
               "1,10,5,5,3,5\n\n-5,5,5,6,2,6\n", ""},
        Export{"PandasIndexWithoutAHeader", "0,1,10\n1,-5,5\n", "-a --from-csv -t", 1, "",
               "rangestats: @1: the first line holds the pair's integers, so it is data, not a header: "
               "'0,1,10' (a file without a header: -H, with -f A,B giving the pair's columns by number)\n"},
        Export{"PandasIndexByNumber", "0,1,10\n1,-5,5\n", "-a --from-csv -H -f 2,3 -n --csv", 0,
               "1,0,1,10,5,5,3,5\n2,1,-5,5,5,6,2,6\n", ""},
        Export{"DataFoundByNumbers", "0,1,10\n", "-a --from-csv -f 2,3 -t", 1, "",
               "rangestats: @1: the first line holds the pair's integers, so it is data, not a header: "
               "'0,1,10' (a file without a header: -H, --unnamed-columns)\n"},
        Export{"WithoutAHeaderTheCountIsTheFirstRecords", "1,10\n1,2,3\n6,9\n", "-a --from-csv -H -k -t", 1,
               "1 10 5 5 3 5\n6 9 2 2 2 2\n",
               "rangestats: @2: 3 fields where the header has 2\nrangestats: 1 line not answered\n"},
        Export{"WithoutAHeaderThreeColumnsNeedF", "1,1,10\n", "-a --from-csv -H -t", 1, "",
               "rangestats: @1: no header, and the first record has 3 fields (give the pair's columns by "
               "number: -f A,B)\n"},
        // The names' meaning, not their order.
        Export{"EndThenStart", "end,start\n10,1\n", "-a --from-csv --csv", 0,
               "end,start,even,odd,div3_not7,largest\n10,1,5,5,3,5\n", ""},
        Export{"BThenA", "B,A\n10,1\n", "-a --from-csv -t", 0, "1 10 5 5 3 5\n", ""},
        Export{"IdStartEnd", "id,start,end\n7,1,10\n", "-a --from-csv -t", 0, "1 10 5 5 3 5\n", ""},
        Export{"HighLowAmongOthers", "name, High ,x,LOW\nq,10,y,1\n", "-a --from-csv -t", 0, "1 10 5 5 3 5\n",
               ""},
        Export{"TwoPairsOfNames", "id,start,end,min,max\n1,1,10,2,3\n", "-a --from-csv -t", 1, "",
               "rangestats: @1: more than one pair of columns is named as a range's ends: 2 'start' and 3 "
               "'end', 4 'min' and 5 'max' (name the pair's: -f START,END)\n"},
        // PostgreSQL's COPY TO STDOUT (text): tabs, no quoting, \N for NULL.
        Export{"CopyTextWithHeader",
               "id\tlabel\ta\tb\n1\t\"open quote\t1\t10\n2\tq\t2\t20\n3\tclose\"\t3\t30\n",
               "-a --from-tsv --csv", 0,
               "id\tlabel\ta\tb\teven\todd\tdiv3_not7\tlargest\n1\t\"open quote\t1\t10\t5\t5\t3\t5\n"
               "2\tq\t2\t20\t10\t9\t6\t10\n3\tclose\"\t3\t30\t14\t14\t9\t14\n",
               ""},
        Export{"CopyTextWithoutHeader", "1\t1\t10\n2\t\\N\t20\n3\t3\t30\n", "-a --from-tsv -H -f 2,3 -k -t",
               1, "1 10 5 5 3 5\n3 30 14 14 9 14\n",
               "rangestats: @2: column '2': not an integer: '\\N' (\\N is a missing value, as PostgreSQL and "
               "MySQL write NULL)\nrangestats: 1 line not answered\n"},
        Export{"QuotedPairFieldIsNotAnIntegerInTsv", "a\tb\n\"1\"\t10\n", "-a --from-tsv -t", 1, "",
               "rangestats: @2: column 'a': not an integer: '\"1\"'\n"},
        Export{"QuotedTabInTsv", "a\tb\tn\n1\t10\t\"x\ty\"\n", "-a --from-tsv -t", 1, "",
               "rangestats: @2: 4 fields where the header has 3 (quotes are data in TSV; a spreadsheet's "
               "tab-separated text, which quotes fields, is read with -d tab)\n"},
        // A spreadsheet's tab-separated text quotes a cell with a tab or a line break.
        Export{"SpreadsheetTabText", "a\tb\tn\r\n1\t10\t\"two\r\nlines\"\r\n6\t9\t\"x\ty\"\r\n",
               "-a -d tab --csv", 0,
               "a\tb\tn\teven\todd\tdiv3_not7\tlargest\n1\t10\t\"two\r\nlines\"\t5\t5\t3\t5\n"
               "6\t9\t\"x\ty\"\t2\t2\t2\t2\n",
               ""},
        // A byte-order mark in, a byte-order mark out, before sep=.
        Export{"ByteOrderMarkEchoed", "\xef\xbb\xbfsep=;\r\na;b\r\n1;10\r\n", "-a --from-csv --csv", 0,
               "\xef\xbb\xbfsep=;\na;b;even;odd;div3_not7;largest\n1;10;5;5;3;5\n", ""},
        Export{"ByteOrderMarkWithoutAHeader",
               "\xef\xbb\xbf"
               "1,10\n",
               "-a --from-csv --csv -H", 0,
               "\xef\xbb\xbf"
               "1,10,5,5,3,5\n",
               ""},
        Export{"NoByteOrderMarkWithNoHeader",
               "\xef\xbb\xbf"
               "a,b\n1,10\n",
               "-a --from-csv --csv --no-header", 0, "1,10,5,5,3,5\n", ""},
        // A European export: ';' between fields, '.' between digit groups.
        Export{"PointGroupsDigits", "sep=;\na;b\n1;1.000\n", "-a --from-csv -t", 1, "",
               "rangestats: @3: column 'b': not an integer: '1.000' (digit-group separators are not read: "
               "write 1000)\n"},
        Export{"CtrlZAtTheEnd", "a,b\r\n1,10\r\n\x1a", "-a --from-csv -t", 1, "1 10 5 5 3 5\n",
               "rangestats: @3: 1 field where the header has 2 (a Ctrl+Z, as copy a+b c appends it: copy /b "
               "a+b c joins files without one)\n"}),
    kByName);

// Files that are not text, named by their first bytes.
INSTANTIATE_TEST_SUITE_P(
    Formats, CliExports,
    ::testing::Values(
        Export{"ZstdHeaderAlone", std::string("(\xb5/\xfd\x04\x00", 6), "-a --from-csv -t", 1, "",
               "rangestats: @1: the zstd stream is cut short\n"},
        Export{"XzPairs",
               std::string("\xfd"
                           "7zXZ\x00\x00\x04",
                           8),
               "-a", 1, "",
               "rangestats: @1: not an integer: '\\xfd7zXZ\\x00\\x00\\x04' (compressed with xz: xz -dc # | "
               "rangestats --all)\n"},
        Export{
            "Bzip2Csv", "BZh91AY&SY\x01\x02", "-a --from-csv --csv", 1, "",
            "rangestats: @1: the input is compressed with bzip2 (bzip2 -dc # | rangestats --all --from-csv "
            "--csv)\n"},
        Export{
            "XlsxPairs", std::string("PK\x03\x04\x14\x00\x06\x00", 8), "-a -t", 1, "",
            "rangestats: @1: not an integer: 'PK\\x03\\x04\\x14\\x00\\x06\\x00' (a zip archive, as .xlsx and "
            ".ods files are: soffice --headless --convert-to csv #, then read the .csv that it writes with "
            "--from-csv)\n"},
        Export{
            "JsonLinesCsv", "{\"a\": 1, \"b\": 10}\n", "-a --from-csv -t", 1, "",
            "rangestats: @1: the input is JSON (jq -r '[.a,.b]|@tsv' # | rangestats --all --from-tsv -H)\n"},
        Export{"JsonArrayPairs", "[\n  {\"a\": 1, \"b\": 10}\n]\n", "-a", 1, "",
               "rangestats: @1: not an integer: '[' (JSON: jq -r '[.a,.b]|@tsv' # | rangestats --all)\n"},
        // Pairs run on into other bytes: the second number is named, as the first would be.
        Export{"ExponentAfterAPair", "1 1E+09\n", "-a", 1, "",
               "rangestats: @1: not an integer: '1E+09' (an exponent: write the integer in full)\n"},
        Export{"DecimalAfterAPair", "1 10.5\n", "-a", 1, "",
               "rangestats: @1: not an integer: '10.5' (a decimal point: only integers are read)\n"},
        Export{"NullInPairs", "1 \\N\n", "-a", 1, "",
               "rangestats: @1: not an integer: '\\N' (\\N is a missing value, as PostgreSQL and MySQL write "
               "NULL)\n"}),
    kByName);

// UTF-16 of many reads' worth, pairs and CSV, little- and big-endian, from a
// file and a pipe: the answers to its UTF-8 text.
TEST_F(Cli, AnswersUtf16AsItsUtf8Text) {
    const Outcome r = sh(R"(set -e
awk 'BEGIN { for (i = 0; i < 30000; i++) print i * 7919 % 200003 - 100000, i * 104729 % 300007 }' >p.txt
{ echo 'a,b,name'; sed 's/ /,/; s/$/,"x, \xc3\xa9\xf0\x9f\x98\x80"/' p.txt; } >p.csv
for le in LE BE; do
  for f in p.txt p.csv; do
    { if [ $le = LE ]; then printf '\377\376'; else printf '\376\377'; fi; iconv -f UTF-8 -t UTF-16$le $f; } >u.$f
  done
  "$RS" -at p.txt >want.txt; { printf '\357\273\277'; "$RS" -a --from-csv --csv p.csv; } >want.csv
  "$RS" -at u.p.txt | cmp - want.txt; cat u.p.txt | "$RS" -at | cmp - want.txt
  "$RS" -a --from-csv --csv u.p.csv | cmp - want.csv; cat u.p.csv | "$RS" -a --from-csv --csv | cmp - want.csv
done
wc -l <want.csv)");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "30001\n");
    EXPECT_EQ(r.err, "");
}

// Commands as a user types them, in a directory holding a few files of pairs.
struct UserRun {
    const char* name;
    std::string script;
    int status;
    std::string out;
    std::string err;
};

class CliRuns : public Cli, public ::testing::WithParamInterface<UserRun> {};

TEST_P(CliRuns, AnswersAndSaysWhatWentWrong) {
    write_file("one", "1 10\n-5 5\n");
    write_file("two", "6 9\n");
    write_file("bad", "3 3\n4 x\n");
    write_file("half", "7\n");
    write_file("pairs.txt", "1 10\n");
    const UserRun& c = GetParam();
    for (const std::string& formatter : kFormatters) {
        const Outcome r = sh(formatter + c.script);
        EXPECT_EQ(r.status, c.status) << formatter;
        EXPECT_EQ(r.out, c.out) << formatter;
        EXPECT_EQ(r.err, c.err) << formatter;
    }
}

const std::string kOne = "5 5 3\n5\n5 6 2\n6\n";  // the answers for the file "one"
const std::string kTwo = "2 2 2\n2\n";

// Compressed files and streams, read as the text they hold: gzip in one
// member or several (as pigz and bgzip write them, or cat a.gz b.gz), zstd
// in several frames with a skippable one between; with the rules of the
// text (a byte-order mark, UTF-16, CSV's header); cut off, damaged or
// followed by other bytes, after the answers before.
#ifdef RANGESTATS_SANITIZED
const std::string kMemoryLimit;  // the sanitizers' own reservations pass any limit
#else
const std::string kMemoryLimit = "ulimit -v 200000 && ";
#endif
const std::string kManyPairs = R"(seq 1 30000 | awk '{ print $1, $1 + 9 }' > many.txt && )";
INSTANTIATE_TEST_SUITE_P(
    Compressed, CliRuns,
    ::testing::Values(
        UserRun{"GzipFile", R"(gzip -c one > one.gz && "$RS" --all one.gz two)", 0, kOne + kTwo, ""},
        UserRun{"GzipStandardInput", R"(gzip -c one | "$RS" --all)", 0, kOne, ""},
        UserRun{"GzipMembers", R"((gzip -c one; gzip -c two) > m.gz && "$RS" -a m.gz)", 0, kOne + kTwo, ""},
        UserRun{"ZstdFramesAndASkippableOne",
                R"((gzip -c one | gzip -dc | zstd -qc; printf '\120\052\115\030\003\000\000\000abc';)"
                R"( zstd -qc two) > m.zst && "$RS" -a m.zst)",
                0, kOne + kTwo, ""},
        // A frame whose header says 45 bytes and whose one block holds none:
        // damaged, whether it comes at once or in two pieces.
        UserRun{"ZstdFrameShorterThanItsHeaderSays",
                R"(f() { printf '\050\265\057\375\040\055'; sleep "$1"; printf '\005\000\000'; };)"
                R"( f 0 | "$RS" -a; echo $?; f 0.2 | "$RS" -a; echo $?)",
                0, "1\n1\n",
                "rangestats: line 1: the zstd stream is damaged, or bytes follow its end\n"
                "rangestats: line 1: the zstd stream is damaged, or bytes follow its end\n"},
        UserRun{"CsvWithAByteOrderMark",
                R"(printf '\357\273\277a,b\n6,9\n' | gzip | "$RS" -a --from-csv --csv)", 0,
                "\xef\xbb\xbf"
                "a,b,even,odd,div3_not7,largest\n6,9,2,2,2,2\n",
                ""},
        UserRun{"Utf16Csv",
                R"(printf '\377\376a\000,\000b\000\r\000\n\0006\000,\0009\000\r\000\n\000' | zstd -qc |)"
                R"( "$RS" -a --from-csv -t)",
                0, "6 9 2 2 2 2\n", ""},
        UserRun{"CutShort",
                kManyPairs +
                    R"(gzip -c many.txt | head -c 40000 > cut.gz && "$RS" -a -t cut.gz > out 2> err;)"
                    R"( s=$?; n=$(wc -l < out); [ $s = 1 ] && [ "$n" -gt 1000 ] &&)"
                    R"( [ "`cat err`" = "rangestats: cut.gz:$((n + 1)): the gzip stream is cut short" ] &&)"
                    R"( "$RS" -a -t many.txt | head -n "$n" | cmp - out && echo kept)",
                0, "kept\n", ""},
        UserRun{
            "Damaged",
            kManyPairs +
                R"(zstd -qc many.txt > d.zst && n=$(($(wc -c < d.zst) - 4)) && printf 'XXXX' |)"
                R"( dd of=d.zst bs=1 seek="$n" conv=notrunc 2>/dev/null && "$RS" -a d.zst > out 2> err;)"
                R"( s=$?; [ $s = 1 ] && grep -qx 'rangestats: d.zst:30001: the zstd stream is damaged, or bytes)"
                R"( follow its end' err && "$RS" -a many.txt | cmp - out && echo said)",
            0, "said\n", ""},
        // A good block, then a damaged one: the good one's answer, then the
        // damage, whether the stream comes at once or in two pieces.
        UserRun{
            "ZstdGoodBlockBeforeADamagedOne",
            R"(f() { printf '\050\265\057\375\000\000\040\000\000'; printf '6 9\n'; sleep "$1";)"
            R"( printf '\007\000\000'; }; f 0 > r.zst; "$RS" -a r.zst; echo $?; f 0.2 | "$RS" -a; echo $?)",
            0, "2 2 2\n2\n1\n2 2 2\n2\n1\n",
            "rangestats: r.zst:2: the zstd stream is damaged, or bytes follow its end\n"
            "rangestats: line 2: the zstd stream is damaged, or bytes follow its end\n"},
        UserRun{"BytesAfterTheLastMember", R"((gzip -c one; echo junk) > j.gz && "$RS" -a j.gz two)", 1, kOne,
                "rangestats: j.gz:3: bytes after the end of the gzip stream\n"},
        UserRun{"KeepGoingPastADamagedFile", R"((gzip -c one; echo junk) > j.gz && "$RS" -ak j.gz two)", 1,
                kOne + kTwo,
                "rangestats: j.gz:3: bytes after the end of the gzip stream\nrangestats: 1 file not read\n"},
        // A thousand times smaller than the text it holds: read in the same
        // flat memory (under a limit of 200 MB) as any other.
        UserRun{
            "ZerosThatInflateAThousandTimes",
            R"(head -c 50000000 /dev/zero | tr '\000' '\n' | gzip -c > z.gz && echo 6 9 | gzip >> z.gz &&)"
            " (" +
                kMemoryLimit + R"("$RS" -a z.gz))",
            0, kTwo, ""},
        // A gzip file many reads long, decompressed on a thread of its own
        // ahead of the reading: the same answers as its text; a bad line or
        // a failed write near its start ends the run at once, while the
        // thread reads ahead.
        UserRun{"ReadAheadAnswersAsThePlainFile",
                R"(seq 1 300000 | awk '{ print -$1, $1 * 7 }' > big.txt && gzip -c big.txt > big.gz &&)"
                R"( "$RS" -a -t big.txt > want && "$RS" -a -t big.gz | cmp - want && echo same)",
                0, "same\n", ""},
        UserRun{"ReadAheadStopsAtABadLine",
                R"((echo 6 9; echo x; seq 1 300000 | awk '{ print $1, $1 }') | gzip -c > bad.gz &&)"
                R"( "$RS" -a bad.gz; seq 1 300000 | awk '{ print $1, $1 }' | gzip -c > good.gz &&)"
                R"( "$RS" -a good.gz > /dev/full)",
                1, kTwo,
                "rangestats: bad.gz:2: not an integer: 'x'\n"
                "rangestats: write error: No space left on device\n"},
        UserRun{
            "MidFilePartsAreNotDecompressed",
            R"(gzip -nc one > one.gz && "$RS" -a --mid-file one.gz 2>&1 | grep -c "^rangestats: one.gz:1: not an integer")",
            0, "1\n", ""}),
    kByName);
INSTANTIATE_TEST_SUITE_P(
    Files, CliRuns,
    ::testing::Values(
        UserRun{"SeveralFiles", R"("$RS" --all one two)", 0, kOne + kTwo, ""},
        UserRun{"DashIsStandardInput", R"("$RS" -a two - one <one)", 0, kTwo + kOne + kOne, ""},
        UserRun{"MissingFileAfterGoodOnes", R"("$RS" --all one two nothing one)", 1, kOne + kTwo,
                "rangestats: nothing: No such file or directory\n"},
        UserRun{"Directory", R"("$RS" --all one .)", 1, kOne, "rangestats: .: Is a directory\n"},
        // With standard input closed, a file opened first may take descriptor 0;
        // "-" still finds standard input closed.
        UserRun{"ClosedStandardInputAmongFiles", R"("$RS" --all one - two <&-)", 1, kOne,
                "rangestats: -: Bad file descriptor\n"},
        UserRun{"ClosedStandardInputFirst", R"("$RS" --all - one <&-)", 1, "",
                "rangestats: -: Bad file descriptor\n"},
        // The answers before a file that cannot be opened are written first.
        UserRun{"WriteErrorBeforeAMissingFile", R"("$RS" --all one nothing >/dev/full)", 1, "",
                "rangestats: write error: No space left on device\n"},
        UserRun{"BadPairInTheSecondFile", R"("$RS" --all one bad two)", 1, kOne + "0 1 1\n1\n",
                "rangestats: bad:2: not an integer: 'x'\n"},
        UserRun{"BadPairOnStandardInputAmongFiles", R"("$RS" --all one - <bad)", 1, kOne + "0 1 1\n1\n",
                "rangestats: -:2: not an integer: 'x'\n"},
        // Each file is a stream of its own: "7" does not pair with "6".
        UserRun{"PairSplitAcrossFiles", R"("$RS" --all --free-form half two)", 1, "",
                "rangestats: half:1: expected two integers, found end of input\n"},
        UserRun{"OneIntegerInAFile", R"("$RS" --all two half)", 1, kTwo,
                "rangestats: half:1: expected two integers, found one on the line (--free-form reads pairs "
                "across lines)\n"},
        UserRun{"EndsInsideAPair", R"(printf '1 10\n2 3\n4\n\n' | "$RS" --all --free-form)", 1,
                "5 5 3\n5\n1 1 1\n1\n", "rangestats: line 3: expected two integers, found end of input\n"},
        UserRun{"HeaderInAFile", R"(printf 'a,b\n1 10\n' >h.csv; "$RS" --all one h.csv)", 1, kOne,
                "rangestats: h.csv:1: not an integer: 'a,b' (a header line? this reads the file: rangestats "
                "--all "
                "--from-csv h.csv)\n"},
        // The notes name the file and keep the options given.
        UserRun{
            "HeaderOfTsvKeepingOptions", R"(printf '"lo"\t"hi"\n1\t10\n' >h.tsv; "$RS" -ak -t h.tsv)", 1,
            "1 10 5 5 3 5\n",
            "rangestats: h.tsv:1: not an integer: '\"lo\"' (a header line? this reads the file: rangestats "
            "--all --from-tsv -k --table h.tsv)\nrangestats: 1 line not answered\n"},
        UserRun{"HeaderAfterAByteOrderMark", R"(printf '\357\273\277start;end\n' >h.csv; "$RS" -a h.csv)", 1,
                "",
                "rangestats: h.csv:1: not an integer: 'start;end' (a header line? this reads the "
                "file: rangestats --all -d semicolon h.csv)\n"},
        UserRun{"HeaderOnlyOnLineOne", R"(printf '1 2\n"x",3\n' | "$RS" -a)", 1, "1 1 0\n1\n",
                "rangestats: line 2: not an integer: '\"x\",3' (numbers are separated by white space)\n"},
        UserRun{"CommentLine", R"(printf '# ranges\n1 2\n' >c.txt; "$RS" -a --csv c.txt)", 1,
                "a,b,even,odd,div3_not7,largest\n",
                "rangestats: c.txt:1: not an integer: '#' (comment lines are not read: grep -v '^#' c.txt | "
                "rangestats --all --csv)\n"},
        UserRun{"GzipDamagedHeader", R"(printf '\037\213\010 \n' >p.gz; "$RS" -a p.gz)", 1, "",
                "rangestats: p.gz:1: the gzip stream is damaged\n"},
        UserRun{"HeaderSkipped", R"(printf 'a b\n6 9\n' >h.txt; tail -n +2 h.txt | "$RS" --all)", 0, kTwo,
                ""},
        // --keep-going answers every good line of every file, says each bad line and
        // input as it is met, and counts them at the end.
        UserRun{"KeepGoingPastBadLinesAndFiles", R"("$RS" -ak one nothing bad . two)", 1,
                kOne + "0 1 1\n1\n" + kTwo,
                "rangestats: nothing: No such file or directory\nrangestats: bad:2: not an integer: 'x'\n"
                "rangestats: .: Is a directory\nrangestats: 1 line not answered, 2 files not read\n"},
        UserRun{"KeepGoingOnStandardInput",
                R"(printf '1 10\n5\n3 4 5\n\n6 9\n10-20' | "$RS" -a --keep-going -t)", 1,
                "1 10 5 5 3 5\n6 9 2 2 2 2\n",
                "rangestats: line 2: expected two integers, found one on the line (--free-form reads pairs "
                "across "
                "lines)\nrangestats: line 3: more after the pair: '5' (one pair a line; --free-form reads "
                "several)\n"
                "rangestats: line 6: not an integer: '10-20' (a range is written with white space between "
                "its ends: "
                "10 20)\nrangestats: 3 lines not answered\n"},
        UserRun{"KeepGoingFreeForm", R"(printf '1 10 x 3\n4 5 6\n' | "$RS" -ak --free-form -t)", 1,
                "1 10 5 5 3 5\n4 5 1 1 0 1\n",
                "rangestats: line 1: not an integer: 'x'\nrangestats: line 2: expected two integers, found "
                "end of "
                "input\nrangestats: 2 lines not answered\n"},
        UserRun{"KeepGoingWithEveryLineGood", R"("$RS" -ak one two)", 0, kOne + kTwo, ""},
        // A failure to write still ends the run.
        UserRun{"KeepGoingStopsAtAWriteError", R"("$RS" -ak bad one >/dev/full)", 1, "",
                "rangestats: write error: No space left on device\n"},
        // With --all, operands are files, whatever they look like.
        UserRun{"IntegersAsFiles", R"("$RS" --all 1 10)", 1, "",
                "rangestats: 1: No such file or directory (with --all, operands are files of pairs)\n"},
        // Line ends are counted in blocks of 255, 16 at a time: here more than 255 * 16.
        UserRun{"LineAfter5000LineEnds",
                R"({ head -c 5000 /dev/zero | tr '\0' '\n'; echo x; } | "$RS" --all)", 1, "",
                "rangestats: line 5001: not an integer: 'x'\n"}),
    kByName);

const std::string kCsvHeader = "a,b,even,odd,div3_not7,largest\n";

INSTANTIATE_TEST_SUITE_P(
    Csv, CliRuns,
    ::testing::Values(
        UserRun{"OnePair", R"(echo 1 10 | "$RS" --csv)", 0, kCsvHeader + "1,10,5,5,3,5\n", ""},
        UserRun{
            "Operands", R"("$RS" --csv 1 10 -2147483648 2147483647)", 0,
            kCsvHeader + "1,10,5,5,3,5\n-2147483648,2147483647,2147483648,2147483648,1227133512,2147483648\n",
            ""},
        UserRun{"FilesUnderOneHeader", R"("$RS" --all --csv one two)", 0,
                kCsvHeader + "1,10,5,5,3,5\n-5,5,5,6,2,6\n6,9,2,2,2,2\n", ""},
        UserRun{"WithTableStaysCsv", R"("$RS" -t --csv 6 9 && "$RS" --csv -t 6 9)", 0,
                kCsvHeader + "6,9,2,2,2,2\n" + kCsvHeader + "6,9,2,2,2,2\n", ""},
        UserRun{"EmptyInputGivesTheHeader", R"("$RS" --all --csv </dev/null)", 0, kCsvHeader, ""},
        // --no-header, for runs whose rows are appended to one table.
        UserRun{
            "NoHeader",
            R"("$RS" --all --csv --no-header one && "$RS" --csv --no-h 6 9 && echo 6 9 | "$RS" --csv --no-header)",
            0, "1,10,5,5,3,5\n-5,5,5,6,2,6\n6,9,2,2,2,2\n6,9,2,2,2,2\n", ""},
        UserRun{"NoHeaderOnEmptyInput", R"("$RS" --all --csv --no-header </dev/null)", 0, "", ""},
        UserRun{"LineNumbers", R"(printf '\n1 10\n\n-5 5' | "$RS" --all --csv --line-number)", 0,
                "line," + kCsvHeader + "2,1,10,5,5,3,5\n4,-5,5,5,6,2,6\n", ""},
        UserRun{"LineNumbersOfCsv",
                R"(printf 'a,b\n1,10\n\n"x\ny",6,9\n6,9\n' | "$RS" -akn --from-csv --csv)", 1,
                "line,a,b,even,odd,div3_not7,largest\n2,1,10,5,5,3,5\n\n4,\"x\ny\",6,9,,,,\n6,6,9,2,2,2,2\n",
                "rangestats: line 4: 3 fields where the header has 2\nrangestats: 1 line not answered\n"},
        UserRun{"StopsAtBadInput", R"("$RS" --all --csv bad)", 1, kCsvHeader + "3,3,0,1,1,1\n",
                "rangestats: bad:2: not an integer: 'x'\n"},
        // Read back by Python's csv module and by sqlite3, as numbers.
        UserRun{"PythonReadsItBack",
                R"("$RS" --all --csv one two | python3 -c 'import csv, sys
for row in csv.DictReader(sys.stdin): print(int(row["a"]) + int(row["b"]), int(row["even"]) + int(row["odd"]), row["div3_not7"], row["largest"])')",
                0, "11 10 3 5\n0 11 2 6\n15 4 2 2\n", ""},
        UserRun{"Sqlite3ReadsItBack",
                R"("$RS" --all --csv one two >t.csv && sqlite3 :memory: '.import --csv t.csv t' \
                   'select sum(a), sum(b), sum(even), sum(odd), sum(div3_not7), max(largest), typeof(a + 0) from t')",
                0, "2|24|12|13|7|6|integer\n", ""}),
    kByName);

// A spreadsheet's export: a byte-order mark, a header, CR LF, quotes, a
// text column holding the delimiter, a blank line.
const std::string kExport =
    "\xef\xbb\xbf\"id\",\"start\",\"end\",\"name\"\r\n1,1,10,\"Smith, "
    "J\"\r\n\r\n2,\"-5\",5,\"O\"\"Brien\"\r\n";
INSTANTIATE_TEST_SUITE_P(
    Delimited, CliRuns,
    ::testing::Values(
        UserRun{"SpreadsheetExport",
                "printf '%s' '" + kExport + "' >x.csv; \"$RS\" --all --from-csv -f start,end --csv x.csv", 0,
                "\xef\xbb\xbf\"id\",\"start\",\"end\",\"name\",even,odd,div3_not7,largest\n1,1,10,\"Smith, "
                "J\",5,5,3,5\n\n"
                "2,\"-5\",5,\"O\"\"Brien\",5,6,2,6\n",
                ""},
        UserRun{"FieldsAndTable", "printf '%s' '" + kExport + "' | \"$RS\" -a --from-csv -f start,end -t", 0,
                "1 10 5 5 3 5\n-5 5 5 6 2 6\n", ""},
        UserRun{"Tsv", R"(printf 'lo\thi\n6\t9\n' | "$RS" -a --from-tsv --csv)", 0,
                "lo\thi\teven\todd\tdiv3_not7\tlargest\n6\t9\t2\t2\t2\t2\n", ""},
        // -d takes the tab written as \t, and its value joined or after '='.
        UserRun{
            "DelimiterSpellings",
            R"(printf 'a\tb\n6\t9\n' | "$RS" -a -d '\t' -t; printf 'a;b\n6;9\n' | "$RS" -a --delimiter=';' -t)",
            0, "6 9 2 2 2 2\n6 9 2 2 2 2\n", ""},
        UserRun{"SemicolonsWithNoHeader", R"(printf 'a;b\n6;9\n' | "$RS" -a -d';' --csv --no-header)", 0,
                "6;9;2;2;2;2\n", ""},
        UserRun{"BadRecordNamesFileLineAndColumn",
                R"(printf 'a,b\n1,10\n2,x\n6,9\n' >p.csv; "$RS" -a --from-csv -t p.csv)", 1, "1 10 5 5 3 5\n",
                "rangestats: p.csv:3: column 'b': not an integer: 'x'\n"},
        UserRun{
            "KeepGoingOverRecordsAndFiles",
            R"(printf 'a,b\n1,10\n2\n6,9\n' >p.csv; printf 'b,a\n1,2\n' >q.csv
"$RS" -ak --from-csv -t p.csv nothing q.csv p.csv)",
            1, "1 10 5 5 3 5\n6 9 2 2 2 2\n1 10 5 5 3 5\n6 9 2 2 2 2\n",
            "rangestats: p.csv:3: 1 field where the header has 2\nrangestats: nothing: No such file or "
            "directory\nrangestats: q.csv:1: the header differs from the first file's: 'b,a'\nrangestats: "
            "p.csv:3: 1 field where the header has 2\nrangestats: 2 lines not answered, 2 files not read\n"},
        UserRun{
            "HeaderWithAnotherDelimiter", R"(printf 'start;end\n1;2\n' | "$RS" -a --from-csv)", 1, "",
            "rangestats: line 1: the header names fewer than two columns: 'start;end' (fields separated by "
            "';'? -d semicolon)\n"},
        // Read back by Python's csv module and by miller, as the same table with four columns more.
        UserRun{"PythonReadsItBack",
                "printf '%s' '" + kExport +
                    R"(' | "$RS" -a --from-csv -f start,end --csv | python3 -c 'import csv, sys
for row in csv.DictReader(sys.stdin): print(row["name"], int(row["start"]) + int(row["end"]), row["largest"])')",
                0, "Smith, J 11 5\nO\"Brien 0 6\n", ""},
        // (miller takes no blank line inside a table.)
        UserRun{"MillerReadsItBack",
                R"(printf 'id,a,b,name\r\n1,1,10,"Smith, J"\r\n2,"-5",5,"O""Brien"\r\n' >x.csv
"$RS" -a --from-csv --csv x.csv >y.csv && mlr --icsv --ocsv put '$sum = $a + $b' then cut -o -f name,sum,largest y.csv)",
                0, "name,sum,largest\n\"Smith, J\",11,5\n\"O\"\"Brien\",0,6\n", ""}),
    kByName);

INSTANTIATE_TEST_SUITE_P(
    Table, CliRuns,
    ::testing::Values(UserRun{"OnePair", R"(echo 1 10 | "$RS" -t)", 0, "1 10 5 5 3 5\n", ""},
                      UserRun{"Operands", R"("$RS" --table 1 10 -2147483648 2147483647 +05 -04)", 0,
                              "1 10 5 5 3 5\n-2147483648 2147483647 2147483648 2147483648 "
                              "1227133512 2147483648\n5 -4 0 0 0 0\n",
                              ""},
                      UserRun{"All", R"(printf '1 10\n-21 21' | "$RS" -at)", 0,
                              "1 10 5 5 3 5\n-21 21 21 22 12 22\n", ""},
                      UserRun{"Files", R"("$RS" --all --table one two)", 0,
                              "1 10 5 5 3 5\n-5 5 5 6 2 6\n6 9 2 2 2 2\n", ""},
                      UserRun{"StopsAtBadInput", R"("$RS" -ta bad)", 1, "3 3 0 1 1 1\n",
                              "rangestats: bad:2: not an integer: 'x'\n"}),
    kByName);

INSTANTIATE_TEST_SUITE_P(
    Messages, CliRuns,
    ::testing::Values(
        UserRun{"FileNamedAsAnOperand", R"("$RS" pairs.txt)", 1, "",
                "rangestats: not an integer: 'pairs.txt' (to read pairs from a file: rangestats --all "
                "pairs.txt)\n"},
        UserRun{"FileNameAsAnOperand", R"("$RS" pairs.tx)", 1, "",
                "rangestats: not an integer: 'pairs.tx' (to read pairs from a file: rangestats --all "
                "pairs.tx)\n"},
        UserRun{
            "PathAsAnOperand", R"("$RS" data/p 1)", 1, "",
            "rangestats: not an integer: 'data/p' (to read pairs from a file: rangestats --all data/p)\n"},
        UserRun{"WordAsAnOperand", R"("$RS" nothing 1)", 1, "", "rangestats: not an integer: 'nothing'\n"},
        UserRun{
            "DigitGroupsInAnOperand", R"("$RS" 1 1,000,000)", 1, "",
            "rangestats: not an integer: '1,000,000' (digit-group separators are not read: write 1000000)\n"},
        UserRun{"SignedDigitGroups", R"("$RS" 1 +1,000)", 1, "",
                "rangestats: not an integer: '+1,000' (digit-group separators are not read: write 1000)\n"},
        UserRun{
            "RangeWithADashAsAnOperand", R"("$RS" 10-20)", 1, "",
            "rangestats: not an integer: '10-20' (a range is written with white space between its ends: 10 "
            "20)\n"},
        UserRun{"Comma", R"(echo 1,10 | "$RS")", 1, "",
                "rangestats: not an integer: '1,10' (numbers are separated by white space)\n"},
        UserRun{"SemicolonInAnOperand", R"("$RS" '1;' 10)", 1, "",
                "rangestats: not an integer: '1;' (numbers are separated by white space)\n"},
        // --all skips a byte-order mark at the start of each input; one pair names it.
        UserRun{"ByteOrderMark", R"(printf '\357\273\2771 10\n' >m; "$RS" -at m m; "$RS" <m)", 1,
                "1 10 5 5 3 5\n1 10 5 5 3 5\n",
                "rangestats: not an integer: '\\xef\\xbb\\xbf1' (it starts with a UTF-8 byte-order mark)\n"},
        UserRun{
            "TypographicMinus", R"(printf '1 \342\210\2225\n' | "$RS")", 1, "",
            "rangestats: not an integer: '\\xe2\\x88\\x925' (U+2212, the typographic minus, is not '-')\n"},
        UserRun{"BlankInAWord", R"("$RS" '1 2' 3)", 1, "", "rangestats: not an integer: '1 2'\n"},
        // The byte-order mark is named only where it starts the word.
        UserRun{"ByteOrderMarkInsideAWord", R"(printf '1\357\273\277 2\n' | "$RS")", 1, "",
                "rangestats: not an integer: '1\\xef\\xbb\\xbf'\n"},
        // A directory is not a file of pairs.
        UserRun{"DirectoryAsAnOperand", R"("$RS" . 1)", 1, "", "rangestats: not an integer: '.'\n"},
        // One pair is read as bytes: UTF-16 and compressed input are named.
        UserRun{"Utf16OnePair", R"(printf '\377\3761\000 \0001\0000\000' | "$RS")", 1, "",
                "rangestats: not an integer: '\\xff\\xfe1\\x00' (UTF-16 text, which --all reads: iconv -f "
                "UTF-16 -t UTF-8 FILE | rangestats)\n"},
        UserRun{"GzipOnePair", R"(printf '\037\213\010\000' | "$RS")", 1, "",
                "rangestats: not an integer: '\\x1f\\x8b\\x08\\x00' (compressed with gzip: zcat FILE | "
                "rangestats)\n"},
        // Options as Windows's programs spell them.
        UserRun{"SlashOption", R"("$RS" /all pairs.txt)", 2, "",
                "rangestats: not an integer: '/all' (options are written with '-': --all)\nTry 'rangestats "
                "--help' for more information.\n"},
        UserRun{"DashQuestionMarkIsHelp", R"("$RS" -? | head -n 1)", 0,
                "Usage: rangestats [-t | --csv [--no-header]] [A B]...\n", ""},
        // A part that starts inside a file: its first bytes as the middle of a file's.
        UserRun{
            "MidFile",
            R"(printf '\357\273\2771 10\n' | "$RS" -a --mid-file; printf 'lo hi\n' | "$RS" -a --mid-file
printf '\377\3761 10\n' | "$RS" -ak --mid-file)",
            1, "",
            "rangestats: line 1: not an integer: '\\xef\\xbb\\xbf1' (it starts with a UTF-8 byte-order "
            "mark)\n"
            "rangestats: line 1: not an integer: 'lo'\nrangestats: line 1: not an integer: '\\xff\\xfe1'\n"
            "rangestats: 1 line not answered\n"},
        UserRun{"MidFileIsForPairs", R"("$RS" -a --from-csv --mid-file </dev/null)", 2, "",
                "rangestats: option '--mid-file' reads files of pairs that start inside a file: use it with "
                "--all, without CSV or TSV\nTry 'rangestats --help' for more information.\n"},
        UserRun{
            "UnnamedColumnsAreForDelimitedInput", R"("$RS" -a -H </dev/null)", 2, "",
            "rangestats: option '--unnamed-columns' says that CSV or TSV input has no header: use it with "
            "--from-csv, --from-tsv or -d\nTry 'rangestats --help' for more information.\n"},
        UserRun{
            "UnnamedColumnsAreNumbered", R"("$RS" -a --from-csv -H -f start,end </dev/null)", 2, "",
            "rangestats: without a header, --fields takes column numbers from 1, as 2,3: 'start,end'\nTry "
            "'rangestats --help' for more information.\n"}),
    kByName);

// Faults that once went through every test: each of these failed with one
// planted (line numbers within quotes, the header's names with their
// quotes, the order of answers and messages, a header that starts with
// the first one's, the second end of a range in one word).
INSTANTIATE_TEST_SUITE_P(
    Planted, CliRuns,
    ::testing::Values(
        UserRun{"CrLfWithinQuotesIsOneLine",
                R"(printf 'a,b,n\n1,2,"x\r\ny"\n6,9,w\n6,x,v\n' | "$RS" -a --from-csv -n -t)", 1,
                "2 1 2 1 1 0 1\n4 6 9 2 2 2 2\n", "rangestats: line 5: column 'b': not an integer: 'x'\n"},
        UserRun{"QuotedNameClashes", R"(printf 'a,b,"even","Odd"\n1,10,x,y\n' | "$RS" -a --from-csv --csv)",
                0, "a,b,\"even\",\"Odd\",even_2,odd_2,div3_not7,largest\n1,10,x,y,5,5,3,5\n", ""},
        UserRun{"AnswersBeforeTheMessage",
                R"(printf 'a,b\n1,10\nx,1\n6,9\n' | "$RS" -a --from-csv -k -t 2>&1)", 1,
                "1 10 5 5 3 5\nrangestats: line 3: column 'a': not an integer: 'x'\n6 9 2 2 2 2\nrangestats: "
                "1 line not "
                "answered\n",
                ""},
        UserRun{
            "HeaderThatStartsWithTheFirst",
            R"(printf 'a,b\n1,10\n' >p.csv; printf 'a,bc\n6,9\n' >q.csv; "$RS" -a --from-csv -t p.csv q.csv)",
            1, "1 10 5 5 3 5\n", "rangestats: q.csv:1: the header differs from the first file's: 'a,bc'\n"},
        // A sep= line that agrees with -d is taken; a later file's that differs is refused.
        UserRun{"SepLineAgreeingWithD", R"(printf 'sep=;\na;b\n1;10\n' | "$RS" -a -d semicolon -t)", 0,
                "1 10 5 5 3 5\n", ""},
        UserRun{"LaterFilesSepLineDiffers",
                R"(printf 'sep=;\na;b\n1;10\n' >p.csv; printf 'sep=,\na,b\n6,9\n' >q.csv
"$RS" -a --from-csv --csv p.csv q.csv)",
                1, "sep=;\na;b;even;odd;div3_not7;largest\n1;10;5;5;3;5\n",
                "rangestats: q.csv:1: 'sep=,' names another delimiter than the one in use (-d, or the first "
                "file's)\n"},
        UserRun{"RangeHintReadsTheSecondEnd", R"(echo 10-5 | "$RS" -a; echo 10-x5 | "$RS" -a)", 1, "",
                "rangestats: line 1: not an integer: '10-5' (a range is written with white space between its "
                "ends: "
                "10 5)\nrangestats: line 1: not an integer: '10-x5'\n"}),
    kByName);

// A reader typing pairs one at a time into a pipe that stays open sees each
// answer as soon as its line has ended.
TEST_F(Cli, AllAnswersEachPairAsItArrives) {
    const Outcome r = sh(R"(
mkfifo in out
timeout 10 "$RS" --all <in >out &
exec 3>in 4<out
printf '1 10\n' >&3
read -t 5 l1 <&4 && read -t 5 l2 <&4 && echo "$l1|$l2"
printf -- '-5 5' >&3
sleep 0.2
printf ' \n' >&3
read -t 5 l1 <&4 && read -t 5 l2 <&4 && echo "$l1|$l2"
exec 3>&-
wait $!
)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5 5 3|5\n5 6 2|6\n");
}

// The same answers when the pipe delivers a byte at a time.
TEST_F(Cli, AllGivesTheSameAnswersWhateverTheReads) {
    const Outcome r = sh(R"(
for b in 1 ' ' 1 0 '\n' - 2 1 ' ' 2 1 '\n' 6 ' ' 9; do printf "$b"; sleep 0.01; done | "$RS" --all
)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5 5 3\n5\n21 22 12\n22\n2 2 2\n2\n");
}

// A reader that goes away ends an endless stream at once, by SIGPIPE.
TEST_F(Cli, AllStopsWhenTheReaderHasGone) {
    const Outcome r = sh("yes '1 10' | timeout 10 \"$RS\" --all | head -n 1; exit ${PIPESTATUS[1]}");
    EXPECT_EQ(r.status, 128 + 13);
    EXPECT_EQ(r.out, "5 5 3\n");
}

// Pairs for many batches, half of them the widest rows, and their answers
// in both layouts.
struct Batches {
    std::string in;
    std::string rows;
    std::string reports;
};

Batches many_batches() {
    Batches b;
    char answer[rangestats::kReportRoom];
    for (std::int32_t i = 0; i < 12000; ++i) {
        const bool widest = i % 2 == 0;
        const std::int32_t lo = widest ? INT32_MIN : -1000 * i;
        const std::int32_t hi = widest ? INT32_MAX : 7 * i;
        b.in += std::to_string(lo) + " " + std::to_string(hi) + "\n";
        b.rows.append(answer, rangestats::write_answer(answer, lo, hi, rangestats::Layout::table));
        b.reports.append(answer, rangestats::write_answer(answer, lo, hi, rangestats::Layout::report));
    }
    return b;
}

// Many batches answered by the two threads and, when no second thread can
// be started (an address-space limit too small for its stack), by the
// reading thread alone: every answer, in order.
TEST_F(Cli, AllAnswersEveryBatchWithOrWithoutASecondThread) {
    const Batches batches = many_batches();
    write_file("pairs", batches.in);
    // Both threads with each formatter, then one thread.
    std::vector<std::string> limits = kFormatters;
#ifndef RANGESTATS_SANITIZED
    limits.emplace_back("ulimit -v 10000;");
#endif
    for (const std::string& limit : limits) {
        for (const auto& [options, want] :
             {std::pair{"--all --table", &batches.rows}, std::pair{"--all", &batches.reports}}) {
            const Outcome r = sh("(" + limit + " \"$RS\" " + options + " <pairs)");
            EXPECT_EQ(r.status, 0) << limit << options << ": " << r.err;
            EXPECT_TRUE(r.out == *want)
                << limit << options << ": " << r.out.size() << " bytes, not " << want->size();
        }
    }
}

// A malformed line after many good ones, read whole pairs a window at a
// time, just before, at and after the end of a batch of 4096 pairs: every
// line before it is answered, none after, and the line is named.
TEST_F(Cli, AllStopsAtAMalformedLineAfterManyGoodOnes) {
    for (const int good : {1000, 4095, 4096, 4097}) {
        std::string in;
        std::string want;
        char answer[rangestats::kReportRoom];
        for (std::int32_t i = 0; i < good; ++i) {
            in += std::to_string(i) + " " + std::to_string(i + 20) + "\n";
            want.append(answer, rangestats::write_answer(answer, i, i + 20, rangestats::Layout::report));
        }
        write_file("pairs", in + "3 4 8\n5 6\n");
        const Outcome r = sh("\"$RS\" --all pairs");
        EXPECT_EQ(r.status, 1) << good;
        EXPECT_TRUE(r.out == want) << good << ": " << r.out.size() << " bytes, not " << want.size();
        EXPECT_EQ(r.err, "rangestats: pairs:" + std::to_string(good + 1) +
                             ": more after the pair: '8' (one pair a line; --free-form reads several)\n");
    }
}

// --keep-going with bad lines just before, at and after the ends of batches
// of 4096 pairs, and in the first and last lines: every good line is
// answered, in order, and every bad one said, in order, with its line.
TEST_F(Cli, KeepGoingAnswersEveryGoodLineAroundBatchEnds) {
    std::string in;
    std::string want;
    std::string said;
    char answer[rangestats::kReportRoom];
    int bad = 0;
    for (std::int32_t line = 1; line <= 3 * 4096 + 10; ++line) {
        const std::int32_t at = line % 4096;
        if (line == 1 || at == 4095 || at == 0 || at == 1 || line == 3 * 4096 + 10) {
            in += "7 x\n";
            said += "rangestats: pairs:" + std::to_string(line) + ": not an integer: 'x'\n";
            ++bad;
            continue;
        }
        in += std::to_string(-line) + " " + std::to_string(line) + "\n";
        want.append(answer, rangestats::write_answer(answer, -line, line, rangestats::Layout::table));
    }
    write_file("pairs", in);
    for (const std::string& formatter : kFormatters) {
        const Outcome r = sh(formatter + "\"$RS\" --all --keep-going -t pairs");
        EXPECT_EQ(r.status, 1) << formatter;
        EXPECT_TRUE(r.out == want) << formatter << ": " << r.out.size() << " bytes, not " << want.size();
        EXPECT_EQ(r.err, said + "rangestats: " + std::to_string(bad) + " lines not answered\n") << formatter;
    }
}

// --line-number: each row starts with the line of its pair, across batches
// of 4096 pairs, past blank lines, bad lines (--keep-going) and the ends
// of the reads, so that the answers join back to their lines.
TEST_F(Cli, LineNumbersJoinEachRowToItsLine) {
    std::string in;
    std::string want;
    char answer[rangestats::kReportRoom];
    for (std::int32_t line = 1; line <= 3 * 4096 + 10; ++line) {
        if (line % 1000 == 0) {
            in += line % 2000 == 0 ? "\n" : "5 x\n";  // a blank line, or a bad one
            continue;
        }
        in += std::to_string(line) + " " + std::to_string(2 * line) + "\n";
        want += std::to_string(line) + " ";
        want.append(answer, rangestats::write_answer(answer, line, 2 * line, rangestats::Layout::table));
    }
    write_file("pairs", in);
    for (const std::string& formatter : kFormatters) {
        const Outcome r = sh(formatter + "\"$RS\" --all --keep-going -n -t <pairs");
        EXPECT_EQ(r.status, 1) << formatter;
        EXPECT_TRUE(r.out == want) << formatter << ": " << r.out.size() << " bytes, not " << want.size();
        EXPECT_NE(r.err.find("line 11000: not an integer: 'x'"), std::string::npos) << r.err;
    }
}

// The bash completion, sourced as bash-completion does: every option that
// --help names, and the names of files only after a spelling of --all.
TEST_F(Cli, BashCompletesOptionsAndFilesAfterAll) {
    write_file("pairs.txt", "1 10\n");
    const Outcome r = sh(R"(
source "$COMPLETION"
complete_line() {
  read -ra COMP_WORDS <<<"$1"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _rangestats
}
for line in 'rangestats --t' 'rangestats --f' 'rangestats -a pai' 'rangestats -at pai' 'rangestats -ta pai' \
            'rangestats --al pai' 'rangestats --all pai' 'rangestats --all -- pai' 'rangestats pai' \
            'rangestats -t pai' 'rangestats -5 pai' 'rangestats -a -f pai' 'rangestats -fa,b pai' \
            'rangestats -a --from-csv pai' 'rangestats -a -d se' 'rangestats -a --delimiter t'; do
  complete_line "$line"
  echo "$line: ${COMPREPLY[*]}"
done
complete_line 'rangestats -'
printf '%s\n' "${COMPREPLY[@]}" | sort >completed
"$RS" --help | grep -oE '^ +(-[[:alpha:]], )?--[a-z-]+' | tr -d ' ' | tr ',' '\n' | sort >helped
diff helped completed && echo "every option of --help is completed"
complete -p rangestats
)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "rangestats --t: --table\n"
              "rangestats --f: --free-form --from-csv --from-tsv --fields\n"
              "rangestats -a pai: pairs.txt\n"
              "rangestats -at pai: pairs.txt\n"
              "rangestats -ta pai: pairs.txt\n"
              "rangestats --al pai: pairs.txt\n"
              "rangestats --all pai: pairs.txt\n"
              "rangestats --all -- pai: pairs.txt\n"
              "rangestats pai: \n"
              "rangestats -t pai: \n"
              "rangestats -5 pai: \n"
              "rangestats -a -f pai: \n"
              "rangestats -fa,b pai: \n"
              "rangestats -a --from-csv pai: pairs.txt\n"
              "rangestats -a -d se: semicolon\n"
              "rangestats -a --delimiter t: tab\n"
              "every option of --help is completed\n"
              "complete -F _rangestats rangestats\n");
    EXPECT_EQ(r.err, "");
}

// --debug says how --all ran, on pairs and on CSV: the formatter and the
// reader of the kernels chosen (the next below AVX-512 when
// RANGESTATS_NO_AVX512 is set, those that RANGESTATS_SIMD names), the
// threads. Whether `err` says `text`, as `says` tells.
void expect_said(const std::string& err, const std::string& text, bool says = true) {
    EXPECT_EQ(err.find(text) != std::string::npos, says) << text << " in: " << err;
}

TEST_F(Cli, AllSaysHowItRanWithDebug) {
    const auto usable = rangestats::testing::usable_kernels();
    const rangestats::Kernels& fastest = usable.front();
    const rangestats::Kernels& below_avx512 = usable[fastest.simd == rangestats::Simd::avx512 ? 1 : 0];
    const Outcome plain = sh(R"(echo 1 10 | RANGESTATS_NO_AVX512=1 "$RS" --all --debug)");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "5 5 3\n5\n");
    expect_said(plain.err, "formatted with " + std::string(below_avx512.writer) +
                               " (RANGESTATS_NO_AVX512 is set), read " +
                               std::string(below_avx512.scan_paths));
    expect_said(plain.err, "with AVX-512", false);
    expect_said(
        sh(R"(echo 1 10 | "$RS" --all --debug)").err,
        "formatted with " + std::string(fastest.writer) + ", read " + std::string(fastest.scan_paths));
    EXPECT_EQ(sh(R"(echo 1 10 | "$RS" --all)").err, "");
    const Outcome csv = sh(R"(printf 'a,b\n1,10\n' | RANGESTATS_NO_AVX512=1 "$RS" --all --from-csv --debug)");
    EXPECT_EQ(csv.out, "5 5 3\n5\n");
    expect_said(csv.err, "formatted with the general writer (RANGESTATS_NO_AVX512 is set), read " +
                             std::string(below_avx512.row_paths));
    expect_said(csv.err, "the pair from columns 1 'a' and 2 'b'");
    // Records written back with their figures: the records writer of the kernels.
    expect_said(
        sh(R"(printf 'a,b\n1,10\n' | "$RS" --all --from-csv --csv --debug)").err,
        "formatted with " + std::string(fastest.records_writer) + ", read " + std::string(fastest.row_paths));
    const Outcome named =
        sh(R"(printf 'id,"Start",end\n1,1,10\n' | "$RS" -a -f start,END --debug --from-csv)");
    EXPECT_EQ(named.out, "5 5 3\n5\n");
    expect_said(named.err, "rangestats: the pair from columns 2 'Start' and 3 'end' (given by -f)\n");
}

// Each set of kernels by name (RANGESTATS_SIMD), said by --debug; a name
// that the processor cannot run, or that names none, is refused before
// anything is read.
TEST_F(Cli, AllTakesThePathsThatAreNamed) {
    for (const rangestats::Kernels& k : rangestats::testing::usable_kernels()) {
        const Outcome forced =
            sh("echo 1 10 | RANGESTATS_SIMD=" + std::string(k.name) + R"( "$RS" --all --debug)");
        EXPECT_EQ(forced.out, "5 5 3\n5\n");
        expect_said(forced.err, std::string(k.writer) + " (RANGESTATS_SIMD=" + std::string(k.name) +
                                    "), read " + std::string(k.scan_paths));
    }
    for (const char* asked : {"avx3", "AVX2", ""}) {
        const Outcome refused = sh(std::string("echo 1 10 | RANGESTATS_SIMD=") + asked + R"( "$RS" --all)");
        EXPECT_EQ(refused.status, 2) << asked;
        EXPECT_EQ(refused.out, "") << asked;
        expect_said(refused.err, std::string("rangestats: RANGESTATS_SIMD=") + asked +
                                     ": not a path this processor can run: ");
    }
    EXPECT_EQ(sh(R"(RANGESTATS_SIMD=avx3 "$RS" 1 10)").out, "5 5 3\n5\n");  // only --all has such paths
}

// Runs the binary with `args`, its stdout on /dev/null and its stdin a pipe
// fed `copies` times with `block`; returns its wait status and resource use.
std::pair<int, rusage> run_fed(const char* args, const std::string& block, int copies) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {-1, {}};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(120);  // a run that hangs fails, rather than holding up the tests
        dup2(fds[0], STDIN_FILENO);
        dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(RANGESTATS_BIN, RANGESTATS_BIN, args, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    for (int i = 0; i < copies && rangestats::write_all(fds[1], block.data(), block.size()); ++i) {
    }
    close(fds[1]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {status, usage};
}

// Memory stays flat: ten million pairs through a process of a few MiB.
TEST_F(Cli, AllStreamsTenMillionPairsInLittleMemory) {
#ifdef RANGESTATS_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime alone takes more memory than this allows";
#endif
    std::string block;
    for (int i = 0; i < 10000; ++i) {
        block += "-2000000000 2000000000\n";
    }
    const auto [status, usage] = run_fed("--all", block, 1000);  // 10^7 pairs, 230 MB
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LE(usage.ru_maxrss, 8 * 1024) << "peak resident size in KiB";
}

TEST_F(Cli, ReportsUnreadableStdin) {
    const struct {
        const char* run;
        const char* err;
    } cases[] = {
        {"\"$RS\" <&-", "rangestats: read error: Bad file descriptor\n"},
        {"\"$RS\" < /", "rangestats: read error: Is a directory\n"},
        {"\"$RS\" --all < /", "rangestats: read error: Is a directory\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = sh(c.run);
        EXPECT_EQ(r.status, 1) << c.run;
        EXPECT_EQ(r.out + r.err, c.err) << c.run;
    }
}

// Every way of answering checks its writes, and the close of stdout.
TEST_F(Cli, ReportsUnwritableStdout) {
    for (const std::string run :
         {"echo 1 10 | \"$RS\"", "\"$RS\" 1 10", "echo 1 10 | \"$RS\" --all", "\"$RS\" --help",
          "\"$RS\" --version", "printf 'a,b\\n1,10\\n' | \"$RS\" --all --from-csv --csv",
          "printf 'sep=;\\na;b\\n1;10\\n' | \"$RS\" --all --from-csv --csv",
          "printf 'a,b\\n1,10\\nx,2\\n' | \"$RS\" -ak --from-csv --csv --no-header"}) {
        const Outcome full = sh(run + " >/dev/full");
        EXPECT_EQ(full.status, 1) << run;
        EXPECT_EQ(full.err, "rangestats: write error: No space left on device\n") << run;

        const Outcome closed = sh(run + " >&-");
        EXPECT_EQ(closed.status, 1) << run;
        EXPECT_EQ(closed.err, "rangestats: write error: Bad file descriptor\n") << run;
    }
}

// The first failure is the one reported: bad input before any write, and a
// standard output that was never open is no failure when nothing was to be
// written to it.
TEST_F(Cli, ReportsTheFirstFailure) {
    const struct {
        const char* run;
        int status;
        const char* err;
    } cases[] = {
        {"printf '1 2\\nx' | \"$RS\" --all >&-", 1, "rangestats: write error: Bad file descriptor\n"},
        {"printf 'x' | \"$RS\" --all >&-", 1,
         "rangestats: line 1: not an integer: 'x' (a header line? skip it: tail -n +2 FILE | rangestats "
         "--all)\n"},
        {"printf x | \"$RS\" >&-", 1, "rangestats: not an integer: 'x'\n"},
        {"printf x | \"$RS\" >/dev/full", 1, "rangestats: not an integer: 'x'\n"},
        {"\"$RS\" --all </dev/null >&-", 0, ""},
        {"\"$RS\" --all </dev/null >/dev/full", 0, ""},
        {"printf '1 2\\nx' | \"$RS\" --all >/dev/full", 1,
         "rangestats: write error: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = sh(c.run);
        EXPECT_EQ(r.status, c.status) << c.run;
        EXPECT_EQ(r.err, c.err) << c.run;
    }
}

// A write that fails while the input is quiet is reported at once, not when
// more input comes.
TEST_F(Cli, AllReportsAFailedWriteWithoutWaitingForInput) {
    for (const auto& [out, err] :
         {std::pair{">/dev/full", "No space left on device"}, std::pair{">&-", "Bad file descriptor"}}) {
        const Outcome r =
            sh(std::string("rm -f fifo && mkfifo fifo && exec 3<>fifo && printf '1 2\\n' >&3 && ") +
               "timeout 10 \"$RS\" --all <fifo " + out);
        EXPECT_EQ(r.status, 1) << out;  // 124 if it waited
        EXPECT_EQ(r.err, std::string("rangestats: write error: ") + err + "\n") << out;
    }
}

// The close of standard output is checked too: strace makes it fail with EIO
// after every write has succeeded.
TEST_F(Cli, ReportsAFailedClose) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {  // NOLINT(cert-env33-c)
        GTEST_SKIP() << "strace is not installed";
    }
    for (const std::string run : {"\"$RS\" 1 10", "\"$RS\" <in", "\"$RS\" --all <in"}) {
        std::string script = "export ASAN_OPTIONS=detect_leaks=0\nprintf '1 10\\n' >in\n";
        script += "strace -qq -o trace -e trace=close ";
        script += run;
        script +=
            " >/dev/null || exit 90\nn=$(grep -n -m1 '^close(1)' trace | cut -d: -f1)\n[ -n \"$n\" ] || exit "
            "91\n";
        script += "strace -qq -o /dev/null -e trace=close -e inject=close:error=EIO:when=$n ";
        script += run;
        const Outcome r = sh(script);
        EXPECT_EQ(r.status, 1) << run;
        EXPECT_EQ(r.out, "5 5 3\n5\n") << run;
        EXPECT_EQ(r.err, "rangestats: write error: Input/output error\n") << run;
    }
}

// The reader is gone before the report is written: the default SIGPIPE ends it.
TEST_F(Cli, DiesOfSigpipeWhenTheReaderHasGone) {
    const Outcome r = sh("{ sleep 0.5; echo 1 10; } | timeout 10 \"$RS\" | true; exit ${PIPESTATUS[1]}");
    EXPECT_EQ(r.status, 128 + 13);
}

// Answers as soon as the pair has arrived, on a pipe whose writer stays.
TEST_F(Cli, AnswersWithoutWaitingForEndOfInput) {
    const Outcome r = sh("mkfifo fifo && exec 3<>fifo && printf '1 10\\n' >&3 && timeout 10 \"$RS\" <fifo");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5 5 3\n5\n");
}

TEST_F(Cli, StopsReadingAnEndlessStreamAfterThePair) {
    const Outcome r = sh("{ echo 3 30; yes; } | timeout 10 \"$RS\"");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "14 14 9\n14\n");
}

// 200 MB of white space in 64 MB of address space: the input is streamed.
TEST_F(Cli, StreamsALongPrefixOfWhiteSpace) {
#ifdef RANGESTATS_SANITIZED
    const char* limit = "";  // the sanitizer runtime alone reserves more than any such limit
#else
    const char* limit = "ulimit -v 65536;";
#endif
    const Outcome r = sh(std::string("{ head -c 50000000 /dev/zero | tr '\\0' ' '; echo 1 10; } | (") +
                         limit + " timeout 60 \"$RS\")");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5 5 3\n5\n");
    EXPECT_EQ(r.err, "");
}

// A regular file on stdin is left just past the pair, so runs can share it.
TEST_F(Cli, LeavesARegularFileJustPastThePair) {
    write_file("pairs.txt", "1 10\n-5 5 trailing\n6 9 3 3\n");
    // The loop a user would write, reporting the status that ended it.
    const std::string loop_until_failure =
        "while \"$RS\" || { echo \"exit $?\" >&2; false; }; do :; done < pairs.txt";
    const Outcome two = sh("{ \"$RS\"; \"$RS\"; } < pairs.txt");
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.out, "5 5 3\n5\n5 6 2\n6\n");

    const Outcome loop = sh(loop_until_failure);
    EXPECT_EQ(loop.out, "5 5 3\n5\n5 6 2\n6\n");
    EXPECT_EQ(loop.err, "rangestats: not an integer: 'trailing'\nexit 1\n");

    write_file("pairs.txt", "1 10\n-5 5\r\n6 9 3 3\n");
    const Outcome all = sh(loop_until_failure);
    EXPECT_EQ(all.out, "5 5 3\n5\n5 6 2\n6\n2 2 2\n2\n0 1 1\n1\n");
    EXPECT_EQ(all.err, "rangestats: expected two integers, found end of input\nexit 1\n");
    // The next pair starts right after the last digit, with its sign.
    write_file("pairs.txt", "1 10-5 5");
    const Outcome touching = sh("{ \"$RS\"; \"$RS\"; } < pairs.txt");
    EXPECT_EQ(touching.out, "5 5 3\n5\n5 6 2\n6\n");

    // A failed scan leaves the file where it stopped, as stdio would.
    write_file("pairs.txt", "1 x\n3 4");
    const Outcome failed = sh("{ \"$RS\"; cat; } < pairs.txt");
    EXPECT_EQ(failed.out, "x\n3 4");
    EXPECT_EQ(failed.err, "rangestats: not an integer: 'x'\n");
}

// Interrupted reads and writes are retried. strace makes the first read of
// stdin, then the first write of stdout, fail with EINTR.
TEST_F(Cli, RetriesInterruptedReadsAndWrites) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {  // NOLINT(cert-env33-c)
        GTEST_SKIP() << "strace is not installed";
    }
    write_file("in", "1 10\n");
    // strace counts each system call on its own: find the index of the first
    // read(0, ...) among the reads and of the first write(1, ...) among the
    // writes with a dry run.
    // LeakSanitizer, in the sanitizer build, cannot run under ptrace.
    const Outcome r = sh(R"(
export ASAN_OPTIONS=detect_leaks=0
strace -qq -o trace -e trace=read,write "$RS" <in >/dev/null || exit 90
nr=$(grep '^read(' trace | grep -n -m1 '^read(0,' | cut -d: -f1)
nw=$(grep '^write(' trace | grep -n -m1 '^write(1,' | cut -d: -f1)
[ -n "$nr" ] && [ -n "$nw" ] || exit 91
strace -qq -o trace2 -e trace=read,write -e inject=read:error=EINTR:when=$nr \
       -e inject=write:error=EINTR:when=$nw "$RS" <in
grep -c INJECTED trace2 >&2
)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5 5 3\n5\n");
    EXPECT_EQ(r.err, "2\n");
}

// A read interrupted by a signal, then the end of input: the end is reported,
// not another interrupted read (an errno kept from the first would spin).
TEST_F(Cli, ReportsTheEndOfInputAfterAnInterruptedRead) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {  // NOLINT(cert-env33-c)
        GTEST_SKIP() << "strace is not installed";
    }
    const Outcome r = sh(R"(
export ASAN_OPTIONS=detect_leaks=0
strace -qq -o trace -e trace=read "$RS" </dev/null 2>/dev/null
nr=$(grep -n -m1 '^read(0,' trace | cut -d: -f1)
[ -n "$nr" ] || exit 91
timeout 10 strace -qq -o /dev/null -e trace=read -e inject=read:error=EINTR:when=$nr "$RS" </dev/null
)");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rangestats: expected two integers, found end of input\n");
}

}  // namespace
