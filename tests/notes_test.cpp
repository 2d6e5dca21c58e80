// The notes that follow a message, from the offending text as a message
// shows it: one table of words and the note each gets, on every platform.
#include "notes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs a word as a message shows it with the note expected from each function; an empty
// note means no note at all.
struct Note {
    const char* name;
    const char* shown;
    const char* note;        // what hint_for gives
    const char* field_note;  // what field_hint gives, with ';' between fields
};

// Rows whose two notes differ, such as "1.000", "10.0", "1,10" and "1\\x00", fix where field_hint
// with a ';' separator parts from hint_for. For "1,10" only hint_for gives a note, and for
// "1\\x00" only field_hint does.
const Note kNotes[] = {
    {"DigitGroups", "1,000,000", " (digit-group separators are not read: write 1000000)",
     " (digit-group separators are not read: write 1000000)"},
    {"PointGroupsInASemicolonFile", "1.000", " (a decimal point: only integers are read)",
     " (digit-group separators are not read: write 1000)"},
    {"RangeInOneWord", "10-20", " (a range is written with white space between its ends: 10 20)",
     " (a range is written with white space between its ends: 10 20)"},
    {"Decimal", "1.5", " (a decimal point: only integers are read)",
     " (a decimal point: only integers are read)"},
    {"WholeNumberAsADecimal", "10.0", " (a decimal point: only integers are read)",
     " (a decimal point: a column with missing values is written with decimals by pandas and others; write "
     "it as integers: in pandas, a nullable integer column, astype('Int64'))"},
    {"Exponent", "1E+09", " (an exponent: write the integer in full)",
     " (an exponent: write the integer in full)"},
    {"Separator", "1,10", " (numbers are separated by white space)", ""},
    {"ByteOrderMark", "\\xef\\xbb\\xbf1", " (it starts with a UTF-8 byte-order mark)",
     " (it starts with a UTF-8 byte-order mark)"},
    {"TypographicMinus", "\\xe2\\x88\\x925", " (U+2212, the typographic minus, is not '-')",
     " (U+2212, the typographic minus, is not '-')"},
    {"NoBreakSpace", "1\\xc2\\xa0000", " (U+00A0, the no-break space, is not white space)",
     " (U+00A0, the no-break space, is not white space)"},
    {"Null", "\\N", " (\\N is a missing value, as PostgreSQL and MySQL write NULL)",
     " (\\N is a missing value, as PostgreSQL and MySQL write NULL)"},
    {"CtrlZ", "\\x1a", " (a Ctrl+Z, as copy a+b c appends it: copy /b a+b c joins files without one)",
     " (a Ctrl+Z, as copy a+b c appends it: copy /b a+b c joins files without one)"},
    {"NulBytes", "1\\x00", "", " (NUL bytes: UTF-16 without a byte-order mark?)"},
    {"NothingInParticular", "x", "", ""},
};

// Names each case by its `name` field.
constexpr auto kByName = [](const auto& info) { return std::string(info.param.name); };

// Runs one instance of the test below for each row of kNotes, named by that row's name field.
class Notes : public ::testing::TestWithParam<Note> {};

TEST_P(Notes, FollowWhatTheTextSuggests) {
    const Note& n = GetParam();
    // Converting to std::string makes EXPECT_EQ compare the text against the row's const char*
    // instead of comparing pointers, and prints both on a mismatch.
    EXPECT_EQ(std::string(rangestats::hint_for(n.shown).view()), n.note);
    // The same word goes to field_hint with ';' as the field separator, so the expectations for
    // comma and point rows hold for a semicolon-separated file.
    EXPECT_EQ(std::string(rangestats::field_hint(n.shown, ';').view()), n.field_note);
}

// The Words prefix and kByName give each instance a stable name, such as
// Words/Notes.FollowWhatTheTextSuggests/Decimal.
INSTANTIATE_TEST_SUITE_P(Words, Notes, ::testing::ValuesIn(kNotes), kByName);

// The rest of a line after its pair: integers alone, which --free-form reads, or not.
TEST(Notes, TellIntegersAloneFromTheRest) {
    EXPECT_TRUE(rangestats::only_integers("10 5 6"));
    EXPECT_TRUE(rangestats::only_integers("10-5"));
    EXPECT_FALSE(rangestats::only_integers("10 x"));
    EXPECT_FALSE(rangestats::only_integers("1 000 5 000"));  // digit groups
    EXPECT_FALSE(rangestats::only_integers("10"));
    EXPECT_EQ(rangestats::first_word("\\x09 10abc 5"), "10abc");
    EXPECT_TRUE(rangestats::integer_word("-10"));
    EXPECT_FALSE(rangestats::integer_word("10abc"));
}

}  // namespace
