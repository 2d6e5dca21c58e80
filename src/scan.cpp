#include "scan.hpp"

#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "decimal.hpp"
#include "scan_sse2.hpp"

namespace rangestats {
namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101U;

// The eight bytes at p less '0', the first in the low byte: digits become
// their values 0-9.
std::uint64_t word_digits(const char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) {
        w = __builtin_bswap64(w);
    }
    return w - '0' * kEveryByte;
}

// How many bytes of a word_digits() word are digits before the first that
// is not (8 when all are). A byte is a digit when it is below 10: neither it
// nor it + 118 has its top bit. A borrow or carry can only run from a byte
// that is not a digit into later ones, which do not count.
unsigned leading_digits(std::uint64_t w) {
    const std::uint64_t not_digit = (w | (w + 118 * kEveryByte)) & (0x80 * kEveryByte);
    return static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
}

// The number that the first n digits of a word_digits() word make (n <= 8;
// 0 for none): they are moved to the top, below them zeros, and pairs of
// lanes are joined three times (digits into 2-digit numbers, into 4, into 8).
std::uint64_t value_of(std::uint64_t w, unsigned n) {
    w = w << (4 * (8 - n)) << (4 * (8 - n));  // in two steps: a shift by 64, for n = 0, is undefined
    w = (w * 10 + (w >> 8U)) & 0x00FF00FF00FF00FFU;
    w = (w * 100 + (w >> 16U)) & 0x0000FFFF0000FFFFU;
    return (w * 10000 + (w >> 32U)) & 0xFFFFFFFFU;
}

}  // namespace

// Counts the line ends in [p, p + n), a block at a time in bytes, so that
// compilers vectorise it (std::count widens each byte to 64 bits).
std::uint64_t count_lines_plain(const char* p, std::size_t n) {
    std::uint64_t lines = 0;
    while (n > 0) {
        const std::size_t block = n < 255 ? n : 255;
        std::uint8_t in_block = 0;
        for (std::size_t i = 0; i < block; ++i) {
            in_block = static_cast<std::uint8_t>(in_block + (p[i] == '\n' ? 1 : 0));
        }
        lines += in_block;
        p += block;
        n -= block;
    }
    return lines;
}

std::ptrdiff_t StringSource::read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<StringSource*>(ctx);
    const std::size_t n = cap < self.rest.size() ? cap : self.rest.size();
    for (std::size_t i = 0; i < n; ++i) {  // not string_view::copy, which calls memcpy (see text.hpp)
        buf[i] = self.rest[i];
    }
    self.rest.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
}

Scanner::Scanner(ByteSource source, std::span<char> buffer, WindowReader windows, LineCounter count_lines)
    : src_(source), buf_(buffer), windows_(windows), count_lines_(count_lines) {
    assert(buf_.size() >= 2);  // a byte of input and the sentinel
    buf_[0] = '\0';
}

// The next byte, or -1 at end of input or on an error.
int Scanner::peek() {
    if (pos_ == len_ && !refill()) {
        return -1;
    }
    return static_cast<unsigned char>(buf_[pos_]);
}

bool Scanner::refill() {
    if (ended_ || error_ != 0) {
        return false;
    }
    // The last byte of the buffer is kept for a sentinel that ends every run
    // of digits, so the digit loop needs no bounds check.
    // The line ends up to the end of the bytes held, before the read
    // replaces them (none before the first read: a single answer's run is
    // spared the call).
    const std::uint64_t lines_after = len_ == 0 ? 0 : lines_before(len_);
    if (first_end_ != kNowhere) {
        first_line_ = lines_before(first_end_) + 1;
        first_end_ = kNowhere;
    }
    const std::ptrdiff_t n = src_.read(src_.ctx, buf_.data(), buf_.size() - 1);
    if (n <= 0) {
        ended_ = n == 0;
        error_ = n == 0 ? 0 : (errno != 0 ? errno : EIO);
        return false;
    }
    lines_at_ = 0;
    lines_seen_ = lines_after;
    counted_to_ = 0;
    counted_line_ = lines_after + 1;
    bytes_before_ += len_;
    word_ = kNowhere;
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    buf_[len_] = '\0';
    return true;
}

std::uint64_t Scanner::failure_line(ScanStatus status) const {
    // Where the input ended inside a pair, where its first integer ended (no
    // line end stands within an integer); elsewhere the byte the scan stopped
    // at, which stands in the offending word or just after it.
    if (status == ScanStatus::incomplete) {
        return first_end_ == kNowhere ? first_line_ : lines_before(first_end_) + 1;
    }
    return lines_before(pos_) + 1;
}

// The line ends in the input before buf_[at]: those counted on to
// lines_at_, and the rest. Every place asked for is at or after lines_at_,
// the end of the last pairs the windows took.
std::uint64_t Scanner::lines_before(std::size_t at) const {
    assert(at >= lines_at_);
    return lines_seen_ + count_lines_(buf_.data() + lines_at_, at - lines_at_);
}

