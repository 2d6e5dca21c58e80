// CSV and TSV input (run_delimited, as the binary runs it) on inputs held in
// memory: the records and fields of RFC 4180, the pair's columns, the
// answers beside each record, and what stops a record or an input, whatever
// the reads that the bytes arrive in.
#include "delimited.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cpu.hpp"
#include "format_avx512.hpp"
#include "isa.hpp"
#include "records_sse2.hpp"
#include "support.hpp"

namespace {

using rangestats::Layout;
using rangestats::RowFailure;
using rangestats::testing::Input;

// Runs the inputs through run_delimited, the bytes served `chunk` at a time.
rangestats::testing::DelimitedRun run(const std::vector<std::string>& texts,
                                      const rangestats::Delimited& format, Layout layout, std::size_t chunk) {
    std::vector<Input> inputs;
    inputs.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        inputs.push_back({"in" + std::to_string(i), {texts[i], [chunk] { return chunk; }}});
    }
    return rangestats::testing::run_delimited_in_memory(inputs, format, layout);
}

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): the fields in the order a case reads
struct Case {
    const char* name;
    std::string in;
    std::string out;  // with --csv: the records with their answers
    RowFailure failure = RowFailure::none;
    std::uint64_t line = 0;
    std::string said = ": ";
    const char* fields = "";
    char delimiter = ',';
};

const std::string kAdded = ",even,odd,div3_not7,largest\n";

