#include "cli.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fdio.hpp"
#include "input_rules.hpp"
#include "messages.hpp"
#include "scan.hpp"
#include "text.hpp"

namespace rangestats {
namespace {

// s without its first n bytes (n <= s.size()); unlike substr, it cannot throw,
// which keeps the exception runtime and its start-up cost out of the binary.
std::string_view without_prefix(std::string_view s, std::size_t n) {
    s.remove_prefix(n);
    return s;
}

constexpr std::string_view kLongOptions[] = {
    "all",       "csv",         "debug",    "delimiter",  "fields",          "free-form",
    "from-csv",  "from-tsv",    "help",     "keep-going", "line-number",     "mid-file",
    "no-header", "no-progress", "progress", "table",      "unnamed-columns", "version"};

// The edits (a byte added, dropped, changed, or two swapped) that make a
// into b, counted up to 3.
std::size_t edits(std::string_view a, std::string_view b) {
    constexpr std::size_t kMost = 32;
    if (a.size() >= kMost || b.size() >= kMost) {
        return 3;
    }
    // Static: zeroed at load, where a local's zeroing would bring memset into
    // the start-up of the package's binary (docs/performance.md).
    static std::size_t d[kMost + 1][kMost + 1];
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 || j == 0) {
                d[i][j] = i + j;
                continue;
            }
            const std::size_t change = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            const std::size_t drop = (d[i - 1][j] < d[i][j - 1] ? d[i - 1][j] : d[i][j - 1]) + 1;
            d[i][j] = change < drop ? change : drop;
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
                d[i - 2][j - 2] + 1 < d[i][j]) {
                d[i][j] = d[i - 2][j - 2] + 1;
            }
        }
    }
    return d[a.size()][b.size()] < 3 ? d[a.size()][b.size()] : 3;
}

// The long option closest to a mistyped `name`, within two edits; empty if
// none, or if two are as close.
std::string_view closest_option(std::string_view name) {
    std::string_view best;
    std::size_t best_edits = 3;
    bool tie = false;
    for (const std::string_view option : kLongOptions) {
        const std::size_t n = edits(name, option);
        if (n < best_edits) {
            best = option;
            best_edits = n;
            tie = false;
        } else if (n == best_edits && n < 3) {
            tie = true;
        }
    }
    return tie ? std::string_view{} : best;
}

// Finds the long option that `name` names in full or abbreviates; empty if
// none or more than one.
std::string_view long_option_named(std::string_view name) {
    std::string_view found;
    for (const std::string_view option : kLongOptions) {
        if (same(option, name)) {
            return option;
        }
        if (starts_with(option, name)) {
            found = found.empty() ? option : std::string_view{"?"};
        }
    }
    return same(found, "?") ? std::string_view{} : found;
}

// The long options that `name` abbreviates, as " '--a' '--b'", where it
// abbreviates more than one; else empty.
Text<sizeof kLongOptions / sizeof kLongOptions[0] * 16> options_starting(std::string_view name) {
    Text<sizeof kLongOptions / sizeof kLongOptions[0] * 16> list;
    std::size_t count = 0;
    for (const std::string_view option : kLongOptions) {
        if (!name.empty() && starts_with(option, name)) {
            list.add(" '--").add(option).add('\'');
            ++count;
        }
    }
    return count > 1 ? list : decltype(list){};
}

// The arguments not yet read, for an option that takes the next as its value.
struct Rest {
    int& at;  // the argument read last
    int argc;
    char** argv;

    // The value given after the option (`attached`, if any) or else the next argument.
    [[nodiscard]] const char* value(const char* attached) const {
        if (attached != nullptr && *attached != '\0') {
            return attached;
        }
        return at + 1 < argc ? argv[++at] : nullptr;
    }
};

// The delimiter that -d's value gives: one byte, \t, or a name as data
// tools give them; '\0' if none.
char delimiter_named(std::string_view v) {
    constexpr struct {
        std::string_view name;
        char delimiter;
    } kNamed[] = {{"\\t", '\t'},      {"tab", '\t'}, {"comma", ','},
                  {"semicolon", ';'}, {"pipe", '|'}, {"space", ' '}};
    for (const auto& named : kNamed) {
        if (same(v, named.name)) {
            return named.delimiter;
        }
    }
    return v.size() == 1 ? v[0] : '\0';
}

