// What the processor offers beyond the baseline that every build assumes.
#pragma once

namespace rangestats {

// Whether the processor, and the system, let --all use its AVX-512 paths
// (F, BW, DQ, VL, VBMI, VBMI2, with POPCNT and BMI2): never in a portable
// build, nor off x86-64. Asked of the processor each time: call it once.
bool avx512_available();

}  // namespace rangestats
