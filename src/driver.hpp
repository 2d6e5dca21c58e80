// --all: the one loop over a run's inputs, whatever their kind. Each input
// is opened in turn and read by the reader of its kind, which gathers its
// pairs into batches for a Pipeline to answer and write; a failure ends the
// run, or with keep going is said once the answers before it are written,
// and counted, and the run goes on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fdio.hpp"
#include "pipeline.hpp"

namespace rangestats {

// The batch of pairs being gathered, handed over when it is full and before
// each read, so that no answer waits for input that may be slow to come.
struct Batch {
    Pipeline* pipeline;
    std::span<Pair> pairs;
    std::size_t used = 0;
    int error = 0;                          // errno of the first failure to write
    bool wrote = false;                     // whether any pairs were handed over
    std::atomic<std::uint64_t> handed = 0;  // and how many (read by the progress line's thread)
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

// Where --all's inputs come from.
struct Inputs {
    // Puts the byte source of the input `name` in `source`; returns 0, or
    // the errno of a failure to open it.
    int (*open)(void* ctx, const char* name, ByteSource& source);
    // Closes what open opened.
    void (*close)(void* ctx, ByteSource& source);
    void* ctx;
    // The bytes left of the input opened, for the progress line (-1: not
    // known); none: never known.
    std::int64_t (*left)(void* ctx) = nullptr;
};

// How a run went, for its closing count.
struct Tally {
    int write_error = 0;               // the errno of the first failure to write
    bool wrote = false;                // whether anything went to the output
    bool threaded = false;             // whether a second thread ran
    bool stopped = false;              // by a failure, without keep going: the reader holds it
    bool decompressed = false;         // whether an input was compressed
    std::uint64_t skipped_lines = 0;   // with keep going: lines or records not answered
    std::uint64_t skipped_inputs = 0;  // and inputs not opened, or not read to the end
    std::uint64_t cut_inputs = 0;      // and inputs not read to their end after answers from them
};

// What a failure that keep going passes over leaves out.
enum class Skipped { line, input, rest_of_input };

class Driver;

// A kind of input (pairs a line, pairs in free form, CSV...): how each
// input's pairs are read, and how its failures are said. (Functions and a
// context, as Sink and Work are: a class with virtual functions would bring
// the C++ runtime library, and its start-up cost, into every run.)
struct InputReader {
    // Reads an input from `source` into the driver's batch, up to its end,
    // a failure that it gives the driver, or the end of the run.
    void (*read)(void* ctx, const char* name, ByteSource source, Driver& driver);
    // Takes an input that could not be opened (errno `error`) as the failure to say.
    void (*cannot_open)(void* ctx, const char* name, int error);
    // Says the failure taken last: with keep going, as it is met.
    void (*say_failure)(void* ctx);
    void* ctx;
    // Its own writes to the output (a header line), besides the pipeline's; none: no such writes.
    const Output* own_output = nullptr;
};

// Everything the driver works with.
struct DriverSetup {
    Inputs inputs;
    Sink out;                 // where the answers go
    std::span<Pair> batches;  // the pipeline's batches
    std::span<char> answers;  // and the room for their answers
    Pipeline::FailureHandler on_write_failure = nullptr;
    Pipeline::Threads threads = Pipeline::Threads::two;
    bool keep_going = false;  // past failures: each said as it is met, and counted
    bool decompress = true;   // a gzip or zstd input is decompressed as it is read (decompress.hpp)
    bool progress = false;    // the progress line shown (progress.hpp)
    // With line numbers, their room, as many as `batches` holds pairs.
    std::span<std::uint64_t> lines = {};
};

class Driver {
public:
    // The batches are answered by `work`.
    Driver(const DriverSetup& setup, Work work);

    [[nodiscard]] Batch& batch() { return batch_; }
    // Whether the run reads on: no failure has ended it, and writing has not failed.
    [[nodiscard]] bool going() const { return !tally_.stopped && batch_.error == 0; }
    // Hands over what is gathered and waits until every answer is written;
    // false if writing failed.
    bool settle();
    // A failure that the reader has taken: without keep going, the end of
    // the run (false); with it, said once the answers before it are
    // written, counted as `skipped`, and the reading goes on (true, or
    // false if writing failed).
    bool failed(Skipped skipped, const InputReader& reader);
    // Reads the inputs `names` in turn with `reader`; every answer is
    // written by the time it returns.
    Tally run(std::span<char* const> names, const InputReader& reader);

private:
    void read(const char* name, ByteSource source, const InputReader& reader);

    const DriverSetup& setup_;
    Pipeline pipeline_;
    Batch batch_;
    Tally tally_;
};

}  // namespace rangestats
