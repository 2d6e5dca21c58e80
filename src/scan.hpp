// Reads decimal integers from a byte source, as C's scanf("%d") does in the C
// locale, but with a range check and without reading past the last digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fdio.hpp"
#include "input_rules.hpp"
#include "quote.hpp"
#include "range_stats.hpp"
#include "scan_sse2.hpp"

namespace rangestats {

// Serves the bytes of a string.
struct StringSource {
    std::string_view rest;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap);
    ByteSource source() { return {read, this}; }
};

enum class ScanStatus {
    ok,            // the integers asked for were read
    end_of_input,  // the input ended before the first integer of a pair
    incomplete,    // the input ended after the first integer of a pair
    not_integer,   // something other than an integer stood where one was expected
    out_of_range,  // an integer outside [-2147483648, 2147483647]
    read_error,    // the source failed; Scanner::error holds its errno
    one_integer,   // a line ended after the first integer of a pair
    after_pair,    // a line went on after its pair; Scanner::shown quotes what
};

// The line ends in [p, p + n), a byte at a time (the reference for the
// SSE2 count of scan_sse2.hpp).
std::uint64_t count_lines_plain(const char* p, std::size_t n);

// A byte source read a buffer at a time, with a sentinel after the bytes held.
class Scanner {
public:
    // buffer holds the bytes read: at least two bytes, one of them kept for
    // the sentinel; larger is faster. Its bytes must be initialised, as the
    // scanner looks at up to 16 bytes at once, past the bytes read.
    // read_common_pairs takes whole pairs with `windows`, if any; the lines
    // of messages and numbers are counted with `count_lines`.
    Scanner(ByteSource source, std::span<char> buffer, WindowReader windows = nullptr,
            LineCounter count_lines = count_lines_plain);

    // Reads "%d %d": white space (space, \t, \n, \v, \f, \r) is skipped before
    // each integer, an integer is an optional sign and decimal digits. Stops
    // at the first byte after the second integer's digits; reads from the
    // source only when it needs another byte.
    ScanStatus read_pair(std::int32_t& a, std::int32_t& b);
    // Reads the pair of the next line that is not blank: white space, an
    // integer, blanks (white space but the line end), an integer, blanks,
    // and the line end (read) or the end of input. A sign that touches the
    // first integer ("10-20") makes the word not an integer.
    ScanStatus read_line_pair(std::int32_t& a, std::int32_t& b);
    // read_line_pair or read_pair.
    ScanStatus read_pair(Pairs pairs, std::int32_t& a, std::int32_t& b) {
        return pairs == Pairs::by_line ? read_line_pair(a, b) : read_pair(a, b);
    }
    // Reads pairs into out, up to `max`, while they come in the common form
    // that the window reader takes (scan_sse2.hpp); returns how many. Those
    // it leaves, and the end of input, are read_pair's.
    std::size_t read_common_pairs(Pairs pairs, Pair* out, std::size_t max);
    // Reads one such integer. The word quoted when it fails starts at its
    // first byte, or at the first integer's when the two touch ("0x10").
    ScanStatus read_int(std::int32_t& out, bool first_of_pair);

    // After a failed scan, skips the rest of the line it failed on, its
    // line end included, so that reading can go on with the next line.
    void skip_line();

    // Bytes taken from the source but not yet consumed.
    [[nodiscard]] std::size_t unread() const { return len_ - pos_; }
    // The 1-based line of the text a failed scan stopped at; for input that
    // ended inside a pair, the line of the pair's first integer.
    [[nodiscard]] std::uint64_t failure_line(ScanStatus status) const;
    // Whether the offending text of a failed scan is the input's first word,
    // with only white space before it (as far as the bytes at hand tell).
    [[nodiscard]] bool failed_at_first_word() const;
    // The offending text of the last failure.
    [[nodiscard]] const Shown& shown() const { return shown_; }
    // With read_line_pair, the line of the last failure from its offending
    // word on (for not_integer), or from the pair's second integer on (for
    // after_pair), as far as the bytes at hand go; for the notes of messages.
    [[nodiscard]] const Shown& context() const { return context_; }
    // The errno of a failed read.
    [[nodiscard]] int error() const { return error_; }
    // From now on, keep the line of each pair read by read_pair or
    // read_line_pair (of its first integer), for pair_line.
    void number_lines() { numbering_ = true; }
    [[nodiscard]] std::uint64_t pair_line() const { return pair_line_; }

private:
    static constexpr std::size_t kNowhere = SIZE_MAX;

    ByteSource src_;
    std::span<char> buf_;
    WindowReader windows_;
    LineCounter count_lines_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool ended_ = false;
    int error_ = 0;
    std::uint64_t bytes_before_ = 0;  // bytes read before buf_[0]
    std::size_t word_ = kNowhere;     // where the word being read starts in buf, while it is there
    Shown shown_;                     // the offending text of the last failure
    Shown context_;                   // and the rest of its line
    // While the integer path reads a pair's second integer: where its first
    // ended in buf, or, once a refill has replaced that, its line.
    std::size_t first_end_ = kNowhere;
    std::uint64_t first_line_ = 0;
    // With number_lines: the line of a place in buf, counted on from the
    // last place asked for, and the line of the last pair.
    bool numbering_ = false;
    std::size_t counted_to_ = 0;
    std::uint64_t counted_line_ = 1;
    std::uint64_t pair_line_ = 0;
    // The newlines in the input before buf_[lines_at_]: up to buf_[0] at a
    // refill, then on past the pairs read from windows, whose readers count
    // those they take.
    std::size_t lines_at_ = 0;
    std::uint64_t lines_seen_ = 0;

    [[nodiscard]] std::uint64_t lines_before(std::size_t at) const;
    int peek();
    bool refill();
    int skip_blanks();
    ScanStatus read_int_inline(std::int32_t& out, bool first_of_pair);  // the common case
    // new_word: the integer starts a word of its own, as after white space.
    ScanStatus read_int_in_general(std::int32_t& out, bool first_of_pair, bool new_word);
    ScanStatus not_integer_here();
    ScanStatus read_digits(bool negative, std::int32_t& out);
    void show_word(std::size_t from);
    void note_pair_line();
    void show_context(std::size_t from);
    void show_digits(std::size_t from);
};

// Parses a whole string as one integer: an optional sign and decimal digits,
// nothing before or after. Returns ok, not_integer or out_of_range.
ScanStatus parse_int(std::string_view text, std::int32_t& out);

}  // namespace rangestats