const Case kCases[] = {
    {"Plain", "a,b\n1,10\n-5,5\n", "a,b" + kAdded + "1,10,5,5,3,5\n-5,5,5,6,2,6\n"},
    {"NoLastLineEnd", "a,b\n1,10", "a,b" + kAdded + "1,10,5,5,3,5\n"},
    {"CrLfAndByteOrderMark", "\xef\xbb\xbfstart,end\r\n1,10\r\n",
     "\xef\xbb\xbfstart,end" + kAdded + "1,10,5,5,3,5\n"},
    {"BlankLinesStay", "a,b\n\n1,10\n\r\n6,9\n", "a,b" + kAdded + "\n1,10,5,5,3,5\n\n6,9,2,2,2,2\n"},
    {"QuotedFieldsAsTheyStood", "\"x\",\"a\",\"b\"\n\"q\",\"1\",\" 10 \"\n",
     "\"x\",\"a\",\"b\"" + kAdded + "\"q\",\"1\",\" 10 \",5,5,3,5\n"},
    {"QuotedDelimiterQuoteAndLineEnd", "name,a,b\n\"Smith, J \"\"Jr\"\"\n2nd\",6,9\n7,1,2\n",
     "name,a,b" + kAdded + "\"Smith, J \"\"Jr\"\"\n2nd\",6,9,2,2,2,2\n7,1,2,1,1,0,1\n"},
    {"BothColumnsOfTwoWithoutAAndB", "x,y\n6,9\n", "x,y" + kAdded + "6,9,2,2,2,2\n"},
    {"NoAAndBAmongThree", "x,y,note\n6,9,x\n", "", RowFailure::no_pair_columns, 1},
    {"AAndBOfAnyCaseAndBlanks", "\" A \",x, B \n1,y,10\n", "\" A \",x, B " + kAdded + "1,y,10,5,5,3,5\n"},
    {"ANamedTwice", "a,b,A\n1,2,3\n", "", RowFailure::name_twice, 1, "a: "},
    {"FieldNamedTwice", "start,end,Start\n1,2,3\n", "", RowFailure::name_twice, 1, "start: ", "start,end"},
    {"FieldsByNameOfAnyCase", "id,END,Start\n1,9,6\n", "id,END,Start" + kAdded + "1,9,6,2,2,2,2\n",
     RowFailure::none, 0, ": ", "start,end"},
    {"CrAloneEndsARecord", "a,b\r1,10\r\r-5,5", "a,b" + kAdded + "1,10,5,5,3,5\n\n-5,5,5,6,2,6\n"},
    {"CrAloneWithinQuotesIsData", "n,a,b\r\"x\ry\",1,2\r6,6,9",
     "n,a,b" + kAdded + "\"x\ry\",1,2,1,1,0,1\n6,6,9,2,2,2,2\n"},
    {"LineEndsMixed", "a,b\n1,10\r\n6,9\r7,7\n", "a,b" + kAdded + "1,10,5,5,3,5\n6,9,2,2,2,2\n7,7,0,1,0,1\n"},
    {"LinesCountedForEveryLineEnd", "a,b\r1,10\r\n\"x\r\ny\"\rz\n1,x\n", "a,b" + kAdded + "1,10,5,5,3,5\n",
     RowFailure::field_count, 3},
    {"Utf16LittleEndian",
     std::string("\xff\xfe"
                 "a\0,\0b\0\r\0\n\0"
                 "1\0,\0"
                 "1\0"
                 "0\0\r\0\n\0",
                 22),
     "\xef\xbb\xbf"
     "a,b" +
         kAdded + "1,10,5,5,3,5\n"},
    {"Utf16BigEndianToUtf8",
     std::string("\xfe\xff\0n\0,\0a\0,\0b\0\n\0\xe9\0,\0"
                 "6\0,\0"
                 "9",
                 24),
     "\xef\xbb\xbf"
     "n,a,b" +
         kAdded + "\xc3\xa9,6,9,2,2,2,2\n"},
    {"SepLineSetsTheDelimiter", "sep=;\na;b\n1;10\n",
     "sep=;\na;b;even;odd;div3_not7;largest\n1;10;5;5;3;5\n"},
    {"SepLineAsOnlyTheFirstLine", "a,b\nsep=;\n", "a,b" + kAdded, RowFailure::field_count, 2},
    {"GzipCutShort", "\x1f\x8b\x08", "", RowFailure::read, 1},
    {"Utf16WithoutAByteOrderMark", std::string("a\0,\0b\0\n\0", 8), "", RowFailure::nul_bytes, 1},
    {"ColumnsAAndBWherever", "note,b,a\nx,9,6\n", "note,b,a" + kAdded + "x,9,6,2,2,2,2\n"},
    {"FieldsByName", "id,end,start\n1,9,6\n", "id,end,start" + kAdded + "1,9,6,2,2,2,2\n", RowFailure::none,
     0, ": ", "start,end"},
    {"FieldsByNumber", "id,end,start\n1,9,6\n", "id,end,start" + kAdded + "1,9,6,2,2,2,2\n", RowFailure::none,
     0, ": ", "3,2"},
    {"QuotedHeaderName", "\"start\",\"end\"\n6,9\n", "\"start\",\"end\"" + kAdded + "6,9,2,2,2,2\n",
     RowFailure::none, 0, ": ", "start,end"},
    {"ClashingNames", "a,b,even,odd_2,odd\n6,9,,,\n",
     "a,b,even,odd_2,odd,even_2,odd_3,div3_not7,largest\n6,9,,,,2,2,2,2\n"},
    {"Semicolons", "a;b\n6;9\n", "a;b;even;odd;div3_not7;largest\n6;9;2;2;2;2\n", RowFailure::none, 0, ": ",
     "", ';'},
    {"Tabs", "a\tb\n6\t9\n", "a\tb\teven\todd\tdiv3_not7\tlargest\n6\t9\t2\t2\t2\t2\n", RowFailure::none, 0,
     ": ", "", '\t'},
    {"Empty", "", ""},
    {"HeaderOnly", "a,b\n", "a,b" + kAdded},
    {"WrongFieldCount", "a,b\n1,10\n1,2,3\n6,9\n", "a,b" + kAdded + "1,10,5,5,3,5\n", RowFailure::field_count,
     3},
    {"EmptyPairField", "a,b\n\"\",4\n", "a,b" + kAdded, RowFailure::empty_field, 2, "a: "},
    {"BlankPairField", "a,b\n3,  \n", "a,b" + kAdded, RowFailure::empty_field, 2, "b: "},
    {"NotAnInteger", "a,b\n3,4\n5,1.5\n", "a,b" + kAdded + "3,4,1,1,1,1\n", RowFailure::bad_field, 3,
     "b: 1.5"},
    {"OutOfRange", "a,b\n\"2147483648\",1\n", "a,b" + kAdded, RowFailure::bad_field, 2, "a: 2147483648"},
    {"RangeInOneField", "x,y\n10-20,5\n", "x,y" + kAdded, RowFailure::bad_field, 2, "x: 10-20"},
    // The line of a record after one that spans lines.
    {"LineAfterAQuotedLineEnd", "a,b\n\"1\n\",2\nx,2\n", "a,b" + kAdded, RowFailure::bad_field, 2,
     "a: 1\\x0a"},
    {"LineCountsQuotedLineEnds", "n,a,b\n\"1\n2\n3\",1,2\nx,y,2\n",
     "n,a,b" + kAdded + "\"1\n2\n3\",1,2,1,1,0,1\n", RowFailure::bad_field, 5, "a: y"},
    {"UnclosedQuote", "a,b\n1,2\n\"3,4\n", "a,b" + kAdded + "1,2,1,1,0,1\n", RowFailure::unclosed_quote, 3},
    {"OneColumn", "a\n1\n", "", RowFailure::few_columns, 1},
    {"NoSuchColumn", "a,b\n1,2\n", "", RowFailure::no_such_column, 1, "c: ", "a,c"},
    {"NoSuchColumnNumber", "a,b\n1,2\n", "", RowFailure::no_such_column, 1, "3: ", "1,3"},
    {"RecordLongerThanTheBuffer", "a,b\n1,\"" + std::string(300, 'x') + "\"\n", "a,b" + kAdded,
     RowFailure::too_long, 2},
};

