#include "stream.hpp"

#include "decode.hpp"
#include "text.hpp"

namespace rangestats {

bool Batch::flush() {
    if (error == 0 && used > 0) {
        wrote = true;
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

ScanStatus gather_pairs(Scanner& in, Pairs form, Batch& batch) {
    for (;;) {
        std::size_t n =
            in.read_common_pairs(form, batch.pairs.data() + batch.used, batch.pairs.size() - batch.used);
        if (n == 0) {
            // Into a pair of its own: the read may hand the batch over, and
            // the next takes its place.
            Pair pair;
            const ScanStatus status = in.read_pair(form, pair.a, pair.b);
            if (status != ScanStatus::ok) {
                return status;
            }
            batch.pairs[batch.used] = pair;
            if (batch.lines != nullptr) {
                batch.lines[batch.pairs.data() + batch.used - batch.base] = in.pair_line();
            }
            n = 1;
        }
        batch.used += n;
        if (batch.used == batch.pairs.size() && !batch.flush()) {
            return ScanStatus::ok;
        }
    }
}

std::size_t answer_batch(void* ctx, std::span<const Pair> batch, std::span<char> out) {
    const auto& answering = *static_cast<const Answering*>(ctx);
    if (answering.lines == nullptr) {
        return static_cast<std::size_t>(answering.writer(out.data(), batch, answering.layout) - out.data());
    }
    char* at = out.data();
    const std::uint64_t* line = answering.lines + (batch.data() - answering.base);
    for (const Pair& pair : batch) {
        at = put_count(at, *line++);
        *at++ = separator(answering.layout);
        at = write_answer(at, pair.a, pair.b, answering.layout);
    }
    return static_cast<std::size_t>(at - out.data());
}

namespace {

// Hands over what is gathered and waits until every answer is written;
// false, with batch.error set, if writing failed.
bool finish(Batch& batch, Pipeline& pipeline) {
    if (batch.flush()) {
        batch.error = pipeline.finish();
    }
    return batch.error == 0;
}

// Gathers the pairs of one input, with a skipper going on past each line
// that fails; returns the status that ended it, described in `failure`.
ScanStatus gather_input(Scanner& scanner, const AllSetup& setup, Batch& batch, Pipeline& pipeline,
                        AllEnd& failure, std::uint64_t& skipped_lines) {
    for (;;) {
        failure.status = gather_pairs(scanner, setup.form, batch);
        if (batch.error != 0 || failure.status == ScanStatus::end_of_input) {
            return failure.status;  // a failure to write ends the run, whatever else
        }
        failure.line = scanner.failure_line(failure.status);
        failure.shown = scanner.shown();
        failure.context = scanner.context();
        failure.read_error = scanner.error();
        failure.first_word = scanner.failed_at_first_word() && !setup.mid_file;
        // The answers before the line are written before it is said.
        if (setup.skipper.skip == nullptr || failure.status == ScanStatus::read_error ||
            !finish(batch, pipeline)) {
            return failure.status;
        }
        setup.skipper.skip(setup.skipper.ctx, failure);
        ++skipped_lines;
        scanner.skip_line();
    }
}

// Reads the pairs of the input `name` into the batch: true when it was
// read to its end, or writing failed; false when it failed, as `failure`
// says.
bool read_input(char* name, const AllSetup& setup, Batch& batch, Pipeline& pipeline, AllEnd& failure,
                std::uint64_t& skipped_lines) {
    failure.name = name;
    ByteSource source{};
    if (const int error = setup.inputs.open(setup.inputs.ctx, name, source); error != 0) {
        failure.open_error = error;
        return false;
    }
    Decoder decoder(source, !setup.mid_file);
    FlushingSource flushing{decoder.source(), &batch};
    // Line numbers are kept by the pair-at-a-time path alone.
    Scanner scanner({FlushingSource::read, &flushing}, setup.in_buffer,
                    setup.lines.empty() ? setup.windows : nullptr);
    if (!setup.lines.empty()) {
        scanner.number_lines();
    }
    failure.status = gather_input(scanner, setup, batch, pipeline, failure, skipped_lines);
    setup.inputs.close(setup.inputs.ctx, source);
    return batch.error != 0 || failure.status == ScanStatus::end_of_input;
}

// Writes the CSV header, with a column "line" first for line numbers;
// returns 0 or the errno of the failure.
int write_csv_header(const Sink& out, bool numbered) {
    char header[kCsvHeader.size() + 8];
    const std::size_t size = numbered ? copy_to(header, "line,") : 0;
    return out.take(out.ctx, {header, size + copy_to(header + size, kCsvHeader)});
}

}  // namespace

AllEnd run_all(std::span<char* const> names, const AllSetup& setup) {
    AllEnd end;
    const bool numbered = !setup.lines.empty();
    if (setup.layout == Layout::csv && setup.header) {
        end.wrote = true;
        end.write_error = write_csv_header(setup.out, numbered);
        if (end.write_error != 0) {
            return end;
        }
    }
    Answering answering{setup.writer, setup.layout, setup.batches.data(),
                        numbered ? setup.lines.data() : nullptr};
    Pipeline pipeline({answer_batch, &answering}, setup.out, setup.batches, setup.answers,
                      setup.on_write_failure, setup.threads);
    end.threaded = pipeline.threaded();
    Batch batch{&pipeline, pipeline.first_batch()};
    batch.base = setup.batches.data();
    batch.lines = numbered ? setup.lines.data() : nullptr;
    for (char* const name : names) {
        AllEnd failure;
        if (read_input(name, setup, batch, pipeline, failure, end.skipped_lines)) {
            if (batch.error != 0) {
                break;
            }
            continue;
        }
        if (setup.skipper.skip == nullptr) {
            failure.threaded = end.threaded;
            failure.wrote = end.wrote;
            end = failure;
            break;
        }
        if (!finish(batch, pipeline)) {
            break;
        }
        setup.skipper.skip(setup.skipper.ctx, failure);
        ++end.skipped_inputs;
    }
    end.wrote = end.wrote || batch.wrote;
    if (!finish(batch, pipeline)) {
        end.write_error = batch.error;
    }
    return end;
}

}  // namespace rangestats
