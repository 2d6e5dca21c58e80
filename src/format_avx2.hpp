// The answers written with AVX2, where the processor has it (cpu.hpp): the
// same bytes as format.hpp writes, four numbers turned into digits at
// once.
#pragma once

#include <span>

#include "format.hpp"

namespace rangestats {

// write_answers, with AVX2.
char* write_answers_avx2(char* out, std::span<const Pair> pairs, Layout layout);

struct Field;

// write_records (delimited.hpp), with AVX2.
char* write_records_avx2(char* out, std::span<const Pair> pairs, const Field* text_at, const char* texts,
                         char delimiter);

}  // namespace rangestats
