// The answers written with AVX-512, where the processor has it (cpu.hpp):
// the same bytes as format.hpp writes, the numbers of an answer formatted
// at once.
#pragma once

#include <span>

#include "format.hpp"

namespace rangestats {

// write_answers, with AVX-512.
char* write_answers_avx512(char* out, std::span<const Pair> pairs, Layout layout);

// write_figures, with AVX-512: stores 64 bytes at out.
char* write_figures_avx512(char* out, const Stats& s, char sep, char gap);

}  // namespace rangestats
