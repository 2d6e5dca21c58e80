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
            line += c == '\n' || (c == '\r' && (i + 1 == in.size() || in[i + 1] != '\n')) ? 1 : 0;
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

inline Result run(std::string in, Options o) {
    Result r;
    if (in.compare(0, 3, "\xef\xbb\xbf") == 0) {
        in.erase(0, 3);
    }
    std::size_t pos = 0;
    std::uint64_t line = 1;
    Record record;
    bool header_read = false;
    std::vector<std::string> names;
    std::size_t columns[2] = {0, 1};
    std::size_t count = 0;
    bool first = true;
    std::string sep;
    for (;;) {
        const std::uint64_t at = line;
        const int got = next_record(in, pos, line, o.delimiter, o.longest, record);
        if (got == 0) {
            return r;
        }
        if (got >= 2) {
            if (o.keep_going) {
                r.skipped.push_back(at);
            } else {
                r.end = got == 2 ? End::too_long : End::unclosed_quote;
                r.line = at;
            }
            return r;
        }
        if (first && record.text.size() == 5 && record.text.compare(0, 4, "sep=") == 0) {
            first = false;
            const char d = record.text[4];
            if (d == '"' || d == '\r') {
                r.end = o.keep_going ? End::none : End::header;
                r.line = at;
                if (o.keep_going) {
                    r.skipped.push_back(at);
                }
                return r;
            }
            sep = record.text + "\n";  // written with the header, if one is taken
            o.delimiter = d;
            continue;
        }
        first = false;
        if (!header_read) {
            // The header: the pair's columns, or why there are none.
            bool bad = record.text.compare(0, 2, "\x1f\x8b") == 0 ||
                       record.text.find('\0') != std::string::npos || record.fields.size() < 2 ||
                       record.fields.size() > 1024;
            for (const std::string& f : record.fields) {
                names.push_back(unquoted(f));
            }
            if (!bad) {
                const char* wanted[2] = {"a", "b"};
                const int given[2] = {o.a, o.b};
                std::vector<std::size_t> found[2];
                for (int k = 0; k < 2; ++k) {
                    for (std::size_t i = 0; i < names.size(); ++i) {
                        if (given[k] != 0 ? static_cast<std::size_t>(given[k]) == i + 1
                                          : same_name(names[i], wanted[k])) {
                            found[k].push_back(i);
                        }
                    }
                }
                if (found[0].size() == 1 && found[1].size() == 1) {
                    columns[0] = found[0][0];
                    columns[1] = found[1][0];
                } else {
                    bad = found[0].size() > 1 || found[1].size() > 1 || o.a != 0 || names.size() != 2;
                }
            }
            if (bad) {
                if (o.keep_going) {
                    r.skipped.push_back(at);
                } else {
                    r.end = End::header;
                    r.line = at;
                }
                return r;
            }
            header_read = true;
            count = names.size();
            if (o.csv) {
                const auto unique = [&](const std::string& name) {
                    std::string u = name;
                    for (int n = 2;; ++n) {
                        bool taken = false;
                        for (const std::string& h : names) {
                            taken = taken || same_name(h, u);
                        }
                        if (!taken) {
                            return u;
                        }
                        u = name + "_" + std::to_string(n);
                    }
                };
                const std::string d(1, o.delimiter);
                r.out += sep + (o.line_numbers ? unique("line") + d : "") + record.text;
                for (const char* added : {"even", "odd", "div3_not7", "largest"}) {
                    r.out += d + unique(added);
                }
                r.out += "\n";
            }
            continue;
        }
        if (record.text.empty()) {
            r.out += o.csv ? "\n" : "";
            continue;
        }
        std::int64_t values[2] = {0, 0};
        bool good = record.fields.size() == count;
        for (int k = 0; k < 2 && good; ++k) {
            good = integer(record.fields[columns[k]], values[k]) == 1;
        }
        const std::string d(1, o.csv ? o.delimiter : ' ');
        const std::string lead = o.line_numbers ? number(static_cast<std::int64_t>(at)) + d : "";
        if (!good) {
            if (!o.keep_going) {
                r.end = End::record;
                r.line = at;
                return r;
            }
            r.skipped.push_back(at);
            if (o.csv) {
                r.out += lead + record.text + d + d + d + d + "\n";
            }
            continue;
        }
        r.out += lead + (o.csv ? record.text : number(values[0]) + d + number(values[1]));
        for (const std::int64_t f : figures(values[0], values[1])) {
            r.out += d + number(f);
        }
        r.out += "\n";
    }
}

}  // namespace model
