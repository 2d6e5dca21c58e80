// --all: every pair of each input in turn, gathered in batches by the
// reading thread, answered and written by a Pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "fdio.hpp"
#include "format.hpp"
#include "pipeline.hpp"
#include "quote.hpp"
#include "scan.hpp"

namespace rangestats {

// The batch of pairs being gathered, handed over when it is full and before
// each read, so that no answer waits for input that may be slow to come.
struct Batch {
    Pipeline* pipeline;
    std::span<Pair> pairs;
    std::size_t used = 0;
    int error = 0;       // errno of the first failure to write
    bool wrote = false;  // whether any pairs were handed over
    // With line numbers: their room, beside the pipeline's batches from `base` on.
    const Pair* base = nullptr;
    std::uint64_t* lines = nullptr;

    // Hands over the pairs gathered, if any; false, with error set, if the
    // answers could not be written.
    bool flush();
};

// A byte source that first hands over the batch.
struct FlushingSource {
    ByteSource inner;
    Batch* batch;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap);
};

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

// Where --all's inputs come from.
struct Inputs {
    // Puts the byte source of the input `name` in `source`; returns 0, or
    // the errno of a failure to open it.
    int (*open)(void* ctx, const char* name, ByteSource& source);
    // Closes what open opened.
    void (*close)(void* ctx, ByteSource& source);
    void* ctx;
};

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
    Inputs inputs;
    Sink out;                   // where the answers go
    std::span<char> in_buffer;  // for the reads
    std::span<Pair> batches;    // the pipeline's batches
    std::span<char> answers;    // and the room for their answers
    Layout layout = Layout::report;
    Pairs form = Pairs::by_line;
    Writer writer = write_answers;
    WindowReader windows = kBaselineWindows;  // how whole pairs are read
    Pipeline::FailureHandler on_write_failure = nullptr;
    Pipeline::Threads threads = Pipeline::Threads::two;
    Skipper skipper = {nullptr, nullptr};  // none: the first failure ends the run
    bool header = true;                    // with Layout::csv: the header line first
    bool mid_file = false;  // each input starts inside a file: no byte-order mark, UTF-16 or header there
    // With a table or CSV, each row starts with the line of its pair: the
    // room for them, as many as `batches` holds pairs (none: no numbers).
    std::span<std::uint64_t> lines = {};
};

// How a run of --all ended: the first failure, after every answer before it
// was written, or none.
struct AllEnd {
    ScanStatus status = ScanStatus::end_of_input;  // of the input that stopped the run
    int open_error = 0;                            // its errno, when it could not be opened
    int write_error = 0;                           // the errno of a failure to write
    const char* name = nullptr;                    // the input that stopped the run
    std::uint64_t line = 0;                        // where it failed
    Shown shown;                                   // the offending text
    Shown context;                                 // and the rest of its line (Scanner::context)
    int read_error = 0;                            // for ScanStatus::read_error
    bool first_word = false;                       // the offending text is the input's first word
    bool wrote = false;                            // whether anything went to the sink
    bool threaded = false;                         // whether a second thread ran
    std::uint64_t skipped_lines = 0;               // with a Skipper: lines not answered
    std::uint64_t skipped_inputs = 0;              // and inputs not opened, or not read to the end
};

// Answers every pair of each input named, in turn: a CSV header first, in
// that layout, then the answers, through a Pipeline. With a Skipper, a
// line or an input that fails is passed to it and the run goes on.
AllEnd run_all(std::span<char* const> names, const AllSetup& setup);

}  // namespace rangestats
