// Feeds arbitrary bytes to the scanner and the counting function and checks
// them against C's sscanf and an independent count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "range_stats.hpp"
#include "scan.hpp"

namespace {

using rangestats::range_stats;
using rangestats::scan_pair;
using rangestats::ScanStatus;
using rangestats::Stats;

void check(bool ok, const char* what) {
    if (!ok) {
        (void)std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

// Serves the input in reads of `chunk` bytes, to cross refill boundaries.
struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t chunk;
    std::size_t pos = 0;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap) {
        auto& s = *static_cast<Source*>(ctx);
        std::size_t n = s.size - s.pos;
        n = n < cap ? n : cap;
        n = n < s.chunk ? n : s.chunk;
        if (n > 0) {
            std::memcpy(buf, s.data + s.pos, n);
        }
        s.pos += n;
        return static_cast<std::ptrdiff_t>(n);
    }
};

// The multiples of m in [a, b], found from the first one at or above a.
__int128 multiples(__int128 a, __int128 b, __int128 m) {
    __int128 r = a % m;
    if (r < 0) {
        r += m;
    }
    const __int128 first = r == 0 ? a : a + (m - r);
    return first > b ? 0 : (b - first) / m + 1;
}

Stats expected_stats(std::int32_t a, std::int32_t b) {
    Stats s;
    if (b < a) {
        return s;
    }
    if (static_cast<std::int64_t>(b) - a < 4096) {
        for (std::int64_t x = a; x <= b; ++x) {
            (x % 2 == 0 ? s.even : s.odd) += 1;
            s.div3_not7 += (x % 3 == 0 && x % 7 != 0) ? 1 : 0;
        }
    } else {
        s.even = static_cast<std::int64_t>(multiples(a, b, 2));
        s.odd = static_cast<std::int64_t>(
            multiples(static_cast<__int128>(a) - 1, static_cast<__int128>(b) - 1, 2));
        s.div3_not7 = static_cast<std::int64_t>(multiples(a, b, 3) - multiples(a, b, 21));
    }
    s.largest = s.even > s.odd ? s.even : s.odd;
    s.largest = s.largest > s.div3_not7 ? s.largest : s.div3_not7;
    return s;
}

void check_counts(std::int32_t a, std::int32_t b) {
    const Stats got = range_stats(a, b);
    check(got == expected_stats(a, b), "counts match an independent count");
    if (a <= b) {
        check(got.even + got.odd == static_cast<std::int64_t>(b) - a + 1, "even + odd = b - a + 1");
    }
    check(got.div3_not7 <= got.even + got.odd, "M <= even + odd");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy

    char buffer[16];
    Source src{data, size, size % 7 + 1};
    const auto r = scan_pair({Source::read, &src}, {buffer, size % 15 + 2});  // 2 to 16 bytes
    check(r.unread <= src.pos, "unread bytes were read");

    int a = 0;
    int b = 0;
    int end = -1;
    // sscanf is the reference the scanner is checked against.
    const int n = std::sscanf(text.c_str(), "%d %d%n", &a, &b, &end);  // NOLINT(cert-err34-c)
    if (n == 2) {
        long long la = 0;
        long long lb = 0;
        check(std::sscanf(text.c_str(), "%lld %lld", &la, &lb) == 2,  // NOLINT(cert-err34-c)
              "%lld reads what %d reads");
        if (la >= INT32_MIN && la <= INT32_MAX && lb >= INT32_MIN && lb <= INT32_MAX) {
            check(r.status == ScanStatus::ok, "accepts what sscanf accepts");
            check(r.a == a && r.b == b, "reads the values sscanf reads");
            check(src.pos - r.unread == static_cast<std::size_t>(end), "stops where sscanf stops");
        } else {
            check(r.status == ScanStatus::out_of_range, "reports out of range");
        }
    } else {
        check(r.status != ScanStatus::ok, "rejects what sscanf rejects");
    }
    if (r.status == ScanStatus::ok) {
        check_counts(r.a, r.b);
    }
    if (size >= 8) {  // any pair at all, wide ranges included
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::memcpy(&x, data, 4);
        std::memcpy(&y, data + 4, 4);
        check_counts(x, y);
    }
    return 0;
}
