#include "scan.hpp"

#include <cerrno>
#include <cstring>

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
        const std::ptrdiff_t n = src.read(src.ctx, buf.data(), buf.size());
        if (n <= 0) {
            ended = n == 0;
            error = n == 0 ? 0 : (errno != 0 ? errno : EIO);
            return false;
        }
        pos = 0;
        len = static_cast<std::size_t>(n);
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
    // Every digit is consumed, however many; the magnitude saturates just
    // above the largest one allowed so that it cannot overflow.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31U;
    std::int64_t magnitude = 0;
    for (; is_digit(c); c = in.peek()) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit) {
            magnitude = kLimit + 1;
        }
        if (shown < kShownBytes) {
            show(r, c);
        } else if (shown == kShownBytes) {
            show_more(r);
        }
        ++shown;
        ++in.pos;
    }
    if (in.error != 0) {
        return ScanStatus::read_error;
    }
    if (magnitude > (negative ? kLimit : kLimit - 1)) {
        return ScanStatus::out_of_range;
    }
    out = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    r.text_len = 0;
    return ScanStatus::ok;
}

}  // namespace

ScanResult scan_pair(ByteSource src, std::span<char> buffer) {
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
