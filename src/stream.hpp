// Answering every pair of a stream, for --all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fdio.hpp"
#include "range_stats.hpp"
#include "report.hpp"
#include "scan.hpp"

namespace rangestats {

// A byte source that first writes out what `out` has gathered, so that
// answers never wait for input that may be slow to come. When that write
// fails it returns -1, and out.error says why.
struct FlushingSource {
    ByteSource inner;
    Output* out;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap);
};

// Writes the answer for [a, b] into out, laid out as asked, flushing it when it is nearly full;
// false when a write failed (out.error says why). Inline, as the loops that
// call it run it millions of times.
inline bool answer(Output& out, std::int32_t a, std::int32_t b, Layout layout) {
    out.used += static_cast<std::size_t>(write_answer(out.end(), a, b, layout) - out.end());
    return out.room() >= kReportRoom || out.flush();
}

// Answers every pair that `in` reads, in order, into `out`, which is flushed
// whenever it fills. Returns the status of the scan that ended the stream:
// end_of_input when every pair was answered. A failed write stops it, with
// out.error set.
ScanStatus answer_stream(Scanner& in, Output& out, Layout layout);

}  // namespace rangestats
