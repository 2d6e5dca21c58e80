#include "records_sse2.hpp"

#ifdef RANGESTATS_SSE2

#include <emmintrin.h>

#include <bit>
#include <cstring>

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

#include "records_windows.inl"

}  // namespace

std::size_t read_rows_sse2(std::string_view bytes, const Columns& columns, std::span<Row> rows,
                           std::size_t& used) {
    return read_rows_in(bytes, columns, rows, used);
}

}  // namespace rangestats

#endif