// Carries out an option that takes a value: -d (--delimiter) or -f (--fields).
Verdict option_with_value(char c, const char* value, Command& command) {
    const std::string_view name = c == 'd' ? "delimiter" : "fields";
    if (value == nullptr) {
        return usage_error({"option '--", name, "' needs a value"});
    }
    const std::string_view v = value;
    command.delimited = true;
    if (c == 'd') {
        const char d = delimiter_named(v);
        if (d == '\0' || d == '"' || d == '\n' || d == '\r') {
            return usage_error(
                {"the delimiter is one character (not a quote or a line end), \\t, or a name: "
                 "tab, comma, semicolon, pipe, space: '",
                 v, "'"});
        }
        command.format.delimiter = d;
        command.format.delimiter_given = true;
        command.format.quoting = true;
        return kCarryOut;
    }
    const std::size_t comma = find(v, ",");
    if (comma == 0 || comma + 1 >= v.size() ||
        find(without_prefix(v, comma + 1), ",") < v.size() - comma - 1) {
        return usage_error({"--fields names two columns, as A,B: '", v, "'"});
    }
    command.format.fields = v;
    return kCarryOut;
}

// Carries out the option of one letter c.
Verdict short_option(char c, Command& command) {
    switch (c) {
        case 'a':
            command.mode = Mode::all;
            return kCarryOut;
        case 't':
            if (command.layout != Layout::csv) {  // a CSV table stays CSV
                command.layout = Layout::table;
            }
            return kCarryOut;
        case 'h':
        case '?':  // as Windows's programs are asked, and -? is there too
            command.mode = Mode::help;
            return kCarryOut;
        case 'H':
            command.format.unnamed = true;
            return kCarryOut;
        case 'k':
            command.keep_going = true;
            return kCarryOut;
        case 'n':
            command.line_numbers = true;
            return kCarryOut;
        case 'V':
            command.mode = Mode::version;
            return kCarryOut;
        default:
            return usage_error({"invalid option -- '", std::string_view{&c, 1}, "'"});
    }
}

// A long option that takes no value, by its full name.
Verdict long_option_alone(std::string_view option, Command& command) {
    if (same(option, "from-csv") || same(option, "from-tsv")) {
        command.delimited = true;
        command.format.delimiter = same(option, "from-csv") ? ',' : '\t';
        command.format.delimiter_given = same(option, "from-tsv");
        // TSV as databases and Unix tools write it: one record a line, no quoting.
        command.format.quoting = same(option, "from-csv");
        return kCarryOut;
    }
    if (same(option, "unnamed-columns")) {
        return short_option('H', command);
    }
    if (same(option, "csv")) {
        command.layout = Layout::csv;
        return kCarryOut;
    }
    if (same(option, "debug")) {
        command.debug = true;
        return kCarryOut;
    }
    if (same(option, "free-form")) {
        command.pairs = Pairs::free_form;
        return kCarryOut;
    }
    if (same(option, "mid-file")) {
        command.mid_file = true;
        return kCarryOut;
    }
    if (same(option, "no-header")) {
        command.header = false;
        return kCarryOut;
    }
    if (same(option, "progress") || same(option, "no-progress")) {
        command.progress = same(option, "progress") ? Progress::shown : Progress::hidden;
        return kCarryOut;
    }
    return short_option(same(option, "version")       ? 'V'
                        : same(option, "line-number") ? 'n'
                                                      : option[0],
                        command);
}

// One "--name" or "--name=value" argument.
Verdict long_option(std::string_view arg, Command& command, const Rest& rest) {
    const std::string_view given = arg.substr(0, find(arg, "="));  // without "=value"
    const std::string_view option = long_option_named(without_prefix(given, 2));
    if (option.empty()) {
        if (const auto all = options_starting(without_prefix(given, 2)); !all.empty()) {
            return usage_error({"option '", given, "' is ambiguous; possibilities:", all.view()});
        }
        if (const std::string_view close = closest_option(without_prefix(given, 2)); !close.empty()) {
            return usage_error({"unrecognized option '", arg, "' (did you mean '--", close, "'?)"});
        }
        return usage_error({"unrecognized option '", arg, "'"});
    }
    if (same(option, "delimiter") || same(option, "fields")) {
        const char* attached = given.size() < arg.size() ? arg.data() + given.size() + 1 : nullptr;
        if (attached != nullptr && *attached == '\0') {
            return usage_error({"option '--", option, "' needs a value"});
        }
        return option_with_value(option[0], rest.value(attached), command);
    }
    if (given.size() < arg.size()) {
        return usage_error({"option '--", option, "' takes no argument"});
    }
    return long_option_alone(option, command);
}

