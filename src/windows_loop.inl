// The loop of every window reader of pairs over a run of bytes, window
// after window: included by scan_sse2.cpp, scan_avx2.cpp and
// scan_avx512.cpp within a namespace of their own (and the region of their
// target), after their read_window_in<kPairs>(p, out, max, one), whose
// window it inlines, so that its constants stay in registers from one
// window to the next. Its contract is read_windows_sse2's.

// Asks for the line at `address` for writing: PREFETCHW, where the
// processor has it (prefetchw_usable). A hint: it neither faults nor
// changes memory, wherever it points.
[[gnu::always_inline]] inline void prefetch_for_write(std::uintptr_t address) {
    __asm__ volatile("prefetchw (%0)" : : "r"(address));
}

// With kPrefetch, each window asks for the line of `out` 256 bytes on for
// writing: the pairs go to batches that the other thread of --all last
// read, and each line waited for the other core, with the stores behind it
// (docs/performance.md).
template <Pairs kPairs, bool kPrefetch = false>
std::size_t read_windows_in(const char* p, std::size_t len, Pair* out, std::size_t max, Window& taken) {
    std::size_t n = 0;
    unsigned used = 0;
    unsigned last_window = 0;
    unsigned last_word = 0;
    unsigned lines = 0;
    // The two ends are kept apart: read as one (8 bytes loaded from two
    // stores of 4), the next window waited for the store (docs/performance.md).
    for (Window one; n < max && len - used >= 64;) {
        if constexpr (kPrefetch) {
            prefetch_for_write(reinterpret_cast<std::uintptr_t>(out + n) + 256);
        }
        const std::size_t got = read_window_in<kPairs>(p + used, out + n, max - n, one);
        if (got == 0) {
            break;
        }
        n += got;
        last_window = used;
        last_word = one.last_word;
        used += one.used;
        lines += one.lines;
    }
    taken.used = used;
    taken.last_word = last_window + last_word;
    taken.lines = lines;
    return n;
}

// The reader of both forms, chosen once a run of windows.
template <bool kPrefetch = false>
std::size_t read_windows_of(const char* p, std::size_t len, Pairs form, Pair* out, std::size_t max,
                            Window& taken) {
    return form == Pairs::by_line ? read_windows_in<Pairs::by_line, kPrefetch>(p, len, out, max, taken)
                                  : read_windows_in<Pairs::free_form, kPrefetch>(p, len, out, max, taken);
}
