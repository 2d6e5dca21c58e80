// CSV and TSV input (run_delimited, as the binary runs it) on inputs held in
// memory: the records and fields of RFC 4180, the pair's columns, the
// answers beside each record, and what stops a record or an input, whatever
// the reads that the bytes arrive in.
#include "delimited.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    {"CrLfAndByteOrderMark", "\xef\xbb\xbfstart,end\r\n1,10\r\n", "start,end" + kAdded + "1,10,5,5,3,5\n"},
    {"BlankLinesStay", "a,b\n\n1,10\n\r\n6,9\n", "a,b" + kAdded + "\n1,10,5,5,3,5\n\n6,9,2,2,2,2\n"},
    {"QuotedFieldsAsTheyStood", "\"x\",\"a\",\"b\"\n\"q\",\"1\",\" 10 \"\n",
     "\"x\",\"a\",\"b\"" + kAdded + "\"q\",\"1\",\" 10 \",5,5,3,5\n"},
    {"QuotedDelimiterQuoteAndLineEnd", "name,a,b\n\"Smith, J \"\"Jr\"\"\n2nd\",6,9\n7,1,2\n",
     "name,a,b" + kAdded + "\"Smith, J \"\"Jr\"\"\n2nd\",6,9,2,2,2,2\n7,1,2,1,1,0,1\n"},
    {"FirstTwoColumnsWithoutAAndB", "lo,hi,note\n6,9,x\n", "lo,hi,note" + kAdded + "6,9,x,2,2,2,2\n"},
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

}  // namespace
