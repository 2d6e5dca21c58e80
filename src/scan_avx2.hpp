// Reading whole pairs with AVX2, where the processor has it (cpu.hpp): the
// pairs read_window takes, a window's bytes classified 32 at a time.
#pragma once

#include <cstddef>

#include "scan_sse2.hpp"

namespace rangestats {

// read_windows_sse2, with AVX2: the same contract and the same pairs.
// Built for x86-64 alone, unless portable (isa.hpp).
std::size_t read_windows_avx2(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                              Window& taken);

// The same, asking for the lines of `out` ahead for writing (PREFETCHW),
// for the processors that have it (prefetchw_usable, cpu.hpp).
std::size_t read_windows_avx2_prefetching(const char* p, std::size_t len, Pairs form, Pair* out,
                                          std::size_t max, Window& taken);

}  // namespace rangestats
