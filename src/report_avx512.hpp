// The answers of --all written with AVX-512, where the processor has it: the
// same bytes as report.hpp writes, the four figures of an answer formatted
// at once. Only where avx512_available() (cpu.hpp).
#pragma once

#include <span>

#include "fdio.hpp"
#include "range_stats.hpp"
#include "report.hpp"

namespace rangestats {

// write_figures, with AVX-512: stores 64 bytes at out.
char* write_figures_avx512(char* out, const Stats& s, char sep, char gap);

// The answer for each pair of `pairs` (as gather_pairs lays them out) into
// out, as answer() writes it, flushing out when it is nearly full; false
// when that failed (out.error says why).
bool answer_pairs_avx512(Output& out, std::span<const char> pairs, Layout layout);

}  // namespace rangestats
