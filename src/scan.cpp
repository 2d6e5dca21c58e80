#include "scan.hpp"

#include <cassert>
#include <cerrno>

namespace rangestats {
namespace {

constexpr std::size_t kShownBytes = 24;  // offending text beyond this is cut to "..."

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The bytes of the source with one byte of look-ahead.
struct Input {
    ByteSource src;
    std::span<char> buf;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool ended = false;
    int error = 0;

    // The next byte, or -1 at end of input or on an error.
    int peek() {
        if (pos == len && !refill()) {
            return -1;
        }
        return static_cast<unsigned char>(buf[pos]);
    }

    bool refill() {
        if (ended || error != 0) {
            return false;
        }
        // The last byte of the buffer is kept for a sentinel that ends every
        // run of digits, so the digit loop needs no bounds check.
        const std::ptrdiff_t n = src.read(src.ctx, buf.data(), buf.size() - 1);
        if (n <= 0) {
            ended = n == 0;
            error = n == 0 ? 0 : (errno != 0 ? errno : EIO);
            return false;
        }
        pos = 0;
        len = static_cast<std::size_t>(n);
        buf[len] = '\0';
        return true;
    }
};

// Appends byte c to the shown text, escaping what does not print.
void show(ScanResult& r, int c) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto u = static_cast<unsigned>(c);
    if (c > ' ' && c < 0x7f) {
        r.text_buf[r.text_len++] = static_cast<char>(c);
        return;
    }
    r.text_buf[r.text_len++] = '\\';
    r.text_buf[r.text_len++] = 'x';
    r.text_buf[r.text_len++] = hex[(u >> 4U) & 0xfU];
    r.text_buf[r.text_len++] = hex[u & 0xfU];
}

void show_more(ScanResult& r) {
    r.text_buf[r.text_len++] = '.';
    r.text_buf[r.text_len++] = '.';
    r.text_buf[r.text_len++] = '.';
}

// Shows what stands where an integer was expected: the bytes already read, up
// to the next white space. Reads nothing more, so a failing scan never waits.
void show_word(ScanResult& r, const Input& in, std::size_t shown) {
    std::size_t i = in.pos;
    for (; i < in.len && !is_space(static_cast<unsigned char>(in.buf[i])); ++i) {
        if (shown == kShownBytes) {
            show_more(r);
            return;
        }
        show(r, static_cast<unsigned char>(in.buf[i]));
        ++shown;
    }
}

// Shows the digits from start up to the read position, cut to "..." when long.
void show_digits(ScanResult& r, const Input& in, std::size_t start, std::size_t& shown) {
    for (std::size_t i = start; i < in.pos && shown <= kShownBytes; ++i, ++shown) {
        if (shown == kShownBytes) {
            show_more(r);
        } else {
            r.text_buf[r.text_len++] = in.buf[i];
        }
    }
}

// Reads one optionally signed decimal integer after skipping white space.
ScanStatus scan_int(Input& in, std::int32_t& out, ScanResult& r) {
    int c = in.peek();
    while (is_space(c)) {
        ++in.pos;
        c = in.peek();
    }
    bool negative = false;
    std::size_t shown = 0;
    if (c == '+' || c == '-') {
        negative = c == '-';
        show(r, c);
        ++shown;
        ++in.pos;
        c = in.peek();
    }
    if (!is_digit(c)) {
        if (in.error != 0) {
            return ScanStatus::read_error;
        }
        show_word(r, in, shown);
        return ScanStatus::not_integer;
    }
    // Every digit is consumed, however many. Leading zeros are skipped;
    // beyond ten significant digits the number is out of range, and the
    // magnitude, unsigned, may wrap harmlessly. The digits are copied for the
    // message only before the buffer is refilled and when the number is out
    // of range, so the loop over them stays short.
    std::uint64_t magnitude = 0;
    std::size_t significant = 0;
    std::size_t start = in.pos;
    for (;;) {
        const char* p = in.buf.data() + in.pos;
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
        in.pos = static_cast<std::size_t>(q - in.buf.data());
        if (in.pos < in.len) {
            break;  // a byte other than a digit follows
        }
        show_digits(r, in, start, shown);
        if (!in.refill()) {
            start = in.pos;
            break;
        }
        start = 0;
    }
    if (in.error != 0) {
        return ScanStatus::read_error;
    }
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31U;  // the magnitude of the least value
    if (significant > 10 || magnitude > (negative ? kLimit : kLimit - 1)) {
        show_digits(r, in, start, shown);
        return ScanStatus::out_of_range;
    }
    out = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
    r.text_len = 0;
    return ScanStatus::ok;
}

}  // namespace

ScanResult scan_pair(ByteSource src, std::span<char> buffer) {
    assert(buffer.size() >= 2);  // a byte of input and the sentinel
    Input in{src, buffer};
    ScanResult r;
    r.status = scan_int(in, r.a, r);
    if (r.status == ScanStatus::ok) {
        r.status = scan_int(in, r.b, r);
    }
    r.error = r.status == ScanStatus::read_error ? in.error : 0;
    r.unread = in.len - in.pos;
    return r;
}

}  // namespace rangestats
