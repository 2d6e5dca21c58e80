// Reading and writing file descriptors, retrying interrupted calls, and
// buffers handed from one thread to another.
#pragma once

#include <pthread.h>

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

// Gives buffers to a sink on a thread of its own, one at a time, so that
// the sink's work overlaps the work that fills the next buffer. For --all,
// writing the answers so took 18% less time on 10^7 pairs, side by side
// (bench/throughput.sh). (With POSIX threads rather than std::thread, which
// can throw: that would bring the exception runtime, and its start-up cost,
// into every run.)
class Background {
public:
    // What to do when the sink fails, on the sink's thread, at once: the
    // thread that hands buffers over may be blocked reading input that is
    // slow to come. Called with the errno; it may end the process.
    using FailureHandler = void (*)(int error);

    // spare: the buffer handed back for the first buffer given. When no
    // thread can be started, buffers go to the sink as they are handed over.
    Background(Sink sink, std::span<char> spare, FailureHandler on_failure = nullptr);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Gives buf[0, used) to the sink, once the last one has been taken care
    // of, and puts a free buffer in buf. Returns the errno of a failure of
    // the sink, or 0.
    int hand_over(std::span<char>& buf, std::size_t used);
    // Waits until all that was given has been taken care of; returns as hand_over.
    int finish();

private:
    static void* run(void* self);

    Sink sink_;
    std::span<char> spare_;
    FailureHandler on_failure_;
    std::span<char> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    int error_ = 0;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
    pthread_t thread_{};
    bool started_ = false;
};

// Bytes gathered in buf for fewer, larger calls of the sink, made at once
// or, with a background stage, while the next ones are gathered.
struct Output {
    Sink sink;
    std::span<char> buf;
    std::size_t used = 0;
    int error = 0;  // errno of the first failure of the sink
    Background* background = nullptr;
    bool wrote = false;  // whether any bytes were given to the sink

    [[nodiscard]] char* end() const { return buf.data() + used; }
    [[nodiscard]] std::size_t room() const { return buf.size() - used; }
    // Gives what is gathered to the sink, or to the background stage; false,
    // with error and errno set, if the sink fails now or failed before.
    bool flush();
    // Flushes, and waits until the background stage has taken care of everything.
    bool finish();
};

}  // namespace rangestats
