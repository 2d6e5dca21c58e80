#include "driver.hpp"

#include "decompress.hpp"
#include "progress.hpp"
#include "read_ahead.hpp"

namespace rangestats {

bool Batch::flush() {
    if (error == 0 && used > 0) {
        wrote = true;
        handed.fetch_add(used, std::memory_order_relaxed);
        error = pipeline->hand_over(pairs, used);
    }
    used = 0;
    return error == 0;
}

std::ptrdiff_t FlushingSource::read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<FlushingSource*>(ctx);
    if (!self.batch->flush()) {
        return -1;
    }
    return self.inner.read(self.inner.ctx, buf, cap);
}

namespace {

// An input's bytes as they come, counted for the progress line.
struct CountedSource {
    ByteSource inner;
    const Batch* batch;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap) {
        const auto& self = *static_cast<const CountedSource*>(ctx);
        const std::ptrdiff_t n = self.inner.read(self.inner.ctx, buf, cap);
        progress_read(n > 0 ? static_cast<std::size_t>(n) : 0,
                      self.batch->handed.load(std::memory_order_relaxed));
        return n;
    }
};

// The bytes left of the input open, -1 where not known (a pipe).
std::int64_t left_of(const Inputs& inputs) { return inputs.left != nullptr ? inputs.left(inputs.ctx) : -1; }

// Whether an input is decompressed on a thread of its own, beside the
// reading of its text: where the run may start threads, it is gzip, and a
// file, whose reads end by themselves (a run that stops waits for the read
// under way). zstd decompresses fast enough that a thread of its own made
// --all slower on two cores (docs/performance.md).
struct Ahead {
    const Decompressor* input;
    const Inputs* inputs;
    bool threads;

    static bool now(const void* ctx) {
        const auto& self = *static_cast<const Ahead*>(ctx);
        return self.threads && self.input->gzip() && left_of(*self.inputs) >= 0;
    }
};

}  // namespace

Driver::Driver(const DriverSetup& setup, Work work)
    : setup_(setup),
      pipeline_(work, setup.out, setup.batches, setup.answers, setup.on_write_failure, setup.threads),
      batch_{&pipeline_, pipeline_.first_batch()} {
    batch_.base = setup.batches.data();
    batch_.lines = setup.lines.empty() ? nullptr : setup.lines.data();
    tally_.threaded = pipeline_.threaded();
}

bool Driver::settle() {
    if (batch_.flush()) {
        batch_.error = pipeline_.finish();
    }
    return batch_.error == 0;
}

bool Driver::failed(Skipped skipped, const InputReader& reader) {
    if (!setup_.keep_going) {
        tally_.stopped = true;
        return false;
    }
    if (!settle()) {
        return false;
    }
    reader.say_failure(reader.ctx);
    switch (skipped) {
        case Skipped::line:
            ++tally_.skipped_lines;
            break;
        case Skipped::input:
            ++tally_.skipped_inputs;
            break;
        case Skipped::rest_of_input:
            ++tally_.cut_inputs;
            break;
    }
    return true;
}

// An input opened, through its stages: counted for the progress line,
// decompressed, and read ahead.
void Driver::read(const char* name, ByteSource source, const InputReader& reader) {
    CountedSource counted{source, &batch_};
    if (progress_on()) {
        progress_input(name, left_of(setup_.inputs));
        source = {CountedSource::read, &counted};
    }
    Decompressor input(source, setup_.decompress);
    const Ahead ahead{&input, &setup_.inputs, setup_.threads == Pipeline::Threads::two};
    ReadAhead staged(input.source(), {Ahead::now, &ahead});
    reader.read(reader.ctx, name, staged.source(), *this);
    tally_.decompressed = tally_.decompressed || input.compressed();
}

Tally Driver::run(std::span<char* const> names, const InputReader& reader) {
    progress_begin(setup_.progress);
    for (char* const name : names) {
        if (!going() || (reader.own_output != nullptr && reader.own_output->error != 0)) {
            break;
        }
        ByteSource source{};
        if (const int error = setup_.inputs.open(setup_.inputs.ctx, name, source); error != 0) {
            reader.cannot_open(reader.ctx, name, error);
            (void)failed(Skipped::input, reader);
            continue;
        }
        read(name, source, reader);
        setup_.inputs.close(setup_.inputs.ctx, source);
    }
    if (!settle()) {
        tally_.write_error = batch_.error;
    }
    progress_clear();
    if (const Output* own = reader.own_output; own != nullptr) {
        tally_.write_error = tally_.write_error != 0 ? tally_.write_error : own->error;
        tally_.wrote = tally_.wrote || own->wrote;
    }
    tally_.wrote = tally_.wrote || batch_.wrote;
    return tally_;
}

}  // namespace rangestats
