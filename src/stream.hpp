// Answering every pair of a stream, for --all: the pairs are read and
// gathered on one thread, and answered on another (see answer_pairs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "fdio.hpp"
#include "range_stats.hpp"
#include "report.hpp"
#include "scan.hpp"

namespace rangestats {

// A byte source that first flushes what `out` has gathered, so that answers
// never wait for input that may be slow to come. When that fails it returns
// -1, and out.error says why.
struct FlushingSource {
    ByteSource inner;
    Output* out;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap);
};

// Writes the answer for [a, b] into out, laid out as asked, flushing it when
// it is nearly full; false when that failed (out.error says why). Inline, as
// the loops that call it run it millions of times.
inline bool answer(Output& out, std::int32_t a, std::int32_t b, Layout layout) {
    out.used += static_cast<std::size_t>(write_answer(out.end(), a, b, layout) - out.end());
    return out.room() >= kReportRoom || out.flush();
}

// Gathers every pair that `in` reads, in order, into `pairs`, flushing it
// whenever it fills. Returns the status of the scan that ended the stream:
// end_of_input when every pair was read. A failed flush stops it, with
// pairs.error set.
ScanStatus gather_pairs(Scanner& in, Output& pairs);

// answer() for each pair of `pairs`, as gather_pairs lays them out; false
// when a flush failed (out.error says why).
bool answer_each(Output& out, std::span<const char> pairs, Layout layout);

// What answers the pairs that gather_pairs gathers.
struct Answerer {
    Output* out;
    Layout layout;
    bool avx512 = false;  // with answer_pairs_avx512 (only where avx512_available())
};

// A sink for gathered pairs (ctx: an Answerer): answers each into the
// answerer's output, then flushes it, so that no answer waits for the next
// pairs. Two threads, one reading and one answering, took 10% less time for
// --all on 10^7 pairs than one doing both (the median of 25 paired runs;
// 30% less in the fastest of each), the writer's thread beside both.
int answer_pairs(void* ctx, std::span<const char> pairs);

}  // namespace rangestats
