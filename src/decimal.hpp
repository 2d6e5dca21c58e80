// The powers of ten of 32-bit numbers, for the readers and the writers of
// decimal digits alike.
#pragma once

#include <array>
#include <cstdint>

namespace rangestats {

inline constexpr std::array<std::uint32_t, 10> kPowersOf10{1,      10,      100,      1000,      10000,
                                                           100000, 1000000, 10000000, 100000000, 1000000000};

}  // namespace rangestats