class DelimitedInput : public ::testing::TestWithParam<Case> {};

// Every case read at once and a byte at a time, so that records and quotes
// straddle every refill.
TEST_P(DelimitedInput, AnswersBesideEachRecordThenSaysWhatStoppedIt) {
    const Case& c = GetParam();
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1000}}) {
        const auto csv = run({c.in}, {c.delimiter, c.fields}, Layout::csv, chunk);
        EXPECT_EQ(csv.out, c.out) << "chunk " << chunk;
        EXPECT_EQ(csv.failure, c.failure) << "chunk " << chunk;
        EXPECT_EQ(csv.line, c.line) << "chunk " << chunk;
        EXPECT_EQ(csv.said, c.said) << "chunk " << chunk;
    }
}

// In the other layouts, the answers alone: no header, no blank lines.
TEST(DelimitedInputs, AnswersAloneInTheOtherLayouts) {
    const std::string in = "name,a,b\n\n\"x\ny\",1,10\r\nz,-5,5\n";
    EXPECT_EQ(run({in}, {}, Layout::table, 1).out, "1 10 5 5 3 5\n-5 5 5 6 2 6\n");
    EXPECT_EQ(run({in}, {}, Layout::report, 1000).out, "5 5 3\n5\n5 6 2\n6\n");
}

