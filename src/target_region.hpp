// A region of functions compiled for an instruction set's target, as
// avx2.hpp and avx512.hpp name it: for code included from a file shared by
// every instruction set (records_windows.inl, windows_loop.inl), whose
// functions cannot carry the attribute themselves.
#pragma once

#define RANGESTATS_PRAGMA(...) _Pragma(#__VA_ARGS__)
#ifdef __clang__
#define RANGESTATS_BEGIN_TARGET(features) \
    RANGESTATS_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define RANGESTATS_END_TARGET RANGESTATS_PRAGMA(clang attribute pop)
#else
#define RANGESTATS_BEGIN_TARGET(features) \
    RANGESTATS_PRAGMA(GCC push_options) RANGESTATS_PRAGMA(GCC target(features))
#define RANGESTATS_END_TARGET RANGESTATS_PRAGMA(GCC pop_options)
#endif