// One "-xyz" argument: options of one letter, which may be joined; the
// value of -d or -f is the rest of the argument, or the next one.
Verdict short_options(std::string_view arg, Command& command, const Rest& rest) {
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const char c = arg[i];
        if (c == 'd' || c == 'f') {
            return option_with_value(c, rest.value(arg.data() + i + 1), command);
        }
        if (const Verdict status = short_option(c, command);
            status != kCarryOut || command.mode == Mode::help || command.mode == Mode::version) {
            return status;
        }
    }
    return kCarryOut;
}

// Whether -f's value names both columns by number.
bool numbered(std::string_view fields) {
    return std::ranges::all_of(fields, [](char c) { return c == ',' || is_digit(c); });
}

enum class Named { nothing, file, directory };

// What `name` names that can be opened, without blocking on a FIFO.
Named named(const char* name) {
    int fd = open_input(name, true);
    if (fd < 0) {
        return errno == EISDIR ? Named::directory : Named::nothing;
    }
    char c = 0;
    const bool readable = read_fd(&fd, &c, 0) == 0;  // a directory fails with EISDIR
    (void)close_fd(fd);
    return readable ? Named::file : Named::directory;
}

// Whether a word that is not an integer reads as a file's name: it holds a
// '/', or a '.' before a letter ("pairs.txt", "data/p").
bool looks_like_a_file_name(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char next = i + 1 < word.size() ? word[i + 1] : '\0';
        if (word[i] == '/' ||
            (word[i] == '.' && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')))) {
            return true;
        }
    }
    return false;
}

// The spelling with '-' of an operand written as Windows's own programs
// take options ("/all", "/a", "/t"), for a note; empty if it is not one.
Text<32> dash_spelling(std::string_view word) {
    if (word.size() < 2 || word.size() > 20 || word[0] != '/') {
        return {};
    }
    const std::string_view name = without_prefix(word, 1);
    const std::string_view option = name.size() > 1 ? long_option_named(name) : std::string_view{};
    constexpr std::string_view kLetters = "aktnhHV";
    if (option.empty() && (name.size() != 1 || find(kLetters, name) == kLetters.size())) {
        return {};
    }
    Text<32> spelled(option.empty() ? "-" : "--");
    return spelled.add(option.empty() ? name : option);
}

// Operands are pairs of integers: each is checked before their count, so
// that a file name given without --all is reported as what it is.
Verdict check_pairs(std::span<char*> operands) {
    for (const char* operand : operands) {
        std::int32_t value = 0;
        const ScanStatus status = parse_int(operand, value);
        if (status == ScanStatus::ok) {
            continue;
        }
        const Shown shown = show_all(operand);
        const Named found = status == ScanStatus::not_integer ? named(operand) : Named::nothing;
        if (const Text<32> dashed = dash_spelling(operand); found != Named::file && !dashed.empty()) {
            return usage_error(
                {"not an integer: '", shown.text(), "' (options are written with '-': ", dashed.view(), ")"});
        }
        if (found == Named::file || (found == Named::nothing && status == ScanStatus::not_integer &&
                                     looks_like_a_file_name(operand))) {
            return fail({"not an integer: '", shown.text(), "' (to read pairs from a file: rangestats --all ",
                         operand, ")"});
        }
        return fail_scan(status, shown, 0);
    }
    if (operands.size() % 2 != 0) {
        return usage_error({"odd number of operands: ranges are given as pairs A B"});
    }
    return kCarryOut;
}