INSTANTIATE_TEST_SUITE_P(Records, DelimitedInput, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Several inputs: one header in the output; an input with another header
// stops the run there, named, after every answer before it.
TEST(DelimitedInputs, MustShareTheFirstHeader) {
    const auto same = run({"a,b\n1,10\n",
                           "\xef\xbb\xbf"
                           "a,b\r\n6,9\r\n"},
                          {}, Layout::csv, 1000);
    EXPECT_EQ(same.out, "a,b" + kAdded + "1,10,5,5,3,5\n6,9,2,2,2,2\n");
    EXPECT_EQ(same.failure, RowFailure::none);

    const auto other = run({"a,b\n1,10\n", "b,a\n6,9\n", "a,b\n1,2\n"}, {}, Layout::csv, 1000);
    EXPECT_EQ(other.out, "a,b" + kAdded + "1,10,5,5,3,5\n");
    EXPECT_EQ(other.failure, RowFailure::header_differs);
    EXPECT_EQ(other.line, 1U);

    // A bad record ends the run: the inputs after it are not read.
    const auto bad = run({"a,b\n1,x\n", "a,b\n1,2\n"}, {}, Layout::csv, 1000);
    EXPECT_EQ(bad.out, "a,b" + kAdded);
    EXPECT_EQ(bad.failure, RowFailure::bad_field);
}

#ifdef RANGESTATS_SSE2

// The window readers of plain records of each set of kernels that the
// processor has.
std::vector<rangestats::RowReader> row_readers() {
    std::vector<rangestats::RowReader> readers;
    for (const rangestats::Kernels& k : rangestats::testing::usable_kernels()) {
        readers.push_back(k.rows);
    }
    return readers;
}

// The lines of text that end within whole 64-byte windows from its start,
// which the window readers may take, and their bytes: the lines that end in
// the last part are left.
std::pair<std::size_t, std::size_t> whole_lines(const std::string& text) {
    const std::size_t windows_end = text.size() / 64 * 64;
    std::size_t lines = 0;
    std::size_t bytes = 0;
    for (std::size_t at = 0; text.find('\n', at) < windows_end; ++lines) {
        at = text.find('\n', at) + 1;
        bytes = at;
    }
    return {lines, bytes};
}

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): the fields in the order a case reads
struct RowCase {
    const char* line;  // of a table "a,b", without its line end
    bool plain;        // whether the window reader takes it
};

// Each window reader takes the lines of text that end within whole windows
// if the case is plain, else the first line alone.
void expect_taken(const std::string& text, const RowCase& c, const std::string& first) {
    const auto [lines, bytes] = whole_lines(text);
    for (const rangestats::RowReader read : row_readers()) {
        rangestats::Row rows[128];
        std::size_t used = 0;
        const std::size_t n = read(text, {',', 2, 0, 1}, std::span<rangestats::Row>(rows), used);
        EXPECT_EQ(n, c.plain ? lines : 1) << c.line << " after " << first;
        EXPECT_EQ(used, c.plain ? bytes : first.size()) << c.line << " after " << first;
    }
}

// The records that the window readers take, and those they leave to
// RecordReader: each line repeated over windows, after a first line that
// puts its fields at every distance from the start of the bytes.
TEST(WindowRows, TakePlainRecordsAndLeaveTheRest) {
    const RowCase cases[] = {
        {"1,2", true},
        {"-2147483648,2147483647", true},
        {"\"7\",8", true},
        {"0001,+2", true},
        {"1,2\r", true},
        {"", true},
        {"\r", true},
        {"1234567890,-999999999", true},
        {" 1,2", false},
        {"1,2,3", false},
        {"1", false},
        {"2147483648,1", false},
        {"1,-2147483649", false},
        {"12345678901,1", false},
        {"00000000001,1", false},
        {"1,2\"x\"", false},
        {"\"1\"\"\",2", false},
        {"x,1", false},
        {"1,", false},
        {"1,\"2", false},
        {"-,1", false},
        {"1:,2", false},
        {"1,2\"", false},
        {"\"1,2\"", false},
    };
    for (const RowCase& c : cases) {
        for (std::size_t zeros = 0; zeros < 10; ++zeros) {
            std::string first(1, '+');
            first.append(zeros, '0');
            first += "1,1\n";
            std::string text = first;
            for (int i = 0; i < 80; ++i) {
                text += std::string(c.line) + "\n";
            }
            expect_taken(text, c, first);
        }
    }
}

