// Answering every pair of a stream, for --all.
#pragma once

#include <cstddef>

#include "fdio.hpp"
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

// Answers every pair that `in` reads, in order, into `out`, which is flushed
// whenever it fills. Returns the status of the scan that ended the stream:
// end_of_input when every pair was answered. A failed write stops it, with
// out.error set.
ScanStatus answer_stream(Scanner& in, Output& out);

}  // namespace rangestats
