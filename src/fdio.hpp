// Reading and writing file descriptors, retrying interrupted calls, and
// buffers handed from one thread to another.
#pragma once

#include <pthread.h>

#include <array>
#include <cstddef>
#include <span>

namespace rangestats {

// A byte source over the file descriptor *static_cast<int*>(ctx).
std::ptrdiff_t read_fd(void* ctx, char* buf, std::size_t cap);

// Writes all of data to fd, resuming after short or interrupted writes.
// Returns false with errno set if a write fails.
bool write_all(int fd, const char* data, std::size_t size);

// What is done with the bytes that an Output gathers: `take` returns 0, or
// the errno of a failure.
struct Sink {
    int (*take)(void* ctx, std::span<const char> data);
    void* ctx;
};

// A sink that writes to the file descriptor *static_cast<int*>(ctx).
int write_to_fd(void* ctx, std::span<const char> data);

// What turns a buffer handed to a Pipeline into bytes to write: writes
// them at `out`, which has room for all that `in` can give, and returns how
// many.
struct Work {
    std::size_t (*run)(void* ctx, std::span<const char> in, std::span<char> out);
    void* ctx;
};

// Buffers handed over are turned into bytes by `work`, and those go to the
// sink in the order the buffers came, from a thread of its own. The work is
// done by whichever thread is free: the pipeline's own when it has nothing
// to write, the one that hands buffers over when it finds none free to go
// on with. So two threads share the three jobs of --all (reading, answering,
// writing) as their loads allow. With a thread for each job, the scheduler
// kept the answering and writing threads on one processor, and the other
// idle a quarter of the time or more. (With POSIX threads rather than
// std::thread, which can throw: that would bring the exception runtime,
// and its start-up cost, into every run.)
class Pipeline {
public:
    // What to do when the sink fails, on the sink's thread, at once: the
    // thread that hands buffers over may be blocked reading input that is
    // slow to come. Called with the errno; it may end the process.
    using FailureHandler = void (*)(int error);

    static constexpr std::size_t kSlots = 4;

    // memory is cut into kSlots slots, each a buffer of in_size bytes to be
    // handed over and the room for what the work makes of it. When no
    // thread can be started, each buffer is worked on and its bytes given
    // to the sink as it is handed over.
    Pipeline(Work work, Sink sink, std::span<char> memory, std::size_t in_size,
             FailureHandler on_failure = nullptr);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The buffer to fill first.
    [[nodiscard]] std::span<char> first_buffer() const { return slots_[0].in; }
    // Hands over buf[0, used), the buffer last given out, and puts the next
    // to fill in buf, once it is free. Returns the errno of a failure of the
    // sink, or 0.
    int hand_over(std::span<char>& buf, std::size_t used);
    // Waits until all that was handed over has been worked on and given to
    // the sink; returns as hand_over.
    int finish();

private:
    enum class State { free, filling, waiting, working, done };
    struct Slot {
        std::span<char> in;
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
    std::size_t filling_ = 0;   // the slot whose buffer is being filled
    std::size_t next_out_ = 0;  // the slot whose bytes go to the sink next
    bool stopping_ = false;
    int error_ = 0;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
    pthread_t thread_{};
    bool started_ = false;
};

// Bytes gathered in buf for fewer, larger calls of the sink, or handed to a
// pipeline.
struct Output {
    Sink sink;
    std::span<char> buf;
    std::size_t used = 0;
    int error = 0;  // errno of the first failure of the sink
    Pipeline* pipeline = nullptr;
    bool wrote = false;  // whether any bytes were given to the sink

    [[nodiscard]] char* end() const { return buf.data() + used; }
    [[nodiscard]] std::size_t room() const { return buf.size() - used; }
    // Gives what is gathered to the sink, or to the pipeline; false, with
    // error and errno set, if the sink fails now or failed before.
    bool flush();
    // Flushes, and waits until the pipeline has taken care of everything.
    bool finish();
};

}  // namespace rangestats
