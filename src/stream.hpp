// --all: every pair of each input in turn, gathered in batches by the
// reading thread, answered and written by a Pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver.hpp"
#include "fdio.hpp"
#include "format.hpp"
#include "pipeline.hpp"
#include "quote.hpp"
#include "scan.hpp"

namespace rangestats {

// Gathers every pair that `in` reads, in `form`, into `batch`, handing it
// over whenever it fills. Returns the status of the scan that ended the
// stream: end_of_input when every pair was read. A failed hand-over stops
// it, with batch.error set.
ScanStatus gather_pairs(Scanner& in, Pairs form, Batch& batch);

// How a batch is answered (the ctx of answer_batch). With `lines`, each
// row starts with the line of its pair: lines[p - base] for the pair at p.
struct Answering {
    Writer writer;
    Layout layout;
    const Pair* base = nullptr;
    const std::uint64_t* lines = nullptr;
};

// Work for a Pipeline (ctx: an Answering): writes the answers to a batch at
// out, which has answers_room() for it, and returns their size.
std::size_t answer_batch(void* ctx, std::span<const Pair> batch, std::span<char> out);

struct AllEnd;

// What --keep-going does with a line or an input that cannot be answered:
// says so (the AllEnd describes it as it would the end of the run), and
// the run goes on.
struct Skipper {
    void (*skip)(void* ctx, const AllEnd& failure);
    void* ctx;
};

// Everything --all works with.
struct AllSetup {
    DriverSetup driving;        // the inputs, the output, the pipeline's room, line numbers
    std::span<char> in_buffer;  // for the reads
    Layout layout = Layout::report;
    Pairs form = Pairs::by_line;
    Writer writer = write_answers;
    WindowReader windows = nullptr;               // how whole pairs are read; none: one integer at a time
    LineCounter count_lines = count_lines_plain;  // how lines are counted for messages and numbers
    Skipper skipper = {nullptr, nullptr};         // with keep going: says each failure passed over
    bool header = true;                           // with Layout::csv: the header line first
    bool mid_file = false;  // each input starts inside a file: no byte-order mark, UTF-16 or header there
};

// How a run of --all ended: the first failure, after every answer before it
// was written, or none; and the run's tally.
struct AllEnd : Tally {
    ScanStatus status = ScanStatus::end_of_input;  // of the input that stopped the run
    int open_error = 0;                            // its errno, when it could not be opened
    const char* name = nullptr;                    // the input that stopped the run
    std::uint64_t line = 0;                        // where it failed
    Shown shown;                                   // the offending text
    Shown context;                                 // and the rest of its line (Scanner::context)
    int read_error = 0;                            // for ScanStatus::read_error
    bool first_word = false;                       // the offending text is the input's first word
};

// Answers every pair of each input named, in turn: a CSV header first, in
// that layout, then the answers, through a Pipeline. With keep going, a
// line or an input that fails is passed to the Skipper and the run goes on.
AllEnd run_all(std::span<char* const> names, const AllSetup& setup);

}  // namespace rangestats
