// A model of --all on CSV and TSV, written from the rules of docs/data-files.md alone,
// as small and plain as it can be: what the output and the end of a run
// must be. The fuzz target holds the program to it. It shares no code with
// the program: records and fields are split here, the pair read and the
// figures counted here. (A byte-order mark of UTF-16 is left out: the
// decoder has tests of its own.)
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

struct Options {
    char delimiter = ',';
    bool quoting = true;   // false: a quote is data (TSV)
    bool unnamed = false;  // no header: every line a record
    int a = 0;             // the columns -f gives, from 1; 0: the columns named as ends, else a header of two
    int b = 0;
    bool keep_going = false;
    bool csv = true;  // else the table
    bool line_numbers = false;
    std::size_t longest = 255;  // bytes a record may hold, its line end not counted
};

enum class End { none, too_long, unclosed_quote, header, record };

struct Result {
    std::string out;
    End end = End::none;
    std::uint64_t line = 0;              // of the end
    std::vector<std::uint64_t> skipped;  // with keep_going: the lines gone past
};

inline bool blank(char c) { return c == ' ' || c == '\t'; }

inline std::string trim(std::string s) {
    while (!s.empty() && blank(s.front())) {
        s.erase(0, 1);
    }
    while (!s.empty() && blank(s.back())) {
        s.pop_back();
    }
    return s;
}

inline std::string lower(std::string s) {
    for (char& c : s) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return s;
}

// A field's text without its quotes, "" as one quote.
inline std::string unquoted(const std::string& raw, bool quoting) {
    if (!quoting || raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
        return raw;
    }
    std::string s;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        s += raw[i];
        i += raw[i] == '"' ? 1 : 0;
    }
    return s;
}

inline bool same_name(const std::string& x, const std::string& y) { return lower(trim(x)) == lower(trim(y)); }

// The integer of a pair field: in quotes or not, blanks around it, a sign,
// decimal digits, 32 bits. 0: not one, 1: one, 2: out of range.
inline int integer(const std::string& raw, std::int64_t& value, bool quoting) {
    std::string s = quoting && raw.size() >= 2 && raw.front() == '"' && raw.back() == '"'
                        ? raw.substr(1, raw.size() - 2)
                        : raw;
    s = trim(s);
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        s.erase(0, 1);
    }
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    s.erase(0, std::min(s.find_first_not_of('0'), s.size() - 1));
    if (s.size() > 10) {
        return 2;
    }
    value = std::stoll(s) * (negative ? -1 : 1);
    return value >= INT32_MIN && value <= INT32_MAX ? 1 : 2;
}

// even, odd, divisible by 3 but not by 7, the largest of the three.
inline std::vector<std::int64_t> figures(std::int64_t a, std::int64_t b) {
    if (b < a) {
        return {0, 0, 0, 0};
    }
    const auto multiples = [&](std::int64_t m) {
        const auto floor_div = [](std::int64_t x, std::int64_t y) {
            return x / y - (x % y != 0 && x < 0 ? 1 : 0);
        };
        return floor_div(b, m) - floor_div(a - 1, m);
    };
    const std::int64_t even = multiples(2);
    const std::int64_t odd = b - a + 1 - even;
    const std::int64_t div3 = multiples(3) - multiples(21);
    return {even, odd, div3, std::max({even, odd, div3})};
}

// Whether a line ends at byte i: an LF, or a CR not followed by one.
inline bool line_break_at(const std::string& in, std::size_t i) {
    return in[i] == '\n' || (in[i] == '\r' && (i + 1 == in.size() || in[i + 1] != '\n'));
}

struct Record {
    std::string text;
    std::vector<std::string> fields;
    std::uint64_t line = 0;
};

// Splits the record at pos: fields by the delimiter, a quote opening a
// field only at its start, "" within quotes one quote, line ends (LF, CR LF,
// CR) within quotes data. 0: none left, 1: a record, 2: too long, 3: the
// input ends within quotes.
inline int next_record(const std::string& in, std::size_t& pos, std::uint64_t& line, char delimiter,
                       bool quoting, std::size_t longest, Record& record) {
    if (pos == in.size()) {
        return 0;
    }
    record = {"", {""}, line};
    enum { start, plain, quoted, closing } state = start;
    std::size_t i = pos;
    for (; i < in.size(); ++i) {
        const char c = in[i];
        if (state == quoted) {
            state = c == '"' ? closing : quoted;
            line += line_break_at(in, i) ? 1 : 0;
        } else if (c == '"' && quoting && (state == start || state == closing)) {
            state = quoted;  // an opening quote, or "" within quotes
        } else if (c == '\n' || c == '\r') {
            break;
        } else if (c == delimiter) {
            record.fields.emplace_back();
            state = start;
            continue;
        } else {
            state = plain;
        }
        record.fields.back() += c;
    }
    record.text = in.substr(pos, i - pos);
    if (record.text.size() > longest) {
        return 2;
    }
    if (state == quoted) {
        return 3;
    }
    pos = i;
    if (pos < in.size()) {
        pos += in[pos] == '\r' && pos + 1 < in.size() && in[pos + 1] == '\n' ? 2 : 1;
    }
    ++line;
    return 1;
}

