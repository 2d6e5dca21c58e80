#include "records_avx2.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "avx2.hpp"
#include "input_rules.hpp"
#include "pair_digits.hpp"

namespace rangestats {

#ifdef RANGESTATS_SSE2

// Every function of the reader compiled for AVX2: the reader is included
// from records_windows.inl, as the SSE2 one is, within this region.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,popcnt,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt,bmi,bmi2")
#endif

namespace {

// The bytes of a 64-byte window equal to c, a bit each.
[[gnu::always_inline]] inline std::uint64_t equal_bits(const char* p, char c) {
    return join(equal_bits32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), c),
                equal_bits32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), c));
}

#include "records_windows.inl"

}  // namespace

std::size_t read_rows_avx2(std::string_view bytes, const Columns& columns, std::span<Row> rows,
                           std::size_t& used) {
    return read_rows_in(bytes, columns, rows, used);
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

std::size_t read_rows_avx2(std::string_view /*bytes*/, const Columns& /*columns*/, std::span<Row> /*rows*/,
                           std::size_t& used) {
    used = 0;
    return 0;
}

#endif

}  // namespace rangestats
