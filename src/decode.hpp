// The encodings that files of pairs and tables come in, read as UTF-8: a
// UTF-8 byte-order mark at the start is skipped (Notepad and spreadsheets
// write one), and UTF-16, little- or big-endian as its byte-order mark
// says (spreadsheets' "Unicode text", PowerShell 5.1's >), is turned into
// UTF-8. Anything else is passed on as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.hpp"

namespace rangestats {

class Decoder {
public:
    // An input that starts inside a file (at_start false) is read as UTF-8,
    // its first bytes as they are.
    explicit Decoder(ByteSource source, bool at_start = true)
        : src_(source), form_(at_start ? Form::unknown : Form::utf8) {}

    // A byte source of the input as UTF-8.
    ByteSource source() { return {read, this}; }
    // Whether the input started with a byte-order mark (known after the first read).
    [[nodiscard]] bool marked() const { return marked_; }

private:
    enum class Form { unknown, utf8, utf16le, utf16be };

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap);
    void first_read(std::size_t cap);
    std::ptrdiff_t utf16_read(char* buf, std::size_t cap);
    char* turn(char* out, std::size_t room);
    bool more_raw();

    ByteSource src_;
    Form form_ = Form::unknown;
    int error_ = 0;  // a failed read after bytes that were handed on first
    bool ended_ = false;
    bool marked_ = false;
    unsigned char raw_[1 << 14];  // bytes read and not yet handed on (UTF-16: not yet turned into UTF-8)
    std::size_t raw_pos_ = 0;
    std::size_t raw_len_ = 0;
    char pend_[4] = {};  // UTF-8 of a code point handed on in parts, to reads of little room
    std::size_t pend_pos_ = 0;
    std::size_t pend_len_ = 0;
};

// Writes the UTF-8 of code point cp (U+FFFD for a surrogate) at out and
// returns its end: up to four bytes.
constexpr char* put_utf8(char* out, std::uint32_t cp) {
    if (cp >= 0xd800 && cp <= 0xdfff) {
        cp = 0xfffd;
    }
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xc0 | (cp >> 6U));
        *out++ = static_cast<char>(0x80 | (cp & 0x3fU));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xe0 | (cp >> 12U));
        *out++ = static_cast<char>(0x80 | ((cp >> 6U) & 0x3fU));
        *out++ = static_cast<char>(0x80 | (cp & 0x3fU));
    } else {
        *out++ = static_cast<char>(0xf0 | (cp >> 18U));
        *out++ = static_cast<char>(0x80 | ((cp >> 12U) & 0x3fU));
        *out++ = static_cast<char>(0x80 | ((cp >> 6U) & 0x3fU));
        *out++ = static_cast<char>(0x80 | (cp & 0x3fU));
    }
    return out;
}

}  // namespace rangestats
