#include "records_sse2.hpp"

#include "isa.hpp"

#ifdef RANGESTATS_SSE2

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "input_rules.hpp"
#include "pair_digits.hpp"

namespace rangestats {
namespace {

// The bytes of a 64-byte window equal to c, a bit each.
std::uint64_t equal_bits(const char* p, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * i));
        bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)))}
                << (16 * i);
    }
    return bits;
}

// The value of the decimal digits that fill the eight bytes of w, the
// first in the low byte, or all ones if a byte is not a digit. Two digits
// become one number, then four, then eight, a multiplication for each step.
constexpr std::uint64_t eight_digits(std::uint64_t w) {
    const std::uint64_t x = w ^ 0x3030'3030'3030'3030ULL;  // a digit's byte: 0 to 9
    if ((((x + 0x7676'7676'7676'7676ULL) | x) & 0x8080'8080'8080'8080ULL) != 0) {
        return ~0ULL;  // a byte of 10 or more (a carry can refuse a digit too: then the general path reads
                       // it)
    }
    std::uint64_t v = x * 10 + (x >> 8U);  // every other byte: two digits
    v = ((v & 0x0000'00ff'0000'00ffULL) * (100 + (1000000ULL << 32U)) +
         ((v >> 16U) & 0x0000'00ff'0000'00ffULL) * (1 + (10000ULL << 32U))) >>
        32U;
    return v;
}
static_assert(eight_digits(0x3837'3635'3433'3231ULL) == 12345678);
static_assert(eight_digits(0x3030'3030'3030'3030ULL) == 0);
static_assert(eight_digits(0x3837'3635'3433'3a31ULL) == ~0ULL);

// The value of the n digits (1 to 10) that end at `end`, or all ones if a
// byte is not a digit; reads the ten bytes before end, those before the
// digits taken as zeros. No branch on n, which random numbers would
// mispredict: reading a digit at a time, --from-csv took 1.28 times as long
// (paired runs; docs/performance.md).
inline std::uint64_t ten_digits(const char* end, std::size_t n) {
    std::uint64_t w = 0;
    std::memcpy(&w, end - 8, 8);
    std::uint16_t lead = 0;
    std::memcpy(&lead, end - 10, 2);
    const std::size_t outside = 10 - n;
    const std::uint64_t kept = ~0ULL << (8 * (outside > 2 ? outside - 2 : 0));
    w = (w & kept) | (0x3030'3030'3030'3030ULL & ~kept);
    const auto lead_kept = static_cast<std::uint16_t>(0xffffU << (8 * (outside < 2 ? outside : 2)));
    const auto x = static_cast<std::uint16_t>(((lead & lead_kept) | (0x3030U & ~lead_kept)) ^ 0x3030U);
    const std::uint64_t low = eight_digits(w);
    if (low == ~0ULL || (((x + 0x7676U) | x) & 0x8080U) != 0) {
        return ~0ULL;
    }
    return ((x & 0xffU) * 10 + (x >> 8U)) * 100'000'000ULL + low;
}

// Both fields' values, each from the ten bytes before its end.
inline Magnitudes field_magnitudes(const char* a, const char* a_end, const char* b, const char* b_end) {
    return {ten_digits(a_end, static_cast<std::size_t>(a_end - a)),
            ten_digits(b_end, static_cast<std::size_t>(b_end - b))};
}

#include "records_windows.inl"

}  // namespace

std::size_t read_rows_sse2(std::string_view bytes, const Columns& columns, std::span<Row> rows,
                           std::size_t& used) {
    return read_rows_in(bytes, columns, rows, used);
}

}  // namespace rangestats

#endif
