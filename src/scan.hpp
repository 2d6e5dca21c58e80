// Reads two decimal integers from a byte source, as C's scanf("%d %d") does
// in the C locale, but with a range check and without reading past the pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rangestats {

// Where the bytes come from. read fills buf with up to cap bytes and returns
// how many it wrote, 0 at end of input, or -1 with errno set on an error.
struct ByteSource {
    std::ptrdiff_t (*read)(void* ctx, char* buf, std::size_t cap);
    void* ctx;
};

enum class ScanStatus {
    ok,            // both integers read
    not_integer,   // input ended, or something other than an integer stood where one was expected
    out_of_range,  // an integer outside [-2147483648, 2147483647]
    read_error,    // the source failed; ScanResult::error holds its errno
};

struct ScanResult {
    ScanStatus status = ScanStatus::ok;
    std::int32_t a = 0;
    std::int32_t b = 0;
    // Bytes taken from the source but not consumed: they follow the last byte
    // the scan used (the last digit of b, on success).
    std::size_t unread = 0;
    int error = 0;
    // The offending text for not_integer and out_of_range, printable (other
    // bytes as \xNN) and shortened with "..." when long. Empty for
    // not_integer means the input ended.
    char text_buf[112] = {};
    std::size_t text_len = 0;

    [[nodiscard]] std::string_view text() const { return {text_buf, text_len}; }
};

// Scans "%d %d": white space (space, \t, \n, \v, \f, \r) is skipped before each
// integer; an integer is an optional sign followed by decimal digits. The scan
// stops at the first byte after the second integer's digits, and reads from
// src only when it needs another byte. buffer holds the bytes read: at least
// two bytes, one of them kept for a sentinel; larger is faster.
ScanResult scan_pair(ByteSource src, std::span<char> buffer);

}  // namespace rangestats
