// The fast paths of --all, one table for each instruction set, chosen
// together once at start: the processor's best, or the one that
// RANGESTATS_SIMD names.
#pragma once

#include <span>
#include <string_view>

#include "cpu.hpp"
#include "format.hpp"
#include "record_writer.hpp"
#include "records_sse2.hpp"
#include "scan_sse2.hpp"

namespace rangestats {

// The instruction sets, the least first.
enum class Simd { sse2, avx2, avx512 };

// Its name, as RANGESTATS_SIMD gives it.
std::string_view name_of(Simd simd);

struct Kernels {
    Simd simd = Simd::sse2;
    std::string_view name;  // as RANGESTATS_SIMD names it
    WindowReader windows;   // how whole pairs are read; none: one integer at a time
    std::string_view scan_paths;
    LineCounter count_lines;  // how the line ends of a message's place are counted
    Writer answers;
    std::string_view writer;  // which writes the answers, for --debug
    RowReader rows;           // how plain records are read; none: a record at a time
    std::string_view row_paths;
    RecordsWriter records;  // how records are written with their figures
    std::string_view records_writer;
};

// The kernels of an instruction set that this build has: for SSE2, every
// x86-64 processor's, or the general paths where the build is portable (or
// not for x86-64), whose list is SSE2's alone; for AVX2, the reader of pairs
// that asks for lines ahead where `features` say the processor has
// PREFETCHW.
Kernels kernels_of(Simd simd, const CpuFeatures& features = {});

// The instruction sets of this build that these processor answers allow,
// the fastest first: SSE2 always, last.
std::span<const Simd> usable_simd(const CpuFeatures& features);

// The kernels that the environment and the processor choose, and why, for
// --debug: RANGESTATS_SIMD names them (avx512, avx2 or sse2), else the
// fastest usable ones, but for AVX-512 where RANGESTATS_NO_AVX512 is set.
// None (`refused`) where RANGESTATS_SIMD names none, or ones that the
// processor cannot run: `asked` then holds its value.
struct KernelChoice {
    Kernels kernels;
    bool refused = false;
    std::string_view why;    // empty, or "RANGESTATS_SIMD=avx2" and the like
    std::string_view asked;  // the value of RANGESTATS_SIMD
    // The names of the usable kernels, for a message: "avx2 or sse2".
    char usable_names[48] = {};
    std::size_t usable_size = 0;

    [[nodiscard]] std::string_view usable() const { return {usable_names, usable_size}; }
};

KernelChoice choose_kernels(char** env, const CpuFeatures& features);

}  // namespace rangestats
