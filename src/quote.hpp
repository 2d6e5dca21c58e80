// How offending text is shown in a message: printable, and cut short.
#pragma once

#include <cstddef>
#include <string_view>

namespace rangestats {

// The offending text of a failed scan, printable (blanks as they are, other
// bytes that do not print as \xNN) and cut to "..." after 24 bytes.
struct Shown {
    static constexpr std::size_t kBytes = 24;
    char buf[kBytes * 4 + 4];  // the first len bytes hold the text
    std::size_t len = 0;
    std::size_t bytes = 0;  // bytes of the text offered, shown or not

    void byte(unsigned char c);
    void clear() { len = bytes = 0; }
    [[nodiscard]] bool full() const { return bytes > kBytes; }
    [[nodiscard]] std::string_view text() const { return {buf, len}; }
};

// Quotes a whole string the way a scan quotes offending text.
Shown show_all(std::string_view bytes);

}  // namespace rangestats