// A table "id,a,b,note" of records of every shape, joined at random: mostly
// plain ones, so that runs of them fill windows, and blank lines.
std::string random_records() {
    const char* const fields[] = {"1",           "-2147483648", "2147483647", "\"42\"", "007", "+5",  "x",
                                  "\"a,b\"",     "\"q\"\"x\"",  "\"1\n2\"",   "",       " 3",  "1\"", "\"\"",
                                  "99999999999", "123456789",   "-0",         "\r",     "q\"r"};
    std::mt19937 random(2026);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same text in every run
    std::string text = "id,a,b,note\n";
    for (int line = 0; line < 3000; ++line) {
        if (random() % 40 == 0) {
            text += random() % 2 == 0 ? "\n" : "\r\n";
            continue;
        }
        const bool odd = random() % 8 == 0;
        const auto count = odd ? 3 + static_cast<unsigned>(random() % 3) : 4U;
        for (unsigned field = 0; field < count; ++field) {
            text += field == 0 ? "" : ",";
            text += odd ? fields[random() % std::size(fields)] : fields[random() % 3];
        }
        text += random() % 5 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// Runs one input through run_delimited with a buffer of 4 KiB, on the
// paths given, past every record that fails.
rangestats::testing::DelimitedRun run_with(const std::string& text, rangestats::testing::DelimitedPaths paths,
                                           std::size_t chunk) {
    std::vector<Input> inputs{{"in", {text, [chunk] { return chunk; }}}};
    paths.keep_going = true;
    return rangestats::testing::run_delimited_in_memory(inputs, {}, Layout::csv, 4096, paths);
}

// The answers, and what stops the run, are the same with plain records
// read from windows as with RecordReader alone; and with the records read
// and written with AVX-512, where the processor has it.
// A CR alone ends a record, which the window readers leave to RecordReader,
// wherever it stands in the window; CR LF they take.
// Each window reader takes the records of `text` before byte `at` and no
// more: `rows` of `bytes`.
void expect_rows(const std::string& text, std::size_t rows, std::size_t bytes, std::size_t at) {
    for (const rangestats::RowReader read : row_readers()) {
        rangestats::Row taken[64];
        std::size_t used = 0;
        EXPECT_EQ(read(text, {',', 3, 1, 2}, std::span<rangestats::Row>(taken), used), rows) << at;
        EXPECT_EQ(used, bytes) << at;
    }
}

TEST(WindowRows, LeaveACrAloneAndTakeCrLf) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "xyz,1,2\r\n";  // nine bytes: a CR LF straddles the first window's end
    }
    const auto [lines, bytes] = whole_lines(text);
    expect_rows(text, lines, bytes, text.size());
    for (std::size_t at = 0; at < 130; ++at) {
        std::string lone = text;
        lone[at / 9 * 9 + 1] = '\r';  // x CR z: two records, to RecordReader
        expect_rows(lone, at / 9, at / 9 * 9, at);
        const std::size_t k = at / 9 * 9;  // "CR": a CR within quotes, a record of two lines, to RecordReader
        lone[k] = '"';
        lone[k + 1] = '\r';
        lone[k + 2] = '"';
        expect_rows(lone, at / 9, at / 9 * 9, at);
    }
}

TEST(WindowRows, AnswerAsRecordReaderDoes) {
    const std::string text = random_records();
    // All that a run gives, as one text.
    const auto all_of = [](const rangestats::testing::DelimitedRun& run) {
        return run.out + "\nended: " + std::to_string(static_cast<int>(run.failure)) + " at " +
               std::to_string(run.line) + " " + run.said + "\nskipped:\n" + run.skipped;
    };
    std::vector<rangestats::testing::DelimitedPaths> fast;
    for (const rangestats::Kernels& k : rangestats::testing::usable_kernels()) {
        fast.push_back({k.rows, k.records});
    }
    for (const std::size_t chunk : {std::size_t{100}, std::size_t{4096}}) {
        const auto alone = run_with(text, {nullptr}, chunk);
        for (const auto& paths : fast) {
            EXPECT_EQ(all_of(run_with(text, paths, chunk)), all_of(alone)) << "chunk " << chunk;
        }
        EXPECT_GT(alone.out.size(), 1000U);
        EXPECT_NE(alone.skipped, "");
    }
}

// What a window reader takes from the bytes, with room for `room` rows: the
// bytes used, then each row's place and, but for a blank line, its pair.
std::string rows_taken(rangestats::RowReader read, std::string_view bytes, const rangestats::Columns& columns,
                       std::size_t room) {
    std::vector<rangestats::Row> rows(room);
    std::size_t used = 0;
    const std::size_t n = read(bytes, columns, rows, used);
    std::string taken = std::to_string(used) + ":";
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [begin, end, pair] = rows[i];
        taken += ' ';
        taken += std::to_string(begin);
        taken += '-';
        taken += std::to_string(end);
        if (begin != end) {  // a blank line has no pair
            taken += ' ';
            taken += std::to_string(pair.a);
            taken += ',';
            taken += std::to_string(pair.b);
        }
    }
    return taken;
}

