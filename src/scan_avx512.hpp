// Reading whole pairs with AVX-512, where the processor has it (cpu.hpp):
// the pairs read_window takes, the numbers of a window converted together.
#pragma once

#include <cstddef>

#include "scan_sse2.hpp"

namespace rangestats {

// read_windows_sse2, with AVX-512: the same contract and the same pairs.
// Built for x86-64 alone, unless portable (isa.hpp).
std::size_t read_windows_avx512(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                                Window& taken);

}  // namespace rangestats
