#include "progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "fdio.hpp"
#include "format.hpp"
#include "text.hpp"

namespace rangestats {
namespace {

constexpr std::uint64_t kFirstAfter = 1000;  // milliseconds into the run
constexpr std::uint64_t kEvery = 100;        // between redraws

struct State {
    bool on = false;
    std::uint64_t begun = 0;  // the run's start, and the input's, on the clock
    std::uint64_t input_begun = 0;
    std::uint64_t drawn = 0;  // the last redraw
    std::string_view name;
    std::int64_t size = -1;
    std::uint64_t read = 0;
    std::size_t shown = 0;  // the bytes of the line on the terminal
};
constinit State state;
// Drawn by the reading thread; taken off by whichever says a message.
constinit std::atomic_flag busy = ATOMIC_FLAG_INIT;

// "12.3 MB": bytes in millions, with one decimal.
char* put_megabytes(char* out, std::uint64_t bytes) {
    const std::uint64_t tenths = bytes / 100000;
    out = put_count(out, tenths / 10);
    *out++ = '.';
    *out++ = static_cast<char>('0' + tenths % 10);
    return out + copy_to(out, " MB");
}

// Two digits, 00 to 99.
char* put_two(char* out, std::uint64_t v) {
    *out++ = static_cast<char>('0' + v / 10);
    *out++ = static_cast<char>('0' + v % 10);
    return out;
}

// "1:05" or "2:01:05".
char* put_duration(char* out, std::uint64_t seconds) {
    if (seconds >= 3600) {
        out = put_count(out, seconds / 3600);
        *out++ = ':';
        out = put_two(out, seconds / 60 % 60);
    } else {
        out = put_count(out, seconds / 60);
    }
    *out++ = ':';
    return put_two(out, seconds % 60);
}

void lock() {
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
}
void unlock() { busy.clear(std::memory_order_release); }

// The columns that UTF-8 text takes at most: two for a character past
// ASCII, which may be a wide one (日).
std::size_t columns(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        n += byte < 0x80 ? 1 : byte >= 0xC0 ? 2 : 0;
    }
    return n;
}

// `text` over the line shown before, padded to cover it; "\r" alone takes
// the cursor back, on a terminal and in a Windows console alike, to which
// write_all writes it in UTF-16, as typed.
void draw(std::string_view text) {
    char line[320];
    std::size_t n = copy_to(line, "\r");
    n += copy_to(line + n, text);
    for (std::size_t shown = columns(text); shown < state.shown && n < sizeof line - 1; ++shown) {
        line[n++] = ' ';
    }
    if (text.empty()) {
        line[n++] = '\r';
    }
    (void)write_all(STDERR_FILENO, line, n);
    state.shown = columns(text);
}

// The end of `name` that takes at most `room` columns, from a character's
// first byte.
std::string_view tail_within(std::string_view name, std::size_t room) {
    std::size_t from = name.size();
    std::size_t taken = 0;
    while (from > 0) {
        std::size_t begin = from - 1;
        while (begin > 0 && (static_cast<unsigned char>(name[begin]) & 0xC0U) == 0x80) {
            --begin;
        }
        taken += columns({name.data() + begin, from - begin});
        if (taken > room) {
            break;
        }
        from = begin;
    }
    return {name.data() + from, name.size() - from};  // substr would bring in its throw
}

// The line's text, for what was read of an input of `size` bytes (-1: not
// known) in `milliseconds`: "NAME: 1.2 MB of 10.0 MB, 52000 pairs,
// 180.5 MB/s, 0:45 left". Within `width` columns but one, where the
// terminal's width is known (not 0): a line as wide as the terminal or
// wider would wrap, and "\r" would not take it all back. The name gives
// way first, to its last 40 columns at most, then the figures' end.
// Returns its length; `out` has room for 256.
std::size_t progress_text(char* out, std::string_view name, std::uint64_t read, std::int64_t size,
                          std::uint64_t pairs, std::uint64_t milliseconds, std::size_t width) {
    char figures[160];
    char* at = figures;
    at = put_megabytes(at, read);
    if (size >= 0) {
        at += copy_to(at, " of ");
        at = put_megabytes(at, static_cast<std::uint64_t>(size));
    }
    at += copy_to(at, ", ");
    at = put_count(at, pairs);
    at += copy_to(at, " pairs");
    if (milliseconds > 0) {
        const std::uint64_t rate = read * 1000 / milliseconds;  // bytes a second
        at += copy_to(at, ", ");
        at = put_megabytes(at, rate);
        at += copy_to(at, "/s");
        const auto total = static_cast<std::uint64_t>(size);
        if (size >= 0 && rate > 0 && total >= read) {
            at += copy_to(at, ", ");
            at = put_duration(at, (total - read + rate - 1) / rate);
            at += copy_to(at, " left");
        }
    }
    const std::string_view shown{figures, static_cast<std::size_t>(at - figures)};
    constexpr std::string_view kStart = "rangestats: ";
    constexpr std::size_t kName = 40;
    std::size_t room = kName;
    if (width > 0) {
        const std::size_t rest = kStart.size() + 2 + shown.size() + 1;
        room = width > rest ? std::min(kName, width - rest) : 0;
    }
    std::size_t n = copy_to(out, kStart);
    const bool whole = columns(name) <= room;
    if (room > 0 && (whole || room > 3)) {  // the name, or its end, in its room: the line fits
        if (!whole) {
            n += copy_to(out + n, "...");
        }
        n += copy_to(out + n, whole ? name : tail_within(name, room - 3));
        n += copy_to(out + n, ": ");
        return n + copy_to(out + n, shown);
    }
    n += copy_to(out + n, shown);
    // No name: the text is ASCII, a byte a column.
    return width > 0 ? std::min(n, width - 1) : n;
}
}  // namespace

void progress_begin(bool on) {
    state = {};
    state.on = on;
    state.begun = on ? clock_milliseconds() : 0;
}

bool progress_on() { return state.on; }

void progress_input(const char* name, std::int64_t size) {
    state.name = name;
    state.size = size;
    state.read = 0;
    state.input_begun = clock_milliseconds();
}

void progress_read(std::size_t bytes, std::uint64_t pairs) {
    state.read += bytes;
    const std::uint64_t now = clock_milliseconds();
    if (now - state.begun < kFirstAfter || now - state.drawn < kEvery) {
        return;
    }
    state.drawn = now;
    char text[256];
    const std::size_t n = progress_text(text, state.name, state.read, state.size, pairs,
                                        now - state.input_begun, terminal_columns(STDERR_FILENO));
    lock();
    draw({text, n});
    unlock();
}

void progress_clear() {
    if (!state.on) {
        return;
    }
    lock();
    if (state.shown > 0) {
        draw({});
    }
    unlock();
}

}  // namespace rangestats
