// What the files of AVX-512 paths share: the intrinsics, and the target
// given to each of their functions, which is what the processor check of
// cpu.hpp asks for (F, BW, DQ, VL, VBMI, VBMI2, with POPCNT and BMI2).
// Included by those files alone, after their standard headers.
#pragma once

#include "scan_sse2.hpp"  // RANGESTATS_SSE2: x86-64, and not a portable build

#ifdef RANGESTATS_SSE2
// GCC 12 takes the self-initialised undefined vectors of its AVX-512
// headers for uninitialised variables (a false warning).
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define RANGESTATS_TARGET gnu::target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi2")
#endif
