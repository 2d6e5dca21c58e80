#include "decode.hpp"

#include <cerrno>

namespace rangestats {

std::ptrdiff_t Decoder::read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<Decoder*>(ctx);
    switch (self.form_) {
        case Form::unknown:
            return self.first_read(buf, cap);
        case Form::utf8:
            if (self.error_ != 0) {  // after the first bytes
                errno = self.error_;
                return -1;
            }
            return self.ended_ ? 0 : self.src_.read(self.src_.ctx, buf, cap);
        default:
            return self.utf16_read(buf, cap);
    }
}

// Reads the first three bytes at least (or up to the end), and no more than
// raw_ holds, and from the byte-order mark, if any, what the input is.
std::ptrdiff_t Decoder::first_read(char* buf, std::size_t cap) {
    cap = cap < sizeof raw_ ? cap : sizeof raw_;
    std::size_t got = 0;
    while (got < 3) {
        const std::ptrdiff_t n = src_.read(src_.ctx, buf + got, cap - got);
        if (n < 0 && got == 0) {
            return n;
        }
        if (n <= 0) {
            error_ = n < 0 ? (errno != 0 ? errno : EIO) : 0;
            ended_ = n == 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    const auto byte = [&](std::size_t i) { return i < got ? static_cast<unsigned char>(buf[i]) : 0U; };
    const bool le = byte(0) == 0xff && byte(1) == 0xfe;
    const bool be = byte(0) == 0xfe && byte(1) == 0xff;
    if (le || be) {
        form_ = le ? Form::utf16le : Form::utf16be;
        for (std::size_t i = 2; i < got; ++i) {
            raw_[raw_len_++] = static_cast<unsigned char>(buf[i]);
        }
        return utf16_read(buf, cap);
    }
    form_ = Form::utf8;
    const std::size_t mark = byte(0) == 0xef && byte(1) == 0xbb && byte(2) == 0xbf ? 3 : 0;
    for (std::size_t i = mark; i < got; ++i) {  // not memmove (see text.hpp)
        buf[i - mark] = buf[i];
    }
    got -= mark;
    if (got == 0 && !ended_ && error_ == 0) {
        return src_.read(src_.ctx, buf, cap);  // the mark alone came first
    }
    return static_cast<std::ptrdiff_t>(got);
}

// Keeps the UTF-16 bytes not yet turned, moved to the front, and reads more
// after them; false at the end of input or on an error (error_ set).
bool Decoder::more_raw() {
    if (ended_ || error_ != 0) {
        return false;
    }
    std::size_t kept = 0;
    for (std::size_t i = raw_pos_; i < raw_len_; ++i) {
        raw_[kept++] = raw_[i];
    }
    raw_pos_ = 0;
    raw_len_ = kept;
    const std::ptrdiff_t n = src_.read(src_.ctx, reinterpret_cast<char*>(raw_ + kept), sizeof raw_ - kept);
    if (n <= 0) {
        ended_ = n == 0;
        error_ = n < 0 ? (errno != 0 ? errno : EIO) : 0;
        return false;
    }
    raw_len_ += static_cast<std::size_t>(n);
    return true;
}

// Turns the UTF-16 held into UTF-8 at buf, reading more when none is held;
// a surrogate without its other half, or a last odd byte, becomes U+FFFD.
std::ptrdiff_t Decoder::utf16_read(char* buf, std::size_t cap) {
    const bool le = form_ == Form::utf16le;
    const auto unit = [&](std::size_t at) {
        const unsigned first = raw_[at];
        const unsigned second = raw_[at + 1];
        return le ? first | second << 8U : first << 8U | second;
    };
    char* out = buf;
    for (;;) {
        while (static_cast<std::size_t>(out - buf) + 4 <= cap && raw_len_ - raw_pos_ >= 2) {
            const unsigned u = unit(raw_pos_);
            if (u >= 0xd800 && u <= 0xdbff) {
                if (raw_len_ - raw_pos_ < 4) {
                    break;  // its other half not read yet
                }
                const unsigned low = unit(raw_pos_ + 2);
                if (low >= 0xdc00 && low <= 0xdfff) {
                    out = put_utf8(out, 0x10000 + ((u - 0xd800) << 10U) + (low - 0xdc00));
                    raw_pos_ += 4;
                    continue;
                }
            }
            out = put_utf8(out, u);
            raw_pos_ += 2;
        }
        if (out != buf) {
            return out - buf;
        }
        if (!more_raw()) {
            if (error_ != 0) {
                errno = error_;
                return -1;
            }
            if (raw_pos_ == raw_len_) {
                return 0;
            }
            raw_pos_ = raw_len_;  // a lone high surrogate, or an odd byte, at the end
            return put_utf8(buf, 0xfffd) - buf;
        }
    }
}

}  // namespace rangestats