// The readers of the fast kernels, where the processor has them, take from
// any point of a text of records of every shape the rows that the SSE2 one
// takes, with room for any number of rows.
TEST(WindowRows, FastReadersTakeWhatSse2Takes) {
    if (rangestats::testing::fast_kernels().empty()) {
        GTEST_SKIP() << "neither AVX-512 nor AVX2 here";
    }
    std::string text = random_records();
    text += std::string(64, '\n');  // so that the last records end within whole windows
    const rangestats::Columns columns{',', 4, 1, 2};
    for (const rangestats::Kernels& k : rangestats::testing::fast_kernels()) {
        std::size_t compared = 0;
        for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
            for (const std::size_t room :
                 {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{65}, std::size_t{300}}) {
                const std::string_view bytes(text.data() + at, text.size() - at);
                const std::string sse2 = rows_taken(rangestats::read_rows_sse2, bytes, columns, room);
                ASSERT_EQ(rows_taken(k.rows, bytes, columns, room), sse2)
                    << k.name << " " << at << " " << room;
                compared += sse2.size();
            }
        }
        EXPECT_GT(compared, 1000000U) << k.name;  // bytes of the rows taken, as text
    }
}

#endif

// The AVX-512 and AVX2 writers of records, where the processor has them
// (and the platform's line end lets the program use them), write what the
// general one writes: figures of every width either side of each power of
// ten, records from blank to longer than a vector, around each width of
// copy, batches of any length.
TEST(RecordsWriter, FastOnesWriteAsTheGeneralOne) {
    std::vector<rangestats::Kernels> fast;
    for (const rangestats::Kernels& k : rangestats::testing::fast_kernels()) {
        if (k.records != rangestats::write_records) {
            fast.push_back(k);
        }
    }
    if (fast.empty()) {
        GTEST_SKIP() << "no records writer here but the general one";
    }
    std::vector<rangestats::Pair> pairs;
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t n : {power - 1, power, power + 1, 2 * power + 3}) {
            for (const std::int64_t a :
                 {std::int64_t{INT32_MIN}, std::int64_t{-7}, std::int64_t{0}, std::int64_t{5}}) {
                const std::int64_t b = std::min<std::int64_t>(a + n - 1, INT32_MAX);
                pairs.push_back({static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)});
            }
        }
    }
    pairs.push_back({INT32_MIN, INT32_MAX});
    pairs.push_back({10, 1});
    std::string texts;
    std::vector<rangestats::Field> text_at;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        constexpr std::size_t kSizes[] = {0, 1, 7, 8, 15, 16, 31, 32, 33, 63, 64, 65, 130};
        const std::size_t size = kSizes[i % std::size(kSizes)];
        text_at.push_back({texts.size(), texts.size() + size});
        for (std::size_t j = 0; j < size; ++j) {
            texts += static_cast<char>('a' + (i + j) % 26);
        }
    }
    for (const std::size_t count : {pairs.size(), std::size_t{8}, std::size_t{13}, std::size_t{1}}) {
        const std::span<const rangestats::Pair> batch(pairs.data(), count);
        std::string general(rangestats::rows_room(count, texts.size()), '#');
        general.resize(static_cast<std::size_t>(
            rangestats::write_records(general.data(), batch, text_at.data(), texts.data(), ';') -
            general.data()));
        for (const rangestats::Kernels& k : fast) {
            std::string wide(rangestats::rows_room(count, texts.size()), '#');
            wide.resize(static_cast<std::size_t>(
                k.records(wide.data(), batch, text_at.data(), texts.data(), ';') - wide.data()));
            EXPECT_EQ(wide, general) << k.name << ", " << count << " records";
        }
    }
}

}  // namespace
