// The answers written with AVX-512, where the processor has it (cpu.hpp):
// the same bytes as format.hpp writes, the numbers of an answer formatted
// at once.
#pragma once

#include <span>

#include "format.hpp"

namespace rangestats {

// write_answers, with AVX-512.
char* write_answers_avx512(char* out, std::span<const Pair> pairs, Layout layout);

struct Field;

// write_records (delimited.hpp), with AVX-512.
char* write_records_avx512(char* out, std::span<const Pair> pairs, const Field* text_at, const char* texts,
                           char delimiter);

}  // namespace rangestats
