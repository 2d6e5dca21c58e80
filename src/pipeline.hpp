// The two threads of --all: batches of pairs handed over by the reading
// thread are answered by whichever thread is free and written in order.
#pragma once

#include <pthread.h>

#include <array>
#include <cstddef>
#include <span>

#include "fdio.hpp"
#include "range_stats.hpp"

namespace rangestats {

// What turns a batch of pairs into bytes to write: writes them at `out`,
// which has room for all that a batch can give, and returns how many.
struct Work {
    std::size_t (*run)(void* ctx, std::span<const Pair> batch, std::span<char> out);
    void* ctx;
};

// Batches handed over are turned into bytes by `work`, and those go to the
// sink in the order the batches came, from a thread of its own. The work is
// done by whichever thread is free: the pipeline's own when it has nothing
// to write, the one that hands batches over when it finds none free to go
// on with; so two threads share the three jobs of --all (reading, answering,
// writing) as their loads allow (why two and not three:
// docs/performance.md). POSIX threads rather than std::thread, which can
// throw: that would bring the exception runtime, and its start-up cost,
// into every run.
class Pipeline {
public:
    // What to do when the sink fails, on the sink's thread, at once: the
    // thread that hands batches over may be blocked reading input that is
    // slow to come. Called with the errno; it may end the process.
    using FailureHandler = void (*)(int error);

    static constexpr std::size_t kSlots = 4;

    // Whether the pipeline starts a thread of its own. With one (or when
    // no thread can be started), each batch is answered and written as it
    // is handed over.
    enum class Threads { one, two };

    // batches and answers are each cut into kSlots slots: a batch to be
    // handed over, and the room for what the work makes of it.
    Pipeline(Work work, Sink sink, std::span<Pair> batches, std::span<char> answers,
             FailureHandler on_failure = nullptr, Threads threads = Threads::two);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The batch to fill first.
    [[nodiscard]] std::span<Pair> first_batch() const { return slots_[0].in; }
    // Hands over batch[0, used), the batch last given out, and puts the next
    // to fill in batch, once it is free. Returns the errno of a failure of
    // the sink, or 0.
    int hand_over(std::span<Pair>& batch, std::size_t used);
    // Waits until all that was handed over has been worked on and given to
    // the sink; returns as hand_over.
    int finish();
    // Whether a second thread runs.
    [[nodiscard]] bool threaded() const { return started_; }

private:
    enum class State { free, filling, waiting, working, done };
    struct Slot {
        std::span<Pair> in;
        std::size_t in_used = 0;
        std::span<char> out;
        std::size_t out_used = 0;
        State state = State::free;
    };

    bool work_on_oldest();
    [[nodiscard]] bool pending() const;
    static void* run(void* self);

    Work work_;
    Sink sink_;
    FailureHandler on_failure_;
    std::array<Slot, kSlots> slots_{};
    std::size_t filling_ = 0;   // the slot whose batch is being filled
    std::size_t next_out_ = 0;  // the slot whose bytes go to the sink next
    bool stopping_ = false;
    int error_ = 0;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace rangestats
