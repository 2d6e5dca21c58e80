// Whether this build compiles the SIMD paths: on x86-64, where every
// processor has SSE2 and the AVX2 and AVX-512 paths are chosen at run time
// (kernels.hpp), unless a portable build asks for the plain C++ paths alone.
#pragma once

#if defined(__SSE2__) && defined(__x86_64__) && !defined(RANGESTATS_PORTABLE)
#define RANGESTATS_SSE2 1
#endif
