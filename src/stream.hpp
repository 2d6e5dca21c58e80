// Answering every pair of a stream, for --all: the pairs are read and
// gathered in batches, which a Pipeline (fdio.hpp) answers and writes.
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
// whenever it fills; `form` says whether a pair stands alone on its line.
// Returns the status of the scan that ended the stream: end_of_input when
// every pair was read. A failed flush stops it, with pairs.error set.
ScanStatus gather_pairs(Scanner& in, Pairs form, Output& pairs);

// answer() for each pair of `pairs`, as gather_pairs lays them out; false
// when a flush failed (out.error says why).
bool answer_each(Output& out, std::span<const char> pairs, Layout layout);

// What answers the pairs that gather_pairs gathers.
struct Answerer {
    Output* out;  // where answer_pairs writes (answer_batch writes where it is told)
    Layout layout;
    bool avx512 = false;  // with answer_pairs_avx512 (only where avx512_available())
};

// A sink for gathered pairs (ctx: an Answerer): answers each into the
// answerer's output, then flushes it, so that no answer waits for the next
// pairs.
int answer_pairs(void* ctx, std::span<const char> pairs);

// The room answer_batch needs for `pairs` pairs: an answer's room for each, and one more.
constexpr std::size_t answers_room(std::size_t pairs) { return (pairs + 1) * kReportRoom; }

// Work for a Pipeline (ctx: an Answerer): writes the answers to gathered
// pairs at out, which has answers_room() for them, and returns their size.
std::size_t answer_batch(void* ctx, std::span<const char> pairs, std::span<char> out);

}  // namespace rangestats