inline std::string number(std::int64_t v) { return std::to_string(v); }

// A run over one input, a record at a time.
class Run {
public:
    explicit Run(Options o) : o_(o) {}

    Result of(std::string in) {
        const bool marked = in.compare(0, 3, "\xef\xbb\xbf") == 0;
        if (marked) {
            in.erase(0, 3);
        }
        read(in);
        // With --csv, an input that started with a byte-order mark gives an
        // output that starts with one, whatever is written.
        if (marked && o_.csv && !r_.out.empty()) {
            r_.out.insert(0, "\xef\xbb\xbf");
        }
        return r_;
    }

private:
    void read(const std::string& in) {
        std::size_t pos = 0;
        std::uint64_t line = 1;
        Record record;
        for (bool first = true;; first = false) {
            const std::uint64_t at = line;
            const int got = next_record(in, pos, line, o_.delimiter, o_.quoting, o_.longest, record);
            if (got == 0) {
                return;
            }
            if (got >= 2) {
                stop(got == 2 ? End::too_long : End::unclosed_quote, at);
                return;
            }
            const bool goes_on = first && record.text.size() == 5 && record.text.compare(0, 4, "sep=") == 0
                                     ? sep_line(record.text[4], record.text, at)
                                 : o_.unnamed     ? numbered(record, at) && answer(record, at)
                                 : names_.empty() ? header(record, at)
                                                  : answer(record, at);
            if (!goes_on) {
                return;
            }
        }
    }

    // Ends the input at line `at` for `why`, or with keep_going goes past it.
    void stop(End why, std::uint64_t at) {
        if (o_.keep_going) {
            r_.skipped.push_back(at);
        } else {
            r_.end = why;
            r_.line = at;
        }
    }

    // Excel's "sep=X" first line: X the delimiter.
    bool sep_line(char d, const std::string& text, std::uint64_t at) {
        if (d == '"' || d == '\r') {
            stop(End::header, at);
            return false;
        }
        sep_ = text + "\n";  // written with the header, if one is taken
        o_.delimiter = d;
        return true;
    }

    // Whether a first line is not text: compressed, a zip archive, JSON.
    static bool other_format(const std::string& t) {
        const auto starts = [&](const std::string& p) { return t.compare(0, p.size(), p) == 0; };
        std::size_t i = 1;
        while (i < t.size() && t[i] == ' ') {
            ++i;
        }
        const bool json = starts("{") ||
                          (starts("[") && (i == t.size() || std::string("{[\"-0123456789\t\r\n").find(t[i]) !=
                                                                std::string::npos));
        const bool bzip2 = starts("BZh") && t.size() > 3 && t[3] >= '1' && t[3] <= '9' &&
                           (t.compare(4, 6, "1AY&SY") == 0 || t.compare(4, 6, "\x17rE8P") == 0);
        return starts("\x1f\x8b") || starts("\x28\xb5\x2f\xfd") ||
               starts(std::string("\xfd"
                                  "7zXZ\0",
                                  6)) ||
               bzip2 || starts("PK\x03\x04") || starts("PK\x05\x06") || json;
    }

    // Whether field i is an integer by the pair rules.
    bool is_integer(const Record& record, std::size_t i) const {
        std::int64_t v = 0;
        return integer(record.fields[i], v, o_.quoting) == 1;
    }

    // Without a header: the columns of the first record that is not blank.
    bool numbered(const Record& record, std::uint64_t at) {
        if (!names_.empty() || record.text.empty()) {
            return true;
        }
        const bool given = o_.a != 0;
        const std::size_t n = record.fields.size();
        if (other_format(record.text) || record.text.find('\0') != std::string::npos || n > 1024 ||
            (given ? static_cast<std::size_t>(std::max(o_.a, o_.b)) > n : n != 2)) {
            stop(End::header, at);
            return false;
        }
        names_.assign(n, "");
        columns_[0] = given ? static_cast<std::size_t>(o_.a) - 1 : 0;
        columns_[1] = given ? static_cast<std::size_t>(o_.b) - 1 : 1;
        return true;
    }

