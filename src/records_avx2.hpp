// CSV and TSV records with AVX2, where the processor has it (cpu.hpp), and
// so with AVX-512 too: the records read_rows_sse2 reads, a window's bytes
// compared 32 at a time, a pair's digits joined in vectors.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "records_sse2.hpp"

namespace rangestats {

// read_rows_sse2, with AVX2: the same contract and the same rows. Built for
// x86-64 alone, unless portable (isa.hpp).
std::size_t read_rows_avx2(std::string_view bytes, const Columns& columns, std::span<Row> rows,
                           std::size_t& used);

}  // namespace rangestats