bool Scanner::failed_at_first_word() const {
    if (bytes_before_ != 0 || word_ == kNowhere) {
        return false;
    }
    for (std::size_t i = 0; i < word_; ++i) {
        if (!is_space(static_cast<unsigned char>(buf_[i]))) {
            return false;
        }
    }
    return true;
}

// Shows the bytes from `from` up to the next white space among those already
// read. Reads nothing more, so a failing scan never waits.
void Scanner::show_word(std::size_t from) {
    for (std::size_t i = from; i < len_ && !is_space(static_cast<unsigned char>(buf_[i])) && !shown_.full();
         ++i) {
        shown_.byte(static_cast<unsigned char>(buf_[i]));
    }
}

// With number_lines, keeps the line where the first integer of the pair
// being read ended (first_end_): counted on from the last one.
void Scanner::note_pair_line() {
    if (numbering_) {
        counted_line_ += count_lines_(buf_.data() + counted_to_, first_end_ - counted_to_);
        counted_to_ = first_end_;
        pair_line_ = counted_line_;
    }
}

// Shows the bytes from `from` up to the line end, among those already read.
void Scanner::show_context(std::size_t from) {
    context_.clear();
    for (std::size_t i = from; i < len_ && buf_[i] != '\n' && !context_.full(); ++i) {
        context_.byte(static_cast<unsigned char>(buf_[i]));
    }
}

// Shows the digits from `from` up to the read position.
void Scanner::show_digits(std::size_t from) {
    for (std::size_t i = from; i < pos_ && !shown_.full(); ++i) {
        shown_.byte(static_cast<unsigned char>(buf_[i]));
    }
}

// Inlined into its callers (the pair reader's integer-at-a-time path and
// read_int), with the general path kept out of line (docs/performance.md).
[[gnu::always_inline]] inline ScanStatus Scanner::read_int_inline(std::int32_t& out, bool first_of_pair) {
    // The common case first: an integer of up to ten digits, in range, ends
    // before the buffer does, with 16 bytes of buffer from its first digit.
    // Its digits are found and converted eight at a time, in 64-bit words,
    // with no branch on their number; the sentinel ends the white space. The
    // rest (the end of the buffer, errors, more digits) takes the general
    // path from the same place. A loop over the digits took longer on random
    // pairs for its mispredicted exits (docs/performance.md).
    if (pos_ == len_ && !refill()) {
        return read_int_in_general(out, first_of_pair, first_of_pair);  // which tells the end or the error
    }
    const char* const begin = buf_.data() + pos_;
    const char* p = begin;
    while (is_space(static_cast<unsigned char>(*p))) {
        ++p;
    }
    const char* const number = p;
    const bool negative = *p == '-';
    p += (*p == '-' || *p == '+') ? 1 : 0;
    if (buf_.data() + buf_.size() - p >= 16) {
        const std::uint64_t first = word_digits(p);
        const std::uint64_t second = word_digits(p + 8);
        const unsigned n1 = leading_digits(first);
        const unsigned n2 = n1 == 8 ? leading_digits(second) : 0;
        const std::uint64_t magnitude =
            n2 == 0 ? value_of(first, n1) : value_of(first, 8) * kPowersOf10[n2] + value_of(second, n2);
        p += n1 + n2;
        if (p < buf_.data() + len_ && n1 != 0 && n1 + n2 <= 10 && fits(magnitude, negative, out)) {
            if (first_of_pair || number != begin) {
                word_ = static_cast<std::size_t>(number - buf_.data());
            }
            pos_ = static_cast<std::size_t>(p - buf_.data());
            return ScanStatus::ok;
        }
    }
    pos_ = static_cast<std::size_t>(number - buf_.data());  // the white space is behind, whatever follows
    return read_int_in_general(out, first_of_pair, first_of_pair || number != begin);
}

[[gnu::noinline]] ScanStatus Scanner::read_int_in_general(std::int32_t& out, bool first_of_pair,
                                                          bool new_word) {
    shown_.clear();
    int c = peek();
    bool skipped = false;
    while (is_space(c)) {
        ++pos_;
        skipped = true;
        c = peek();
    }
    if (new_word || skipped) {
        word_ = pos_;
    }
    if (c < 0) {
        if (error_ != 0) {
            return ScanStatus::read_error;
        }
        return first_of_pair ? ScanStatus::end_of_input : ScanStatus::incomplete;
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        shown_.byte(static_cast<unsigned char>(c));
        ++pos_;
        c = peek();
    }
    if (!is_digit(c)) {
        return error_ != 0 ? ScanStatus::read_error : not_integer_here();
    }
    return read_digits(negative, out);
}

// Quotes the word that holds the read position: from its first byte when
// that is still at hand, or else from what is.
ScanStatus Scanner::not_integer_here() {
    if (word_ != kNowhere) {
        shown_.clear();
        show_word(word_);
    } else {
        show_word(pos_);
    }
    show_context(word_ != kNowhere ? word_ : pos_);
    return ScanStatus::not_integer;
}