    // Without a header, before the first row written: the "sep=" line, with --csv.
    void begin() {
        if (o_.csv && !begun_ && o_.unnamed) {
            r_.out += sep_;
        }
        begun_ = true;
    }

    // The header: the pair's columns, or why there are none; a first line
    // whose pair fields are integers is data.
    bool header(const Record& record, std::uint64_t at) {
        for (const std::string& f : record.fields) {
            names_.push_back(unquoted(f, o_.quoting));
        }
        const bool text = !other_format(record.text) && record.text.find('\0') == std::string::npos &&
                          names_.size() >= 2 && names_.size() <= 1024;
        const int columns = text ? pair_columns() : 0;
        const bool taken =
            columns == 1 && !(is_integer(record, columns_[0]) && is_integer(record, columns_[1]));
        if (!taken) {
            stop(End::header, at);
            return false;
        }
        if (o_.csv) {
            const std::string d(1, o_.delimiter);
            r_.out += sep_;
            if (o_.line_numbers) {
                r_.out += unique("line");
                r_.out += d;
            }
            r_.out += record.text;
            for (const char* added : {"even", "odd", "div3_not7", "largest"}) {
                r_.out += d;
                r_.out += unique(added);
            }
            r_.out += "\n";
        }
        return true;
    }

    // The columns -f gives, else the one pair named as ends (a and b, start
    // and end...), else both of a header of two. 1: found, 0: not.
    int pair_columns() {
        if (o_.a != 0) {
            const bool in = static_cast<std::size_t>(std::max(o_.a, o_.b)) <= names_.size();
            columns_[0] = static_cast<std::size_t>(o_.a) - 1;
            columns_[1] = static_cast<std::size_t>(o_.b) - 1;
            return in ? 1 : 0;
        }
        const char* ends[][2] = {{"a", "b"},        {"start", "end"}, {"begin", "end"}, {"from", "to"},
                                 {"first", "last"}, {"lo", "hi"},     {"low", "high"},  {"min", "max"}};
        int pairs = 0;
        for (const auto& pair : ends) {
            std::vector<std::size_t> found[2];
            for (int k = 0; k < 2; ++k) {
                for (std::size_t i = 0; i < names_.size(); ++i) {
                    if (same_name(names_[i], pair[k])) {
                        found[k].push_back(i);
                    }
                }
            }
            if (found[0].empty() || found[1].empty()) {
                continue;
            }
            if (found[0].size() > 1 || found[1].size() > 1) {
                return 0;
            }
            columns_[0] = found[0][0];
            columns_[1] = found[1][0];
            ++pairs;
        }
        if (pairs == 0 && names_.size() == 2) {
            columns_[0] = 0;
            columns_[1] = 1;
            return 1;
        }
        return pairs == 1 ? 1 : 0;
    }

    // `name`, or name_2, name_3... where the header has it.
    std::string unique(const std::string& name) const {
        std::string u = name;
        for (int n = 2;; ++n) {
            bool taken = false;
            for (const std::string& h : names_) {
                taken = taken || same_name(h, u);
            }
            if (!taken) {
                return u;
            }
            u = name;
            u += "_" + std::to_string(n);
        }
    }

    // A record's answer, or why it has none.
    bool answer(const Record& record, std::uint64_t at) {
        if (record.text.empty()) {
            begin();
            r_.out += o_.csv ? "\n" : "";
            return true;
        }
        std::int64_t values[2] = {0, 0};
        bool good = record.fields.size() == names_.size();
        for (int k = 0; k < 2 && good; ++k) {
            good = integer(record.fields[columns_[k]], values[k], o_.quoting) == 1;
        }
        const std::string d(1, o_.csv ? o_.delimiter : ' ');
        std::string row = o_.line_numbers ? number(static_cast<std::int64_t>(at)) + d : "";
        if (!good) {
            stop(End::record, at);
            if (o_.keep_going && o_.csv) {
                row += record.text;
                row += std::string(4, o_.delimiter);
                begin();
                r_.out += row + "\n";
            }
            return o_.keep_going;
        }
        row += o_.csv ? record.text : number(values[0]) + d + number(values[1]);
        for (const std::int64_t f : figures(values[0], values[1])) {
            row += d;
            row += number(f);
        }
        begin();
        r_.out += row + "\n";
        return true;
    }

    Options o_;
    Result r_;
    std::string sep_;
    bool begun_ = false;
    std::vector<std::string> names_;
    std::size_t columns_[2] = {0, 1};
};

inline Result run(const std::string& in, const Options& o) { return Run(o).of(in); }

}  // namespace model
