// CSV and TSV records with AVX-512, where the processor has it (cpu.hpp): a
// window read from the start of each record, its records placed from the
// window's bit masks and their pair fields converted together.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "records_sse2.hpp"

namespace rangestats {

// How CSV and TSV records are read with it, for --debug.
inline constexpr std::string_view kRowPathsAvx512 =
    "plain records from windows of 64 bytes with AVX-512, else a record at a time";

// read_rows_sse2, with AVX-512: the same contract and the same rows, but
// that a record longer than 63 bytes is read by read_rows_sse2 from its
// start, whose windows then differ: within the last 64 bytes of whole
// windows, it may be left to RecordReader. Where the build has no such path
// (off x86-64, or portable), it takes none, as avx512_available() is then
// false.
std::size_t read_rows_avx512(std::string_view bytes, const Columns& columns, std::span<Row> rows,
                             std::size_t& used);

}  // namespace rangestats
