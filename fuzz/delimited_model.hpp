// A model of --all on CSV and TSV, written from the README's rules alone,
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
    int a = 0;  // the columns -f gives, from 1; 0: the columns a and b, else a header of two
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
inline std::string unquoted(const std::string& raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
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
inline int integer(const std::string& raw, std::int64_t& value) {
    std::string s =
        raw.size() >= 2 && raw.front() == '"' && raw.back() == '"' ? raw.substr(1, raw.size() - 2) : raw;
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
                       std::size_t longest, Record& record) {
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
        } else if (c == '"' && (state == start || state == closing)) {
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
        if (in.compare(0, 3, "\xef\xbb\xbf") == 0) {
            in.erase(0, 3);
        }
        std::size_t pos = 0;
        std::uint64_t line = 1;
        Record record;
        for (bool first = true;; first = false) {
            const std::uint64_t at = line;
            const int got = next_record(in, pos, line, o_.delimiter, o_.longest, record);
            if (got == 0) {
                return r_;
            }
            if (got >= 2) {
                stop(got == 2 ? End::too_long : End::unclosed_quote, at);
                return r_;
            }
            const bool goes_on = first && record.text.size() == 5 && record.text.compare(0, 4, "sep=") == 0
                                     ? sep_line(record.text[4], record.text, at)
                                 : names_.empty() ? header(record, at)
                                                  : answer(record, at);
            if (!goes_on) {
                return r_;
            }
        }
    }

private:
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

    // The header: the pair's columns, or why there are none.
    bool header(const Record& record, std::uint64_t at) {
        for (const std::string& f : record.fields) {
            names_.push_back(unquoted(f));
        }
        const bool taken = record.text.compare(0, 2, "\x1f\x8b") != 0 &&
                           record.text.find('\0') == std::string::npos && names_.size() >= 2 &&
                           names_.size() <= 1024 && pair_columns();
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

    // The columns -f gives, else a and b, else both of a header of two.
    bool pair_columns() {
        const char* wanted[2] = {"a", "b"};
        const int given[2] = {o_.a, o_.b};
        std::vector<std::size_t> found[2];
        for (int k = 0; k < 2; ++k) {
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (given[k] != 0 ? static_cast<std::size_t>(given[k]) == i + 1
                                  : same_name(names_[i], wanted[k])) {
                    found[k].push_back(i);
                }
            }
        }
        if (found[0].size() == 1 && found[1].size() == 1) {
            columns_[0] = found[0][0];
            columns_[1] = found[1][0];
            return true;
        }
        return found[0].size() <= 1 && found[1].size() <= 1 && o_.a == 0 && names_.size() == 2;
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
            r_.out += o_.csv ? "\n" : "";
            return true;
        }
        std::int64_t values[2] = {0, 0};
        bool good = record.fields.size() == names_.size();
        for (int k = 0; k < 2 && good; ++k) {
            good = integer(record.fields[columns_[k]], values[k]) == 1;
        }
        const std::string d(1, o_.csv ? o_.delimiter : ' ');
        std::string row = o_.line_numbers ? number(static_cast<std::int64_t>(at)) + d : "";
        if (!good) {
            stop(End::record, at);
            if (o_.keep_going && o_.csv) {
                row += record.text;
                row += std::string(4, o_.delimiter);
                r_.out += row + "\n";
            }
            return o_.keep_going;
        }
        row += o_.csv ? record.text : number(values[0]) + d + number(values[1]);
        for (const std::int64_t f : figures(values[0], values[1])) {
            row += d;
            row += number(f);
        }
        r_.out += row + "\n";
        return true;
    }

    Options o_;
    Result r_;
    std::string sep_;
    std::vector<std::string> names_;
    std::size_t columns_[2] = {0, 1};
};

inline Result run(const std::string& in, const Options& o) { return Run(o).of(in); }

}  // namespace model
