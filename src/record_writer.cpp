/*
 * Writes each record's text as it stood, the delimiter, then its pair's figures, with the LF that
 * write_figures ends with swapped for kLineEnd; an empty record becomes a bare line end.
 */
#include "record_writer.hpp"

#include <cstring>

#include "fdio.hpp"
#include "text.hpp"

namespace rangestats {
namespace {

// The line end after figures that end in LF, at `end`: kLineEnd.
char* end_line(char* end) {
    end -= 1;
    return end + copy_to(end, kLineEnd);
}

}  // namespace

std::size_t copy_record_text(char* out, std::string_view text) {
    const std::size_t n = text.size();
    if (n < 8) {
        return copy_to(out, text);
    }
    // With n = 13 the loop copies bytes 0 to 7 and the last copy bytes 5 to 12; stopping at i + 8
    // < n leaves the final word to that copy.
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(out + i, text.data() + i, 8);
    }
    std::memcpy(out + n - 8, text.data() + n - 8, 8);
    return n;
}

char* write_records(char* out, std::span<const Pair> pairs, const Field* text_at, const char* texts,
                    char delimiter) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Field text = text_at[i];
        if (text.begin != text.end) {
            out += copy_record_text(out, {texts + text.begin, text.end - text.begin});
            *out++ = delimiter;
            out = end_line(write_figures(out, range_stats(pairs[i].a, pairs[i].b), delimiter, delimiter));
        } else {
            out += copy_to(out, kLineEnd);
        }
    }
    return out;
}

}  // namespace rangestats