// Reads the digits at the read position, however many, as the magnitude of
// an integer. Leading zeros are skipped; beyond ten significant digits the
// number is out of range, and the magnitude, unsigned, may wrap harmlessly.
// The digits are copied for the message only before the buffer is refilled
// and when the number is out of range, so the loop over them stays short.
ScanStatus Scanner::read_digits(bool negative, std::int32_t& out) {
    std::uint64_t magnitude = 0;
    std::size_t significant = 0;
    std::size_t start = pos_;
    for (;;) {
        const char* p = buf_.data() + pos_;
        if (significant == 0) {
            while (*p == '0') {
                ++p;
            }
        }
        const char* q = p;
        for (unsigned digit; (digit = static_cast<unsigned char>(*q) - unsigned{'0'}) <= 9; ++q) {
            magnitude = magnitude * 10 + digit;
        }
        significant += static_cast<std::size_t>(q - p);
        pos_ = static_cast<std::size_t>(q - buf_.data());
        if (pos_ < len_) {
            break;  // a byte other than a digit follows
        }
        show_digits(start);
        if (!refill()) {
            start = pos_;
            break;
        }
        start = 0;
    }
    if (error_ != 0) {
        return ScanStatus::read_error;
    }
    if (significant > 10 || !fits(magnitude, negative, out)) {
        show_digits(start);
        return ScanStatus::out_of_range;
    }
    return ScanStatus::ok;
}

ScanStatus Scanner::read_int(std::int32_t& out, bool first_of_pair) {
    return read_int_inline(out, first_of_pair);
}

std::size_t Scanner::read_common_pairs(Pairs pairs, Pair* out, std::size_t max) {
    // A window reader may load the 16 bytes before the window.
    if (windows_ == nullptr || pos_ < 16 || len_ - pos_ < 64) {
        return 0;
    }
    Window taken;
    const std::size_t n = windows_(buf_.data() + pos_, len_ - pos_, pairs, out, max, taken);
    if (n > 0) {
        lines_seen_ = lines_before(pos_) + taken.lines;
        lines_at_ = pos_ + taken.used;
        word_ = pos_ + taken.last_word;
        pos_ += taken.used;
    }
    return n;
}

void Scanner::skip_line() {
    for (int c = peek(); c >= 0; c = peek()) {
        ++pos_;
        if (c == '\n') {
            break;
        }
    }
    word_ = kNowhere;
    first_end_ = kNowhere;
}

// Skips blanks; returns the byte after them, as peek().
int Scanner::skip_blanks() {
    int c = peek();
    while (is_blank(c)) {
        ++pos_;
        c = peek();
    }
    return c;
}

ScanStatus Scanner::read_line_pair(std::int32_t& a, std::int32_t& b) {
    ScanStatus status = read_int_inline(a, true);
    if (status != ScanStatus::ok) {
        return status;
    }
    first_end_ = pos_;
    note_pair_line();
    // One pair a line is two words: "10-20" is a range written as one.
    if (const int next = peek(); next == '-' || next == '+') {
        first_end_ = kNowhere;
        return not_integer_here();
    }
    const std::size_t before_blanks = pos_;
    int c = skip_blanks();
    if (c == '\n') {
        first_end_ = kNowhere;
        return ScanStatus::one_integer;
    }
    if (pos_ != before_blanks || word_ == kNowhere) {
        word_ = pos_;  // b starts a word of its own
    }
    status = read_int_inline(b, false);
    first_end_ = kNowhere;
    if (status == ScanStatus::incomplete) {
        return ScanStatus::one_integer;  // the last line, without a line end, is a line like any other
    }
    if (status != ScanStatus::ok) {
        return status;
    }
    c = skip_blanks();
    if (c == '\n') {
        ++pos_;
        return ScanStatus::ok;
    }
    if (c < 0) {
        return error_ != 0 ? ScanStatus::read_error : ScanStatus::ok;
    }
    shown_.clear();
    show_word(pos_);
    show_context(word_ != kNowhere && word_ < pos_ ? word_ : pos_);
    return ScanStatus::after_pair;
}

ScanStatus Scanner::read_pair(std::int32_t& a, std::int32_t& b) {
    ScanStatus status = read_int_inline(a, true);
    if (status == ScanStatus::ok) {
        first_end_ = pos_;
        note_pair_line();
        status = read_int_inline(b, false);
        if (status != ScanStatus::incomplete) {
            first_end_ = kNowhere;  // spares the next refill a count
        }
    }
    return status;
}

ScanStatus parse_int(std::string_view text, std::int32_t& out) {
    if (text.empty() || is_space(static_cast<unsigned char>(text.front()))) {
        return ScanStatus::not_integer;  // a scan would skip the white space; an operand may not have it
    }
    StringSource source{text};
    char buffer[64] = {};
    Scanner s(source.source(), buffer);
    const ScanStatus status = s.read_int(out, true);
    if (s.unread() != 0 || !source.rest.empty()) {
        return ScanStatus::not_integer;  // more than one integer's text
    }
    return status == ScanStatus::ok || status == ScanStatus::out_of_range ? status : ScanStatus::not_integer;
}

}  // namespace rangestats
