// Reading whole pairs with AVX-512, where the processor has it (cpu.hpp):
// the pairs read_window takes, the numbers of a window converted together.
#pragma once

#include <cstddef>
#include <string_view>

#include "scan_sse2.hpp"

namespace rangestats {

// How pairs are read with it, for --debug.
inline constexpr std::string_view kScanPathsAvx512 =
    "whole pairs from windows of 64 bytes with AVX-512, else one integer at a time";

// read_windows_sse2, with AVX-512: the same contract and the same pairs.
// Where the build has no such path (off x86-64, or portable), it takes none,
// as avx512_available() is then false.
std::size_t read_windows_avx512(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                                Window& taken);

}  // namespace rangestats
