/*
 * Reads the pairs of each input into the driver's batches and writes their answers, numbered by
 * line when line numbers are kept. gather_pairs fills a batch from the scanner's fast common-pair
 * path, falling back to one pair at a time, and flushes the batch when it is full. answer_batch is
 * the callback that turns a handed-over batch into text. PairInput runs each input through a
 * decoder and scanner, records the details of a failure and, when the driver allows, skips the
 * failing line. run_all writes the CSV header first and returns the driver's tally, with the
 * input's failure when the run stopped.
 */
#include "stream.hpp"

#include "decode.hpp"
#include "text.hpp"

namespace rangestats {

ScanStatus gather_pairs(Scanner& in, Pairs form, Batch& batch) {
    for (;;) {
        std::size_t n =
            in.read_common_pairs(form, batch.pairs.data() + batch.used, batch.pairs.size() - batch.used);
        // Zero means the fast path took nothing at this point; read_pair then reads the next pair
        // or reports why it cannot, and any status but ok, end of input included, ends the
        // gathering.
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
                // The line number is stored at the pair's offset from batch.base, the same offset
                // answer_batch uses to find it again.
                batch.lines[batch.pairs.data() + batch.used - batch.base] = in.pair_line();
            }
            n = 1;
        }
        batch.used += n;
        // A failed flush ends the gathering with ok rather than a scan status, so no scan failure
        // is recorded for it.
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
    // The line numbers run parallel to the batch storage that starts at base, so the batch's
    // offset from base picks its first line.
    const std::uint64_t* line = answering.lines + (batch.data() - answering.base);
    for (const Pair& pair : batch) {
        at = put_count(at, *line++);
        *at++ = separator(answering.layout);
        at = write_answer(at, pair.a, pair.b, answering.layout);
    }
    return static_cast<std::size_t>(at - out.data());
}

namespace {

// The pairs of each input, read a pair a line or in free form.
class PairInput {
public:
    explicit PairInput(const AllSetup& setup) : setup_(setup) {}

    [[nodiscard]] InputReader reader() {
        return {[](void* self, const char* name, ByteSource source, Driver& driver) {
                    static_cast<PairInput*>(self)->read(name, source, driver);
                },
                [](void* self, const char* name, int error) {
                    static_cast<PairInput*>(self)->cannot_open(name, error);
                },
                [](void* self) { static_cast<PairInput*>(self)->say_failure(); }, this};
    }

    void read(const char* name, ByteSource source, Driver& driver) {
        failure_ = {};
        failure_.name = name;
        Decoder decoder(source, !setup_.mid_file);
        FlushingSource flushing{decoder.source(), &driver.batch()};
        // Line numbers are kept by the pair-at-a-time path alone.
        Scanner scanner({FlushingSource::read, &flushing}, setup_.in_buffer,
                        setup_.driving.lines.empty() ? setup_.windows : nullptr, setup_.count_lines);
        if (!setup_.driving.lines.empty()) {
            scanner.number_lines();
        }
        for (;;) {
            failure_.status = gather_pairs(scanner, setup_.form, driver.batch());
            // Returning here leaves failure_ with only the name and the status.
            if (!driver.going() || failure_.status == ScanStatus::end_of_input) {
                return;  // a failure to write ends the run, whatever else
            }
            failure_.line = scanner.failure_line(failure_.status);
            failure_.shown = scanner.shown();
            failure_.context = scanner.context();
            failure_.read_error = scanner.error();
            failure_.first_word = scanner.failed_at_first_word() && !setup_.mid_file;
            // A read error is the input's; another failure, its line's.
            const bool read_error = failure_.status == ScanStatus::read_error;
            // A read error skips the rest of the input and ends its reading even when the driver
            // would go on; any other failure skips only its line, and the loop resumes after it.
            if (!driver.failed(read_error ? Skipped::input : Skipped::line, reader()) || read_error) {
                return;
            }
            scanner.skip_line();
        }
    }

    void cannot_open(const char* name, int error) {
        failure_ = {};
        failure_.name = name;
        failure_.open_error = error;
    }

    void say_failure() { setup_.skipper.skip(setup_.skipper.ctx, failure_); }

    [[nodiscard]] const AllEnd& failure() const { return failure_; }

private:
    const AllSetup& setup_;
    AllEnd failure_;
};

// Writes the CSV header, with a column "line" first for line numbers;
// returns 0 or the errno of the failure.
int write_csv_header(const Sink& out, bool numbered) {
    // The eight spare bytes make room for the five of the "line," prefix.
    char header[kCsvHeader.size() + 8];
    const std::size_t size = numbered ? copy_to(header, "line,") : 0;
    return out.take(out.ctx, {header, size + copy_to(header + size, kCsvHeader)});
}

}  // namespace

AllEnd run_all(std::span<char* const> names, const AllSetup& setup) {
    AllEnd end;
    const bool numbered = !setup.driving.lines.empty();
    if (setup.layout == Layout::csv && setup.header) {
        end.wrote = true;
        end.write_error = write_csv_header(setup.driving.out, numbered);
        if (end.write_error != 0) {
            return end;
        }
    }
    Answering answering{setup.writer, setup.layout, setup.driving.batches.data(),
                        numbered ? setup.driving.lines.data() : nullptr};
    Driver driver(setup.driving, {answer_batch, &answering});
    PairInput input(setup);
    // When the run stopped, end is replaced by the input's failure, so whether the header was
    // written is kept here and restored after the replacement.
    const bool header_written = end.wrote;
    const Tally tally = driver.run(names, input.reader());
    if (tally.stopped) {
        end = input.failure();
    }
    // Only the Tally part of end is overwritten, which keeps the failure details copied just
    // above.
    static_cast<Tally&>(end) = tally;
    end.wrote = end.wrote || header_written;
    return end;
}

}  // namespace rangestats