// Options that only say how another runs are mistakes without it; the
// operands of the modes without --all are pairs, checked.
Verdict check_combination(Command& command) {
    if (!command.header && command.layout != Layout::csv) {
        return usage_error({"option '--no-header' leaves out the header of --csv: use it with --csv"});
    }
    if (command.line_numbers && (command.mode != Mode::all || command.layout == Layout::report)) {
        return usage_error(
            {"option '--line-number' starts each row of --all --table or --csv with its line: use "
             "it with them"});
    }
    if (command.format.unnamed && !command.delimited) {
        return usage_error(
            {"option '--unnamed-columns' says that CSV or TSV input has no header: use it "
             "with --from-csv, --from-tsv or -d"});
    }
    if (command.format.unnamed && !command.format.fields.empty() && !numbered(command.format.fields)) {
        return usage_error({"without a header, --fields takes column numbers from 1, as 2,3: '",
                            command.format.fields, "'"});
    }
    if (command.mid_file && (command.mode != Mode::all || command.delimited)) {
        return usage_error(
            {"option '--mid-file' reads files of pairs that start inside a file: use it with "
             "--all, without CSV or TSV"});
    }
    if (command.delimited && command.pairs == Pairs::free_form) {
        return usage_error({"option '--free-form' reads pairs of integers, not CSV or TSV"});
    }
    if (command.mode == Mode::all) {
        return kCarryOut;  // the operands name files
    }
    if (command.delimited) {
        return usage_error(
            {"options --from-csv, --from-tsv, -d and -f say how --all reads its files: use them "
             "with --all"});
    }
    if (command.pairs == Pairs::free_form) {
        return usage_error({"option '--free-form' says how --all reads its pairs: use it with --all"});
    }
    if (command.debug) {
        return usage_error({"option '--debug' says how --all ran: use it with --all"});
    }
    if (command.keep_going) {
        return usage_error({"option '--keep-going' goes on past the bad lines of --all: use it with --all"});
    }
    if (command.progress != Progress::on_a_terminal) {
        return usage_error(
            {"options --progress and --no-progress say how --all shows its progress: use "
             "them with --all"});
    }
    command.mode = command.operands.empty() ? Mode::one_pair : Mode::operands;
    return check_pairs(command.operands);
}

}  // namespace

Verdict parse_command_line(int argc, char** argv, Command& command) {
    bool options_ended = false;
    std::size_t operands = 0;  // gathered at the front of argv + 1
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
#ifdef _WIN32
        if (same(arg, "/?")) {  // how Windows's own programs are asked for help
            command.mode = Mode::help;
            return kCarryOut;
        }
#endif
        // A lone "-" and negative numbers are operands, never options.
        if (options_ended || arg.size() < 2 || arg[0] != '-' || is_digit(arg[1])) {
            argv[1 + operands++] = argv[i];
            continue;
        }
        if (same(arg, "--")) {
            options_ended = true;
            continue;
        }
        const Rest rest{i, argc, argv};
        const Verdict status =
            arg[1] == '-' ? long_option(arg, command, rest) : short_options(arg, command, rest);
        if (status != kCarryOut || command.mode == Mode::help || command.mode == Mode::version) {
            return status;
        }
    }
    command.operands = {argv + 1, operands};
    return check_combination(command);
}

// The options a command given in a note keeps: how the answers are laid
// out, and whether the run goes on past bad lines.
std::string_view options_kept(const Command& command) {
    const bool table = command.layout == Layout::table;
    const bool csv = command.layout == Layout::csv;
    if (command.keep_going) {
        return table ? " -k --table" : csv ? " -k --csv" : " -k";
    }
    return table ? " --table" : csv ? " --csv" : "";
}

// The options that read delimited input as this command does, then those
// that options_kept gives, for a command in a note (in memory that lasts).
Text<160> delimited_options(const Command& command) {
    Text<160> text;
    const char d = command.format.delimiter;
    if ((d == ',' || d == '\t') && command.format.quoting == (d == ',')) {
        text.add(d == ',' ? " --from-csv" : " --from-tsv");
    } else if (d == ';' || d == '\t') {
        text.add(d == ';' ? " -d semicolon" : " -d tab");
    } else {
        text.add(" -d '").add(d).add('\'');
    }
    text.add(command.format.unnamed ? " -H" : "");
    const std::string_view fields = command.format.fields;
    if (!fields.empty() && fields.size() < 64) {
        text.add(" -f ").add(fields);
    }
    return text.add(options_kept(command));
}

}  // namespace rangestats
