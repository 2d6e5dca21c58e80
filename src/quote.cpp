/*
 * Renders bytes for a message: the first 24 as themselves or as \xNN, and later ones counted but
 * shown as one "...".
 */
#include "quote.hpp"

namespace rangestats {

void Shown::byte(unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    if (bytes >= kBytes) {
        // Only the 25th byte writes the dots; bytes after it are only counted.
        if (bytes++ == kBytes) {
            buf[len++] = '.';
            buf[len++] = '.';
            buf[len++] = '.';
        }
        return;
    }
    ++bytes;
    if (c >= ' ' && c < 0x7f) {
        buf[len++] = static_cast<char>(c);
        return;
    }
    buf[len++] = '\\';
    buf[len++] = 'x';
    buf[len++] = hex[c >> 4U];
    buf[len++] = hex[c & 0xfU];
}

Shown show_all(std::string_view bytes) {
    Shown s;
    for (const char c : bytes) {
        s.byte(static_cast<unsigned char>(c));
    }
    return s;
}

}  // namespace rangestats
