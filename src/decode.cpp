#include "decode.hpp"

#include <algorithm>
#include <cerrno>

namespace rangestats {

std::ptrdiff_t Decoder::read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<Decoder*>(ctx);
    if (self.form_ == Form::unknown) {
        self.first_read(cap);
    }
    if (self.form_ != Form::utf8) {
        return self.utf16_read(buf, cap);
    }
    if (self.raw_pos_ < self.raw_len_) {  // the first bytes, read to look for a mark
        std::size_t n = 0;
        for (; n < cap && self.raw_pos_ < self.raw_len_; ++n) {
            buf[n] = static_cast<char>(self.raw_[self.raw_pos_++]);
        }
        return static_cast<std::ptrdiff_t>(n);
    }
    if (self.error_ != 0) {  // after the first bytes
        errno = self.error_;
        return -1;
    }
    return self.ended_ ? 0 : self.src_.read(self.src_.ctx, buf, cap);
}

// Reads the first three bytes at least (or up to the end) into raw_, and
// no more than the `cap` of the first read asked for, unless it is less
// than three; and from the byte-order mark, if any, what the input is. The
// mark is passed over.
void Decoder::first_read(std::size_t cap) {
    const std::size_t most = std::clamp(cap, std::size_t{3}, sizeof raw_);
    while (raw_len_ < 3 && !ended_ && error_ == 0) {
        const std::ptrdiff_t n =
            src_.read(src_.ctx, reinterpret_cast<char*>(raw_ + raw_len_), most - raw_len_);
        ended_ = n == 0;
        error_ = n < 0 ? (errno != 0 ? errno : EIO) : 0;
        raw_len_ += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    const auto byte = [&](std::size_t i) { return i < raw_len_ ? unsigned{raw_[i]} : 0U; };
    if ((byte(0) == 0xff && byte(1) == 0xfe) || (byte(0) == 0xfe && byte(1) == 0xff)) {
        form_ = byte(0) == 0xff ? Form::utf16le : Form::utf16be;
        raw_pos_ = 2;
        marked_ = true;
        return;
    }
    form_ = Form::utf8;
    marked_ = byte(0) == 0xef && byte(1) == 0xbb && byte(2) == 0xbf;
    raw_pos_ = marked_ ? 3 : 0;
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

// Turns the whole code points of the UTF-16 held into UTF-8 at out, while
// `room` bytes are left; returns the end.
char* Decoder::turn(char* out, std::size_t room) {
    const bool le = form_ == Form::utf16le;
    const auto unit = [&](std::size_t at) {
        const unsigned first = raw_[at];
        const unsigned second = raw_[at + 1];
        return le ? first | second << 8U : first << 8U | second;
    };
    for (char* const end = out + room; end - out >= 4 && raw_len_ - raw_pos_ >= 2;) {
        const unsigned u = unit(raw_pos_);
        const bool high = u >= 0xd800 && u <= 0xdbff;
        if (high && raw_len_ - raw_pos_ < 4) {
            break;  // its other half not read yet
        }
        const unsigned low = high ? unit(raw_pos_ + 2) : 0;
        const bool pair = low >= 0xdc00 && low <= 0xdfff;
        out = put_utf8(out, pair ? 0x10000 + ((u - 0xd800) << 10U) + (low - 0xdc00) : u);
        raw_pos_ += pair ? 4 : 2;
    }
    return out;
}

// UTF-8 at buf of the UTF-16 held, reading more when none is whole; a
// surrogate without its other half, or a last odd byte, becomes U+FFFD.
std::ptrdiff_t Decoder::utf16_read(char* buf, std::size_t cap) {
    if (cap < 4 && pend_pos_ == pend_len_) {
        // Less room than a code point may take: one is turned into pend_,
        // and handed on in parts.
        const std::ptrdiff_t n = utf16_read(pend_, sizeof pend_);
        if (n <= 0) {
            return n;
        }
        pend_pos_ = 0;
        pend_len_ = static_cast<std::size_t>(n);
    }
    if (pend_pos_ < pend_len_) {
        std::size_t n = 0;
        for (; n < cap && pend_pos_ < pend_len_; ++n) {
            buf[n] = pend_[pend_pos_++];
        }
        return static_cast<std::ptrdiff_t>(n);
    }
    for (;;) {
        if (char* const out = turn(buf, cap); out != buf) {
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
